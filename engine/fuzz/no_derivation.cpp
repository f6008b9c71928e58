// The fuzz builds' key derivation: it stops the run instead of spending seconds and up to 256 MiB
// on Argon2id for every input. The rest of the libsodium backend is the real one.
#include "fuzz_support.h"
#include "orvel/crypto.h"

namespace orvel::crypto {

void pwhash(std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, const std::uint8_t*,
            std::uint64_t, std::size_t) {
  throw fuzz::DerivationReached{};
}

}  // namespace orvel::crypto
