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

// What opening learns of a vault before it needs the phrase.
struct VaultOutline {
  int layout = 0;                // 2 or 1
  std::size_t messageBytes = 0;  // the sealed message's size
};

// Every check that opening makes without the phrase (layout, decoding, lengths, size caps, whole
// KDF figures, a sealed part too short to hold its tag), in opening's order and with its messages.
// A vault that passes fails to open only for a wrong phrase or tampering that only the key detects.
VaultOutline checkVaultWithoutPhrase(const Json& vault);

void validateCommonVaultFields(const Json& vault);
void enforceKdfCaps(const Json* kdf);
void validateVaultSchemaV2(const Json& vault);
void validateVaultSchemaV1(const Json& vault);

Bytes buildAADV1(const Json& vault);
Bytes buildAADV2(const Json& vault);
std::string computeEnvelopeId(const Json& vault);

// The current UTC time as 2026-03-01T09:05:07.042Z.
std::string isoTimestampNow();

}  // namespace orvel
