// The kernel's random source through getrandom(2).
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "platform/system_random.h"

namespace orvel::host {

// Loops until all `size` bytes are filled, because getrandom may return fewer than asked; an
// interrupted call (EINTR) is retried, and any other error throws.
void systemRandom(unsigned char* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace orvel::host
