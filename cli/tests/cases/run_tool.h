// orvel-vault run as a user would, from the output file's case table.
#pragma once

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace orvel::tool::testing {

// What a run printed, and whether it succeeded.
struct ToolRun {
  bool succeeded = false;
  std::string out, err;
};

// Runs the tool with `args`, standard input empty.
ToolRun runTool(const std::vector<std::string>& args);

#ifdef _WIN32
// Runs the tool with `args` as the system holds them, UTF-16, which may be no Unicode at all.
ToolRun runToolWide(const std::vector<std::wstring>& args);
#else
// Starts the tool with `args` and returns it once it holds before its output file's rename, its
// temporary file written (hold_before_rename.c); -1 when it never got there.
pid_t startHeldTool(const std::vector<std::string>& args);
#endif

}  // namespace orvel::tool::testing
