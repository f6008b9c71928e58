// orvel-vault: locks, opens and inspects vaults from a terminal or a script, over the same engine
// as the window. Owns only I/O: arguments, bounded reads, the phrase prompt and the progress
// spinner. Here: the start, the command chosen, and the exit status of each way it ends.
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "failure.h"
#include "orvel/error.h"
#include "output.h"
#include "process.h"
#include "terminal.h"

namespace orvel::tool {
namespace {

int fail(std::string_view message, int status) {
  restoreTty();
  tell(message);
  return status;
}

int run(int argc, char** argv) {
  try {
    const std::optional<std::vector<std::string>> arguments = commandLineArguments(argc, argv);
    if (!arguments) return 1;
    const Request request = parseArgs(*arguments);
    if (request.text) {
      writeAll(*request.text);
      return 0;
    }
    const Args& args = request.args;
    if (args.command == "lock") return lockCommand(args);
    if (args.command == "open") return openCommand(args);
    if (args.command == "inspect") return inspectCommand(args);
    return selftestCommand();
  } catch (const UsageError& e) {
    return fail(e.message, 2);
  } catch (const Failure& e) {
    return fail(e.message, 1);
  } catch (const VaultError& e) {
    return fail(e.message(), 1);
  } catch (const std::bad_alloc&) {
    return fail("out of memory", 1);
  } catch (const std::exception& e) {
    return fail(e.what(), 1);
  }
}

}  // namespace
}  // namespace orvel::tool

int main(int argc, char** argv) {
  orvel::tool::prepareProcess();
  return orvel::tool::run(argc, argv);
}
