// The system's preferred random number generator through BCryptGenRandom.
#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

#include "platform/system_random.h"

namespace orvel::host {

void systemRandom(unsigned char* out, std::size_t size) {
  while (size > 0) {
    // BCryptGenRandom takes a ULONG count, so large requests are split into chunks of at most
    // 0x10000000 bytes. For example, 0x10000005 bytes are filled as 0x10000000 bytes, then 5.
    const ULONG chunk = size > 0x10000000 ? 0x10000000 : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      throw std::runtime_error("the system's random source failed");
    }
    out += chunk;
    size -= chunk;
  }
}

}  // namespace orvel::host
