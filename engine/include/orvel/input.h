// The three forms in which a vault reaches the open panel (vault file, recovery sheet, text form),
// recognising them, and producing the one-line text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvel/json.h"
#include "orvel/utf8.h"

namespace orvel {

// The lines that enclose the pretty vault on a recovery sheet. Reading looks for them anywhere.
inline constexpr std::string_view SHEET_BEGIN_MARKER = "----- BEGIN ZEL-KOVA-TR VAULT -----";
inline constexpr std::string_view SHEET_END_MARKER = "----- END ZEL-KOVA-TR VAULT -----";

// Strips the ECMAScript white-space set (the byte-order mark included) from both ends of UTF-8.
std::string_view trimEcmaWhiteSpace(std::string_view text);

// The input cap, one rule in every host: input is counted in bytes as it was received (a file by
// its own size, typed or pasted text by its UTF-8 length) and refused over MAX_VAULT_INPUT_BYTES
// with vaultInputTooLargeText() before any other work; within the cap, bytes that are not UTF-8
// read as U+FFFD and the result is judged like any text. Throws VaultError(TooLarge).
void checkVaultInputSize(std::size_t receivedBytes);

// Recognises a recovery sheet, a text form or raw JSON, in that order, and returns the vault
// document as read; readVaultDocument and openVault judge it. Throws VaultError with the
// user-facing message. The cap counts `receivedBytes` when given: the size of a file as it was
// received, which a host decoded (and repaired) into `text`; else the text's own bytes.
Json parseVaultInput(std::string_view text, std::optional<std::size_t> receivedBytes = {});

enum class VaultInputForm { json, sheet, textForm };

// Which form trimmed input takes, judged in parseVaultInput's order: a sheet when both markers
// stand in order, else a text form by its prefix, else JSON.
VaultInputForm vaultInputFormOf(std::string_view trimmed);

// Where the vault document's JSON text lies: the bytes [begin, end) of the input itself (raw JSON,
// a recovery sheet) or, for the text form, of `decoded`, what its base64url stands for.
struct VaultInputJson {
  VaultInputForm form = VaultInputForm::json;
  std::size_t begin = 0;
  std::size_t end = 0;
  Bytes decoded;
};

// parseVaultInput's checks and messages, without its tree: the JSON text it locates reads, by
// parseJson or by JSON.parse, to the document parseVaultInput returns. For a caller that reads the
// document with a reader of its own and should not pay for a second copy of it.
VaultInputJson checkVaultInput(std::string_view text,
                               std::optional<std::size_t> receivedBytes = {});

// The refusal of input over MAX_VAULT_INPUT_BYTES, in every host's words.
std::string vaultInputTooLargeText();

// The prefix for the vault's layout followed by the base64url of its canonical JSON.
std::string vaultTextForm(const Json& vault);

}  // namespace orvel
