// selftest: the engine's self-test, with the spinner.
#include "orvel/selftest.h"

#include "commands.h"
#include "output.h"
#include "spinner.h"

namespace orvel::tool {

int selftestCommand() {
  {
    Spinner spinner("Self-test...");
    runSelfTest();
  }
  writeAll("Self-test passed\n");
  return 0;
}

}  // namespace orvel::tool
