// Parsing of the command line and the texts the exiting options print.
#include "command_line.h"

#include <algorithm>

#include "app_config.h"

namespace orvel::host {
namespace {

// A refusal carries no file, only the problem text.
Invocation refuse(std::string problem) {
  return {Invocation::Action::Refuse, std::nullopt, std::move(problem)};
}

const ExitingOption* findOption(std::string_view arg) {
  for (const ExitingOption& option : EXITING_OPTIONS) {
    // Only a whole argument matches, so "--help=x" is refused as an unknown option.
    if (arg == option.name || (!option.shortName.empty() && arg == option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

Invocation parseCommandLine(std::span<const std::string_view> args) {
  Invocation invocation;
  bool optionsEnded = false;
  for (const std::string_view arg : args) {
    // A lone "-" has size 1 and is taken as a file name. After "--", every argument is a file.
    const bool isOption = !optionsEnded && arg.size() > 1 && arg.front() == '-';
    if (isOption && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (isOption) {
      const ExitingOption* option = findOption(arg);
      if (!option) return refuse("unknown option " + std::string(arg));
      // The first exiting option returns at once, dropping any file already seen and all arguments
      // after it.
      return {option->action, std::nullopt, {}};
    }
    // A second file refuses the whole command line.
    if (invocation.file) return refuse("only one file can be opened at a time");
    invocation.file = std::string(arg);
  }
  return invocation;
}

std::string helpText() {
  std::string text =
      "Usage: orvel [OPTION] [FILE]\n"
      "Lock a message under a secret phrase into a vault file, and open it again.\n"
      "\n"
      "With FILE (a vault file or a recovery sheet), the window opens on \"Open a vault\"\n"
      "with the file ready to open.\n"
      "\n"
      "Options:\n";
  for (const ExitingOption& option : EXITING_OPTIONS) {
    // Four spaces stand in for "-h, " so every long name starts in the same column.
    std::string names = option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
    names += option.name;
    // The names column is padded to 20 characters, or to two spaces past a longer name. "-h,
    // --help" (10 characters) gets 10 spaces before its help text.
    names.resize(std::max<std::size_t>(names.size() + 2, 20), ' ');
    text += "  " + names + std::string(option.help) + "\n";
  }
  return text;
}

std::string versionText() {
  return "orvel " + std::string(APP_VERSION) + "\n";
}

}  // namespace orvel::host
