// Standard output, written whole.
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace orvel::tool {

void writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure{std::string("standard output: ") + std::strerror(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputFile::fail(std::string_view why) const {
  throw Failure{path_ + ": " + std::string(why)};
}

}  // namespace orvel::tool
