// What the fuzz targets share: the marker the stubbed key derivation throws, and a hard stop for
// a broken property that names no input bytes (the input file itself is the reproducer).
#pragma once

#include <cstdio>
#include <cstdlib>

namespace orvel::fuzz {

// Thrown instead of running Argon2id: reaching it means the document passed every check that
// comes before the derivation.
struct DerivationReached {};

[[noreturn]] inline void broken(const char* property) {
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace orvel::fuzz
