// The engine's constants and lock presets. All of them are part of the stored formats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvel {

inline constexpr std::string_view SCHEMA_V1 = "ZEL-KOVA-TR-VAULT-V1";
inline constexpr std::string_view SCHEMA_V2 = "ZEL-KOVA-TR-VAULT-V2";
inline constexpr std::string_view VERSION = "0.28.1";
inline constexpr std::string_view KDF_ALG = "argon2id";
inline constexpr std::string_view AEAD_ALG = "XChaCha20-Poly1305";
inline constexpr double MIN_OPSLIMIT = 1;
inline constexpr double MAX_OPSLIMIT = 10;
inline constexpr double MIN_MEMLIMIT = 8388608;
inline constexpr double MAX_MEMLIMIT = 268435456;
inline constexpr std::size_t SALT_BYTES = 16;
inline constexpr std::size_t NONCE_BYTES = 24;
inline constexpr std::size_t KEY_BYTES = 32;
inline constexpr std::size_t MAX_PLAINTEXT_BYTES = 262144;
inline constexpr std::size_t MAX_CIPHERTEXT_BYTES = 1048576;
// The largest vault input any host reads, in bytes: far above the largest vault, even as a
// recovery sheet, and low enough that reading and parsing it stays cheap. The tool, the native
// host and the page all refuse input beyond it before reading it.
inline constexpr std::size_t MAX_VAULT_INPUT_BYTES = 32u * 1024u * 1024u;
inline constexpr std::string_view VAULT_TEXT_PREFIX_V1 = "ZEL-VAULT-V1.";
inline constexpr std::string_view VAULT_TEXT_PREFIX_V2 = "ZEL-VAULT-V2.";
inline constexpr int MIN_STRENGTH_SCORE = 3;

// Who a vault is for: the user alone, or someone the vault is sent to. A vault holds one of these.
inline constexpr std::string_view MODE_SELF = "self";
inline constexpr std::string_view MODE_SHARE = "share";
inline constexpr bool isVaultMode(std::string_view mode) {
  return mode == MODE_SELF || mode == MODE_SHARE;
}

struct LockPreset {
  std::string_view key;
  double opslimit;
  double memlimit;
  std::string_view label;
  std::string_view hint;
};

// In the order the lock panel walks them.
inline constexpr std::array<LockPreset, 3> LOCK_PRESETS{{
    {"quick", 1, 33554432, "Quick lock", "about 1 second"},
    {"strong", 4, 100663296, "Strong lock", "about 4 seconds"},
    {"vault", 6, 134217728, "Vault lock", "about 7 seconds"},
}};
inline constexpr std::string_view DEFAULT_PRESET_KEY = "strong";

// nullptr when there is no preset of that key.
inline constexpr const LockPreset* findPreset(std::string_view key) {
  for (const auto& p : LOCK_PRESETS)
    if (p.key == key) return &p;
  return nullptr;
}

// A lock that names no costs takes the default preset's.
inline constexpr double DEFAULT_OPSLIMIT = findPreset(DEFAULT_PRESET_KEY)->opslimit;
inline constexpr double DEFAULT_MEMLIMIT = findPreset(DEFAULT_PRESET_KEY)->memlimit;

}  // namespace orvel
