// The command line: which command, with which options, or a text to show instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::tool {

struct Args {
  std::string command;
  std::optional<std::string> mode, preset, format, passphraseFile, output, input;
  bool generate = false, json = false, force = false, acceptGuessable = false;
};

// What the tool was asked to do before any command runs: show a text, or run `Args`.
struct Request {
  std::optional<std::string_view> text;
  Args args;
};

// The arguments as given, the program's name first. Throws UsageError.
Request parseArgs(const std::vector<std::string>& argv);

}  // namespace orvel::tool
