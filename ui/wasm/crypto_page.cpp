// The page's crypto backend: every primitive runs in the page's crypto library (`sodium`, its
// own WebAssembly module), reached through its raw exports so that no copy of a secret is left
// behind in either module's memory.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "orvel/crypto.h"
#include "orvel/error.h"

namespace {

// Each import returns 0 on success and a negative value when the library refused the call or had
// no memory left; none throws, so the C++ frames above always unwind and wipe their secrets.
// Their bodies are JavaScript, which clang-format would mangle.
// clang-format off

EM_JS(int, pagePwhash,
      (std::uint8_t * out, std::size_t outLen, const std::uint8_t* phrase, std::size_t phraseLen,
       const std::uint8_t* salt, std::uint32_t opsLow, std::uint32_t opsHigh, std::size_t memlimit), {
  var s = new SodiumScratch();
  try {
    var pOut = s.alloc(outLen);
    var pPhrase = s.copyIn(phrase, phraseLen);
    var pSalt = s.copyIn(salt, 16);
    if (!pOut || !pPhrase || !pSalt) return -2;
    var alg = s.lib._crypto_pwhash_alg_argon2id13();
    if (s.lib._crypto_pwhash(pOut, outLen, 0, pPhrase, phraseLen, 0, pSalt, opsLow, opsHigh,
                             memlimit, alg) !== 0) return -1;
    s.copyOut(pOut, out, outLen);
    return 0;
  } catch (e) {
    return -3;
  } finally {
    s.release();
  }
});

EM_JS(int, pageAeadEncrypt,
      (std::uint8_t * out, const std::uint8_t* input, std::size_t inLen, const std::uint8_t* ad,
       std::size_t adLen, const std::uint8_t* nonce, const std::uint8_t* key), {
  var s = new SodiumScratch();
  try {
    var pOut = s.alloc(inLen + 16);
    var pIn = s.copyIn(input, inLen);
    var pAd = s.copyIn(ad, adLen);
    var pNonce = s.copyIn(nonce, 24);
    var pKey = s.copyIn(key, 32);
    if (!pOut || !pIn || !pAd || !pNonce || !pKey) return -2;
    if (s.lib._crypto_aead_xchacha20poly1305_ietf_encrypt(pOut, 0, pIn, inLen, 0, pAd, adLen, 0, 0,
                                                          pNonce, pKey) !== 0) return -1;
    s.copyOut(pOut, out, inLen + 16);
    return 0;
  } catch (e) {
    return -3;
  } finally {
    s.release();
  }
});

EM_JS(int, pageAeadDecrypt,
      (std::uint8_t * out, const std::uint8_t* input, std::size_t inLen, const std::uint8_t* ad,
       std::size_t adLen, const std::uint8_t* nonce, const std::uint8_t* key), {
  var s = new SodiumScratch();
  try {
    var pOut = s.alloc(inLen - 16);
    var pIn = s.copyIn(input, inLen);
    var pAd = s.copyIn(ad, adLen);
    var pNonce = s.copyIn(nonce, 24);
    var pKey = s.copyIn(key, 32);
    if (!pOut || !pIn || !pAd || !pNonce || !pKey) return -2;
    if (s.lib._crypto_aead_xchacha20poly1305_ietf_decrypt(pOut, 0, 0, pIn, inLen, 0, pAd, adLen, 0,
                                                          pNonce, pKey) !== 0) return -1;
    s.copyOut(pOut, out, inLen - 16);
    return 0;
  } catch (e) {
    return -3;
  } finally {
    s.release();
  }
});

EM_JS(int, pageSha256, (std::uint8_t * out, const std::uint8_t* input, std::size_t inLen), {
  var s = new SodiumScratch();
  try {
    var pOut = s.alloc(32);
    var pIn = s.copyIn(input, inLen);
    if (!pOut || !pIn) return -2;
    s.lib._crypto_hash_sha256(pOut, pIn, inLen, 0);
    s.copyOut(pOut, out, 32);
    return 0;
  } catch (e) {
    return -3;
  } finally {
    s.release();
  }
});

// Fresh salts, nonces and vault keys: straight from the page's random source into the engine's
// memory. The crypto library's page build draws from this same source, but one call per byte,
// which for the 80 bytes of a lock costs a few per cent of a quick derivation; and its copy of the
// vault key would be one more to wipe.
EM_JS(int, pageRandomBytes, (std::uint8_t * out, std::size_t len), {
  try {
    for (var at = 0; at < len; at += 65536) {
      crypto.getRandomValues(HEAPU8.subarray(out + at, out + Math.min(len, at + 65536)));
    }
    return 0;
  } catch (e) {
    return -3;
  }
});

EM_JS(std::uint32_t, pageRandomUniform, (std::uint32_t upperBound), {
  return sodium.libsodium._randombytes_uniform(upperBound) >>> 0;
});

EM_JS(int, pageHexEncode, (char* out, std::size_t outCap, const std::uint8_t* input, std::size_t len), {
  var s = new SodiumScratch();
  try {
    var pOut = s.alloc(outCap);
    var pIn = s.copyIn(input, len);
    if (!pOut || !pIn) return -2;
    s.lib._sodium_bin2hex(pOut, outCap, pIn, len);
    s.copyOut(pOut, out, outCap);
    return 0;
  } catch (e) {
    return -3;
  } finally {
    s.release();
  }
});

// clang-format on

// A failure of a primitive that cannot fail once the engine's checks have passed: the library
// itself is broken or out of memory.
[[noreturn]] void libraryFailed() {
  throw orvel::VaultError(orvel::ErrorCode::Internal, "Crypto library call failed");
}

}  // namespace

namespace orvel::crypto {

void pwhash(std::uint8_t* out, std::size_t outLen, const std::uint8_t* phrase,
            std::size_t phraseLen, const std::uint8_t* salt, std::uint64_t opslimit,
            std::size_t memlimit) {
  const int rc =
      pagePwhash(out, outLen, phrase, phraseLen, salt, static_cast<std::uint32_t>(opslimit),
                 static_cast<std::uint32_t>(opslimit >> 32), memlimit);
  if (rc != 0) throw VaultError(orvel::ErrorCode::Internal, "invalid usage");
}

void aeadEncrypt(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen,
                 const std::uint8_t* ad, std::size_t adLen, const std::uint8_t* nonce,
                 const std::uint8_t* key) {
  if (pageAeadEncrypt(out, in, inLen, ad, adLen, nonce, key) != 0) libraryFailed();
}

bool aeadDecrypt(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen,
                 const std::uint8_t* ad, std::size_t adLen, const std::uint8_t* nonce,
                 const std::uint8_t* key) {
  if (inLen < AEAD_TAG_BYTES) return false;
  return pageAeadDecrypt(out, in, inLen, ad, adLen, nonce, key) == 0;
}

void sha256(std::uint8_t* out, const std::uint8_t* in, std::size_t inLen) {
  if (pageSha256(out, in, inLen) != 0) libraryFailed();
}

void randomBytes(std::uint8_t* out, std::size_t len) {
  if (pageRandomBytes(out, len) != 0) libraryFailed();
}

std::uint32_t randomUniform(std::uint32_t upperBound) {
  return pageRandomUniform(upperBound);
}

void memzero(void* p, std::size_t len) {
  // Volatile stores, so that wiping memory that is about to be freed is not optimised away.
  volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(p);
  for (std::size_t i = 0; i < len; ++i) bytes[i] = 0;
}

// WebAssembly memory can be neither guarded nor locked: secrets only get wiped.
void* secretAlloc(std::size_t size) {
  return new std::uint8_t[size]();
}

void secretFree(void* block, std::size_t size) {
  memzero(block, size);
  delete[] static_cast<std::uint8_t*>(block);
}

std::string hexEncode(const std::uint8_t* in, std::size_t len) {
  std::string out(len * 2 + 1, '\0');
  if (pageHexEncode(out.data(), out.size(), in, len) != 0) libraryFailed();
  out.resize(len * 2);
  return out;
}

}  // namespace orvel::crypto
