// Recognising the vault input forms and writing the vault text form.
#include "orvel/input.h"

#include <algorithm>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/error.h"

namespace orvel {

std::string vaultInputTooLargeText() {
  return "Vault input too large (max " + std::to_string(MAX_VAULT_INPUT_BYTES >> 20) + " MiB)";
}

void checkVaultInputSize(std::size_t receivedBytes) {
  if (receivedBytes > MAX_VAULT_INPUT_BYTES)
    throw VaultError(ErrorCode::TooLarge, vaultInputTooLargeText());
}

namespace {

// Length of the white-space character that `text` starts (or ends) with; 0 when there is none.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  const Utf8Step step = decodeUtf8Step(asBytes(text), 0);
  return step.ok && isEcmaWhiteSpace(step.codePoint) ? step.length : 0;
}

std::size_t trailingSpace(std::string_view text) {
  // The last character starts at the last byte that is not a continuation byte.
  std::size_t start = text.size();
  while (start > 0 && text.size() - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  if (start == text.size()) return 0;
  const Utf8Step step = decodeUtf8Step(asBytes(text), start);
  const bool whole = step.ok && start + step.length == text.size();
  return whole && isEcmaWhiteSpace(step.codePoint) ? step.length : 0;
}

}  // namespace

std::string_view trimEcmaWhiteSpace(std::string_view text) {
  while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

namespace {

// Finds the vault's JSON text in an input, in the forms' order, and hands it to `read` with its
// form; for the text form `read` also gets the decoded bytes the text lies in, which it may keep.
// Each form words the reader's failure its own way.
template <typename Read>
auto readVaultInput(std::string_view text, std::optional<std::size_t> receivedBytes, Read&& read) {
  checkVaultInputSize(receivedBytes.value_or(text.size()));
  const std::string_view trimmed = trimEcmaWhiteSpace(text);
  if (trimmed.empty()) throw VaultError(ErrorCode::BadInput, "Paste a vault first");

  Bytes none;
  const VaultInputForm form = vaultInputFormOf(trimmed);
  if (form == VaultInputForm::sheet) {
    const std::size_t begin = trimmed.find(SHEET_BEGIN_MARKER);
    const std::size_t end = trimmed.find(SHEET_END_MARKER);
    // The end marker may start inside the begin marker's own text; then nothing lies between.
    const std::size_t from = begin + SHEET_BEGIN_MARKER.size();
    const std::string_view embedded =
        trimEcmaWhiteSpace(trimmed.substr(std::min(from, end), end > from ? end - from : 0));
    try {
      return read(VaultInputForm::sheet, embedded, none);
    } catch (const VaultError&) {
      throw VaultError(ErrorCode::BadInput,
                       "Recovery sheet found but the embedded vault JSON is malformed");
    }
  }

  if (form == VaultInputForm::json) {
    try {
      return read(VaultInputForm::json, trimmed, none);
    } catch (const VaultError&) {
      throw VaultError(
          ErrorCode::BadInput,
          "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.");
    }
  }

  const std::string_view prefix =
      trimmed.starts_with(VAULT_TEXT_PREFIX_V2) ? VAULT_TEXT_PREFIX_V2 : VAULT_TEXT_PREFIX_V1;
  Bytes decoded;
  try {
    decoded = b64urlDecode(trimmed.substr(prefix.size()));
  } catch (const VaultError&) {
    throw VaultError(ErrorCode::BadInput, "Vault text format is invalid");
  }
  // The decoder's and the reader's own messages are the useful ones here: the prefix proved intent.
  return read(VaultInputForm::textForm, utf8Text(decoded), decoded);
}

}  // namespace

VaultInputForm vaultInputFormOf(std::string_view trimmed) {
  const std::size_t begin = trimmed.find(SHEET_BEGIN_MARKER);
  const std::size_t end = trimmed.find(SHEET_END_MARKER);
  if (begin != std::string_view::npos && end != std::string_view::npos && end > begin) {
    return VaultInputForm::sheet;
  }
  if (trimmed.starts_with(VAULT_TEXT_PREFIX_V2) || trimmed.starts_with(VAULT_TEXT_PREFIX_V1)) {
    return VaultInputForm::textForm;
  }
  return VaultInputForm::json;
}

Json parseVaultInput(std::string_view text, std::optional<std::size_t> receivedBytes) {
  return readVaultInput(text, receivedBytes, [](VaultInputForm, std::string_view json, Bytes&) {
    return parseJson(json);
  });
}

VaultInputJson checkVaultInput(std::string_view text, std::optional<std::size_t> receivedBytes) {
  return readVaultInput(text, receivedBytes,
                        [&](VaultInputForm form, std::string_view json, Bytes& decoded) {
                          checkJson(json);
                          VaultInputJson found;
                          found.form = form;
                          const char* within = text.data();
                          if (form == VaultInputForm::textForm)
                            within = reinterpret_cast<const char*>(decoded.data());
                          found.begin = static_cast<std::size_t>(json.data() - within);
                          found.end = found.begin + json.size();
                          found.decoded = std::move(decoded);
                          return found;
                        });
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
