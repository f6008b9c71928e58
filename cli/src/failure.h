// How a command ends short of success, each way with its exit status.
#pragma once

#include <string>

namespace orvel::tool {

// A mistake on the command line: exit status 2.
struct UsageError {
  std::string message;
};

// The tool's own refusal of an input, in its own words: exit status 1. The engine's refusals
// arrive as VaultError with their text unchanged.
struct Failure {
  std::string message;
};

}  // namespace orvel::tool
