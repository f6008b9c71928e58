// Recognising the vault input forms and writing the vault text form.
#include "orvel/input.h"

#include <array>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/error.h"

namespace orvel {

std::string vaultInputTooLargeText() {
  return "Vault input too large (max " + std::to_string(MAX_VAULT_INPUT_BYTES >> 20) + " MiB)";
}

namespace {

// The multi-byte members of the ECMAScript white-space set, as UTF-8.
constexpr std::array<std::string_view, 19> WIDE_SPACES{
    "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
    "\u2029", "\u202F", "\u205F", "\u3000", "\uFEFF"};

bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the white-space character that `text` starts (or ends) with; 0 when there is none.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.front())) return 1;
  for (auto ws : WIDE_SPACES)
    if (text.starts_with(ws)) return ws.size();
  return 0;
}

std::size_t trailingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (isAsciiSpace(text.back())) return 1;
  for (auto ws : WIDE_SPACES)
    if (text.ends_with(ws)) return ws.size();
  return 0;
}

}  // namespace

std::string_view trimEcmaWhiteSpace(std::string_view text) {
  while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

Json parseVaultInput(std::string_view text) {
  if (text.size() > MAX_VAULT_INPUT_BYTES) throw VaultError(ErrorCode::TooLarge, vaultInputTooLargeText());
  const std::string_view trimmed = trimEcmaWhiteSpace(text);
  if (trimmed.empty()) throw VaultError(ErrorCode::BadInput, "Paste a vault first");

  const std::size_t begin = trimmed.find(SHEET_BEGIN_MARKER);
  const std::size_t end = trimmed.find(SHEET_END_MARKER);
  if (begin != std::string_view::npos && end != std::string_view::npos && end > begin) {
    // The end marker may start inside the begin marker's own text; then nothing lies between.
    const std::size_t from = begin + SHEET_BEGIN_MARKER.size();
    const std::string_view embedded =
        end > from ? trimEcmaWhiteSpace(trimmed.substr(from, end - from)) : std::string_view{};
    try {
      return parseJson(embedded);
    } catch (const VaultError&) {
      throw VaultError(ErrorCode::BadInput,
                       "Recovery sheet found but the embedded vault JSON is malformed");
    }
  }

  std::string_view payload;
  if (trimmed.starts_with(VAULT_TEXT_PREFIX_V2)) {
    payload = trimmed.substr(VAULT_TEXT_PREFIX_V2.size());
  } else if (trimmed.starts_with(VAULT_TEXT_PREFIX_V1)) {
    payload = trimmed.substr(VAULT_TEXT_PREFIX_V1.size());
  } else {
    try {
      return parseJson(trimmed);
    } catch (const VaultError&) {
      throw VaultError(
          ErrorCode::BadInput,
          "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.");
    }
  }

  Bytes decoded;
  try {
    decoded = b64urlDecode(payload);
  } catch (const VaultError&) {
    throw VaultError(ErrorCode::BadInput, "Vault text format is invalid");
  }
  // The decoder's and the reader's own messages are the useful ones here: the prefix proved intent.
  return parseJson(fromUtf8(decoded));
}

std::string vaultTextForm(const Json& vault) {
  const Json* schema = member(&vault, "schema");
  const bool v1 =
      schema && schema->is_string() && schema->get_ref<const std::string&>() == SCHEMA_V1;
  std::string text(v1 ? VAULT_TEXT_PREFIX_V1 : VAULT_TEXT_PREFIX_V2);
  text += b64urlEncode(asBytes(canonicalJSON(vault)));
  return text;
}

}  // namespace orvel
