// The system's random source, for values that must be unpredictable (the style nonce).
#pragma once

#include <cstddef>

namespace orvel::host {

// Fills `size` bytes at `out`; throws std::runtime_error when the source fails, since going on
// with predictable bytes would weaken what they protect.
void systemRandom(unsigned char* out, std::size_t size);

}  // namespace orvel::host
