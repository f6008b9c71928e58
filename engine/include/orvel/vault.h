// Locking a message into a vault document and opening it again: checks, derivation, sealing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvel/codec.h"
#include "orvel/json.h"
#include "orvel/secret.h"

namespace orvel {

// The two layouts a vault is stored in: V2, which every lock writes, and the legacy V1, which
// still opens (and which the self-test locks).
enum class VaultLayout : std::uint8_t { v1 = 1, v2 = 2 };

// What a lock takes. Absent byte members are drawn fresh; opslimit/memlimit of 0 take the
// defaults.
struct LockOptions {
  VaultLayout layout = VaultLayout::v2;
  std::string_view plaintext;
  std::span<const std::uint8_t> password;  // the phrase's UTF-8 bytes, exactly as typed
  std::string_view mode;
  std::optional<Bytes> salt;
  double opslimit = 0;
  double memlimit = 0;
  // Fixed lock time for reproducible vaults (tests); empty means the clock.
  std::string createdAt;
  std::optional<Bytes> wrapNonce;       // V2 only
  std::optional<Bytes> contentNonce;    // V2's content nonce; V1's one nonce
  std::optional<SecretBytes> vaultKey;  // V2 only; wiped by the engine
};

// The one lock: a vault document in the options' layout.
Json lockVault(LockOptions opts);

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
  VaultLayout layout = VaultLayout::v2;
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

// The checks before the phrase: a document at all, its layout (by schema unless `layout` names
// it), the members present and of their types, supported algorithms, costs within caps. Holds the
// texts without decoding them. A vault is checked, and opened, by what this returns.
VaultDocument readVaultDocument(const Json* vault, std::optional<VaultLayout> layout = {});

// The checks after the phrase: every byte member decoded, in order, then their lengths, the sealed
// message's size cap, and whole-number costs. Opening decodes a document that is not yet decoded.
void decodeVaultDocument(VaultDocument& doc);

// Told of a checked document just before its key derivation starts.
using BeforeDerivation = std::function<void(const VaultDocument&)>;

// The one open: a document as readVaultDocument returns it (decoded or not) under the phrase.
// Checks in opening's order (the phrase, then decoding), derives the key and unseals the message.
SecretText openVault(VaultDocument doc, std::span<const std::uint8_t> password,
                     const BeforeDerivation& beforeDerivation = {});

// The document as JSON, members in the order a lock writes them.
Json vaultJson(const VaultDocument& doc);

// The additional data that binds the document's fields to both sealed parts.
Bytes buildAAD(const VaultDocument& doc);

// What opening learns of a vault before it needs the phrase.
struct VaultOutline {
  VaultLayout layout = VaultLayout::v2;
  std::size_t messageBytes = 0;  // the sealed message's size
};

// Every check that opening makes without the phrase (reading, decoding, a sealed part too short to
// hold its tag), in opening's order and with its messages. A vault that passes fails to open only
// for a wrong phrase or tampering that only the key detects.
VaultOutline checkVaultWithoutPhrase(const Json& vault);
// The same checks of a document as readVaultDocument returned it, decoding it in place: opening
// it afterwards does not decode it again.
VaultOutline checkVaultWithoutPhrase(VaultDocument& doc);

// The additional data a layout binds to its sealed parts, from the document's members as they
// stand (absent members left out).
Bytes buildAAD(const Json& vault, VaultLayout layout);
std::string computeEnvelopeId(const Json& vault);

// The current UTC time as 2026-03-01T09:05:07.042Z.
std::string isoTimestampNow();

}  // namespace orvel
