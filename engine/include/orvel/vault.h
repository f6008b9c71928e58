// Locking a message into a vault document and opening it again: checks, derivation, sealing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvel/codec.h"
#include "orvel/json.h"
#include "orvel/secret.h"

namespace orvel {

// What a lock takes in either layout. Absent byte members are drawn fresh; opslimit/memlimit of 0
// take the defaults.
struct CommonLockOptions {
  std::string_view plaintext;
  std::span<const std::uint8_t> password;  // the phrase's UTF-8 bytes, exactly as typed
  std::string_view mode;
  std::optional<Bytes> salt;
  double opslimit = 0;
  double memlimit = 0;
  // Fixed lock time for reproducible vaults (tests); empty means the clock.
  std::string createdAt;
};

struct LockOptions : CommonLockOptions {
  std::optional<Bytes> wrapNonce;
  std::optional<Bytes> contentNonce;
  std::optional<SecretBytes> vaultKey;  // wiped by the engine
};

struct LockOptionsV1 : CommonLockOptions {
  std::optional<Bytes> nonce;
};

struct OpenOptions {
  const Json* vault = nullptr;  // nullptr: absent
  std::span<const std::uint8_t> password;
};

Json encryptVault(LockOptions opts);
Json encryptVaultV2(LockOptions opts);
Json encryptVaultV1(LockOptionsV1 opts);

std::string decryptVault(const OpenOptions& opts);
std::string decryptVaultV2(const OpenOptions& opts);
std::string decryptVaultV1(const OpenOptions& opts);

// One sealed part of a vault, V2's `wrap` and `content` or V1's `aead`: its members as stored,
// then, once decoded, its nonce and sealed bytes.
struct SealedPart {
  std::string algorithm;
  std::string nonceText;   // base64url, as stored
  std::string sealedText;  // base64url, as stored: `wrapped_key` or `ciphertext`
  Bytes nonce;
  Bytes sealed;
};

// A vault document as typed fields. Reading it checks every member that opening needs, in
// opening's order and with its messages; nothing after reading looks at the JSON tree again.
struct VaultDocument {
  int layout = 2;  // 2 or 1
  // Held as read, except that a schema that is no string (possible only when the caller named the
  // layout) is absent.
  std::optional<std::string> schema;
  std::string version;
  std::string createdAt;
  std::string mode;
  std::string kdfAlgorithm;
  double opslimit = 0;
  double memlimit = 0;
  std::string saltText;  // base64url, as stored
  Bytes salt;
  SealedPart wrap;     // V2: the vault key wrapped under the phrase's key
  SealedPart content;  // the message: V2's `content`, V1's `aead`
  bool decoded = false;  // the byte members are decoded and their lengths checked
};

// The checks before the phrase: a document at all, its layout (by schema when `layout` is 0), the
// members present and of their types, supported algorithms, costs within caps. Holds the texts
// without decoding them.
VaultDocument readVaultDocument(const Json* vault, int layout = 0);

// The checks after the phrase: every byte member decoded, in order, then their lengths, the sealed
// message's size cap, and whole-number costs.
void decodeVaultDocument(VaultDocument& doc);

// Both, as `inspect` wants a vault: checked without the phrase.
VaultDocument parseVault(const Json& vault);

// Opening's checks up to the key derivation: reading, then the phrase, then decoding.
VaultDocument readVaultToOpen(const Json* vault, int layout,
                              std::span<const std::uint8_t> password);

// Opens a read and decoded document with the phrase.
std::string openVaultDocument(const VaultDocument& doc, std::span<const std::uint8_t> password);

// The document as JSON, members in the order a lock writes them.
Json vaultJson(const VaultDocument& doc);

// The additional data that binds the document's fields to both sealed parts.
Bytes buildAAD(const VaultDocument& doc);

// What opening learns of a vault before it needs the phrase.
struct VaultOutline {
  int layout = 0;                // 2 or 1
  std::size_t messageBytes = 0;  // the sealed message's size
};

// Every check that opening makes without the phrase (layout, decoding, lengths, size caps, whole
// KDF figures, a sealed part too short to hold its tag), in opening's order and with its messages.
// A vault that passes fails to open only for a wrong phrase or tampering that only the key detects.
VaultOutline checkVaultWithoutPhrase(const Json& vault);
VaultOutline outlineOf(const VaultDocument& doc);

Bytes buildAADV1(const Json& vault);
Bytes buildAADV2(const Json& vault);
std::string computeEnvelopeId(const Json& vault);

// The current UTC time as 2026-03-01T09:05:07.042Z.
std::string isoTimestampNow();

}  // namespace orvel
