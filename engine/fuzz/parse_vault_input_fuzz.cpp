// Fuzzes recognising the input forms. Whatever is read must survive the text form and the
// recovery sheet unchanged, and nothing but VaultError may leave the engine. Checking alone must
// give the same verdict and message, and locate text that reads to the same document.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "orvel/error.h"
#include "orvel/input.h"
#include "orvel/recovery_sheet.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json vault;
  std::string refusal;
  try {
    vault = parseVaultInput(text);
  } catch (const VaultError& e) {
    refusal = e.message();
  }
  std::string located;
  try {
    const VaultInputJson found = checkVaultInput(text);
    const std::string_view within =
        found.form == VaultInputForm::textForm
            ? std::string_view(reinterpret_cast<const char*>(found.decoded.data()),
                               found.decoded.size())
            : text;
    located = canonicalJSON(parseJson(within.substr(found.begin, found.end - found.begin)));
    if (!refusal.empty()) fuzz::broken("checking accepts what reading refuses");
  } catch (const VaultError& e) {
    if (e.message() != refusal) fuzz::broken("checking refuses unlike reading");
  }
  if (!refusal.empty()) return 0;
  const std::string canonical = canonicalJSON(vault);
  if (located != canonical) fuzz::broken("checking locates another document");
  if (canonicalJSON(parseVaultInput(vaultTextForm(vault))) != canonical)
    fuzz::broken("text form round trip");

  // A sheet reads back unless a value printed on it carries a marker of its own.
  const std::string sheet = buildRecoverySheet(vault, "vault-2026-01-01.vault.json", "id");
  const auto once = [&](std::string_view marker) {
    const std::size_t at = sheet.find(marker);
    return at != std::string::npos && sheet.find(marker, at + 1) == std::string::npos;
  };
  if (once(SHEET_BEGIN_MARKER) && once(SHEET_END_MARKER) &&
      canonicalJSON(parseVaultInput(sheet)) != canonical)
    fuzz::broken("recovery sheet round trip");
  return 0;
}
