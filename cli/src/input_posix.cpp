// Opening an input on POSIX systems.
#include <fcntl.h>

#include "input.h"

namespace orvel::tool {

int openForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

}  // namespace orvel::tool
