// The process at its start: kept out of core dumps, its arguments as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvel::tool {

// A core dump would hold the phrase's and the message's pages: none is written, and no other
// process of the same user may read this one's memory. On Windows, every standard stream is made
// binary too: an opened message goes out byte for byte, with no CR put before its LFs.
void prepareProcess();

// The arguments, the program's name first, as UTF-8; nothing when the system cannot give them.
// Throws UsageError for an argument that has no UTF-8 form.
std::optional<std::vector<std::string>> commandLineArguments(int argc, char** argv);

}  // namespace orvel::tool
