// The native crypto backend: Debian's libsodium.
#include <sodium.h>

#include <new>

#include "orvel/crypto.h"
#include "orvel/error.h"

namespace orvel::crypto {
namespace {

// The lambda runs sodium_init once, on the first call of any function here that needs it. If it
// throws, the static stays uninitialised and the next call tries again. Every function below calls
// this first, except memzero and secretFree.
void ensureInit() {
  static const bool ready = [] {
    if (sodium_init() < 0) throw VaultError(ErrorCode::Internal, "libsodium failed to initialise");
    return true;
  }();
  (void)ready;
}

}  // namespace

void pwhash(std::uint8_t* out, std::size_t outLen, const std::uint8_t* phrase, std::size_t phraseLen,
            const std::uint8_t* salt, std::uint64_t opslimit, std::size_t memlimit) {
  ensureInit();
  // libsodium returns non-zero for limits or lengths outside its bounds, or when it cannot get the
  // memory. Either way the call becomes an Internal error.
  if (crypto_pwhash(out, outLen, reinterpret_cast<const char*>(phrase), phraseLen, salt, opslimit,
                    memlimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw VaultError(ErrorCode::Internal, "invalid usage");
  }
}

void aeadEncrypt(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen, const std::uint8_t* ad,
                 std::size_t adLen, const std::uint8_t* nonce, const std::uint8_t* key) {
  ensureInit();
  unsigned long long outLen = 0;
  // out must hold inLen plus the tag bytes. The written length is always exactly that, so outLen
  // is not read.
  crypto_aead_xchacha20poly1305_ietf_encrypt(out, &outLen, in, inLen, ad, adLen, nullptr, nonce, key);
}

bool aeadDecrypt(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen, const std::uint8_t* ad,
                 std::size_t adLen, const std::uint8_t* nonce, const std::uint8_t* key) {
  ensureInit();
  // A sealed part shorter than its tag cannot be authenticated, so it is refused before libsodium
  // sees it.
  if (inLen < AEAD_TAG_BYTES) return false;
  unsigned long long outLen = 0;
  // Non-zero means the tag did not verify; libsodium releases no plaintext then. On success out
  // holds inLen minus the tag bytes.
  return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &outLen, nullptr, in, inLen, ad, adLen, nonce,
                                                    key) == 0;
}

void sha256(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen) {
  ensureInit();
  crypto_hash_sha256(out, in, inLen);
}

void randomBytes(std::uint8_t* out, std::size_t len) {
  ensureInit();
  randombytes_buf(out, len);
}

std::uint32_t randomUniform(std::uint32_t upperBound) {
  ensureInit();
  // Returns 0 to upperBound - 1 without modulo bias; libsodium gives 0 for an upperBound below 2.
  return randombytes_uniform(upperBound);
}

void memzero(void* p, std::size_t len) { sodium_memzero(p, len); }

void* secretAlloc(std::size_t size) {
  ensureInit();
  void* block = sodium_malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  // sodium_malloc fills the block with a marker byte; a secret starts as zeroes.
  sodium_memzero(block, size);
  return block;
}

// sodium_free wipes the block before it unmaps it.
void secretFree(void* block, std::size_t) {
  sodium_free(block);
}

std::string hexEncode(const std::uint8_t* in, std::size_t len) {
  ensureInit();
  // sodium_bin2hex writes a terminating NUL, hence the extra byte, which the resize then drops.
  std::string out(len * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), in, len);
  out.resize(len * 2);
  return out;
}

}  // namespace orvel::crypto
