// The process on POSIX systems.
#include <sys/prctl.h>
#include <sys/resource.h>

#include "process.h"

namespace orvel::tool {

void prepareProcess() {
  // The core size limit is set to zero and the process marked not dumpable; neither call's result
  // is checked.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::optional<std::vector<std::string>> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace orvel::tool
