// Opening an input on POSIX systems.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "input.h"

namespace orvel::tool {

int openForReading(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) why = std::strerror(errno);
  return fd;
}

}  // namespace orvel::tool
