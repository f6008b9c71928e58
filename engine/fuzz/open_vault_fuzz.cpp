// Fuzzes opening a vault document up to the key derivation: schema dispatch, the layout checks,
// decoding and the length checks. The derivation is stubbed to stop the run there.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "orvel/codec.h"
#include "orvel/error.h"
#include "orvel/json.h"
#include "orvel/vault.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json vault;
  try {
    vault = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const VaultError&) {
    return 0;
  }
  try {
    decryptVault({&vault, asBytes("fuzz-phrase")});
    fuzz::broken("opened without deriving a key");
  } catch (const VaultError&) {
  } catch (const fuzz::DerivationReached&) {
  }
  return 0;
}
