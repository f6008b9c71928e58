// orvel-vault run as a user would, from the output file's case table.
#pragma once

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace orvel::tool::testing {

// What a run printed, and whether it succeeded.
struct Run {
  bool succeeded = false;
  std::string out, err;
};

// Runs the tool with `args`, standard input empty.
Run runTool(const std::vector<std::string>& args);

#ifndef _WIN32
// Starts the tool with `args` and returns it once it holds before its output file's rename, its
// temporary file written (hold_before_rename.c); -1 when it never got there.
pid_t startHeldTool(const std::vector<std::string>& args);
#endif

}  // namespace orvel::tool::testing
