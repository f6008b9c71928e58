// The narrow interface through which the engine reaches every cryptographic primitive. Two backends
// implement it: libsodium natively, the page's crypto library in WebAssembly. Nothing above this
// interface may depend on which backend runs. (Base64url of the public vault fields is the engine's
// own, in codec.cpp: libsodium's constant-time codec costs more than the rest of a lock together.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvel::crypto {

inline constexpr std::size_t AEAD_TAG_BYTES = 16;
inline constexpr std::size_t SHA256_BYTES = 32;

// Argon2id (ALG_ARGON2ID13) into out[0..outLen). Bounds and whole-number checks are the engine's;
// the backend throws VaultError("invalid usage") when the derivation itself fails.
void pwhash(std::uint8_t* out, std::size_t outLen, const std::uint8_t* phrase, std::size_t phraseLen,
            const std::uint8_t* salt, std::uint64_t opslimit, std::size_t memlimit);

// XChaCha20-Poly1305 IETF. `out` of encrypt has room for inLen + AEAD_TAG_BYTES.
void aeadEncrypt(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen, const std::uint8_t* ad,
                 std::size_t adLen, const std::uint8_t* nonce, const std::uint8_t* key);
// `out` has room for inLen - AEAD_TAG_BYTES; returns false when the tag does not verify.
bool aeadDecrypt(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen, const std::uint8_t* ad,
                 std::size_t adLen, const std::uint8_t* nonce, const std::uint8_t* key);

void sha256(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen);

void randomBytes(std::uint8_t* out, std::size_t len);
// Uniform in [0, upperBound) without modulo bias.
std::uint32_t randomUniform(std::uint32_t upperBound);

void memzero(void* p, std::size_t len);

// Storage for secrets, zeroed. Natively each block lies between guard pages and is locked out of
// swap; the page has neither and takes it from its heap. Throws std::bad_alloc when none is left.
void* secretAlloc(std::size_t size);
// Wipes the block, then releases it.
void secretFree(void* block, std::size_t size);

std::string hexEncode(const std::uint8_t* in, std::size_t len);

}  // namespace orvel::crypto
