// Fuzzes opening a vault document up to the key derivation: schema dispatch, the layout checks,
// decoding and the length checks, and the same checks made without a phrase. The derivation is
// stubbed to stop the run there.
#include <cstdint>
#include <optional>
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
  // What the checks that need no phrase say, against what opening says: the same refusal, or a
  // pass when opening gets as far as the key (bar a sealed part too short for its tag).
  std::optional<VaultError> checked;
  try {
    checkVaultWithoutPhrase(vault);
  } catch (const VaultError& e) {
    checked = e;
  }
  try {
    openVault(readVaultDocument(&vault), asBytes("fuzz-phrase"));
    fuzz::broken("opened without deriving a key");
  } catch (const VaultError& e) {
    if (!checked || checked->code() != e.code() || checked->message() != e.message())
      fuzz::broken("checking without the phrase refused differently");
  } catch (const fuzz::DerivationReached&) {
    if (checked && checked->code() != ErrorCode::WrongPhrase &&
        checked->code() != ErrorCode::Tampered)
      fuzz::broken("checking without the phrase refused a vault that opening takes to the key");
  }
  return 0;
}
