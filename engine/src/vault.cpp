// Locking a message into a V2 (or, for the self-test, V1) vault document and opening either layout.
// Checks run in a fixed order before any work, and every key is wiped on every path out.
#include "orvel/vault.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "orvel/constants.h"
#include "orvel/crypto.h"
#include "orvel/error.h"

namespace orvel {
namespace {

const std::string* stringAt(const Json* v) {
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

bool isString(const Json* v, std::string_view expected) {
  const std::string* s = stringAt(v);
  return s != nullptr && *s == expected;
}

bool numberInRange(const Json* v, double lo, double hi) {
  if (v == nullptr || !v->is_number()) return false;
  const double d = v->get<double>();
  return d >= lo && d <= hi;
}

// JavaScript's falsy values, as far as JSON can spell them.
bool isFalsy(const Json* v) {
  if (v == nullptr || v->is_null()) return true;
  if (v->is_boolean()) return !v->get<bool>();
  if (v->is_number()) return v->get<double>() == 0;
  if (v->is_string()) return v->get_ref<const std::string&>().empty();
  return false;
}

// The wrap, content and aead messages name the section itself when it is falsy, else its algorithm.
std::string renderSection(const Json* section) {
  return isFalsy(section) ? renderValue(section) : renderValue(member(section, "algorithm"));
}

Bytes freshOr(std::optional<Bytes>& given, std::size_t size) {
  if (given) return std::move(*given);
  Bytes out(size);
  crypto::randomBytes(out.data(), out.size());
  return out;
}

double orDefault(double value, double fallback) {
  return (value == 0 || std::isnan(value)) ? fallback : value;
}

// The phrase's UTF-8 bytes in wiped memory. A phrase that is not well-formed gets U+FFFD where the
// page's text encoder would put it.
SecretBytes phraseBytes(std::span<const std::uint8_t> typed) {
  if (isValidUtf8(typed)) return SecretBytes(typed.data(), typed.size());
  Bytes clean = utf8(std::string_view(reinterpret_cast<const char*>(typed.data()), typed.size()));
  SecretBytes out(clean.data(), clean.size());
  crypto::memzero(clean.data(), clean.size());
  return out;
}

// The key derivation takes whole numbers only; its own messages.
void requireWholeLimits(double opslimit, double memlimit) {
  if (opslimit != std::floor(opslimit) || opslimit < 0) {
    throw VaultError(ErrorCode::BadInput, "opsLimit must be an unsigned integer");
  }
  if (memlimit != std::floor(memlimit) || memlimit < 0) {
    throw VaultError(ErrorCode::BadInput, "memLimit must be an unsigned integer");
  }
}

// Argon2id into a fresh 32-byte key; the phrase's bytes are wiped when it returns or throws.
SecretBytes deriveKey(std::span<const std::uint8_t> phrase, const Bytes& salt, double opslimit,
                      double memlimit) {
  requireWholeLimits(opslimit, memlimit);
  SecretBytes key(KEY_BYTES);
  SecretBytes clean = phraseBytes(phrase);
  crypto::pwhash(key.data(), key.size(), clean.data(), clean.size(), salt.data(),
                 static_cast<std::uint64_t>(opslimit), static_cast<std::size_t>(memlimit));
  clean.wipe();
  return key;
}

Bytes seal(std::span<const std::uint8_t> message, const Bytes& aad, const Bytes& nonce,
           const SecretBytes& key) {
  Bytes out(message.size() + crypto::AEAD_TAG_BYTES);
  crypto::aeadEncrypt(out.data(), message.data(), message.size(), aad.data(), aad.size(), nonce.data(),
                      key.data());
  return out;
}

Json kdfSection(double opslimit, double memlimit, const Bytes& salt) {
  Json kdf = Json::object();
  kdf["algorithm"] = KDF_ALG;
  kdf["opslimit"] = opslimit;
  kdf["memlimit"] = memlimit;
  kdf["salt"] = b64urlEncode(salt);
  return kdf;
}

Json aeadSection(const Bytes& nonce, std::string_view sealedName) {
  Json section = Json::object();
  section["algorithm"] = AEAD_ALG;
  section["nonce"] = b64urlEncode(nonce);
  section[std::string(sealedName)] = "";
  return section;
}

Json header(std::string_view schema, std::string_view mode, std::string createdAt) {
  Json doc = Json::object();
  doc["schema"] = schema;
  doc["version"] = VERSION;
  doc["created_at"] = createdAt.empty() ? isoTimestampNow() : std::move(createdAt);
  doc["mode"] = mode;
  return doc;
}

void copyIfPresent(Json& to, const Json* from, std::string_view name) {
  if (const Json* v = member(from, name)) to[std::string(name)] = *v;
}

Json boundSection(const Json* section, std::initializer_list<std::string_view> names) {
  Json out = Json::object();
  for (auto name : names) copyIfPresent(out, section, name);
  return out;
}

Bytes aadOf(const Json& bound) {
  const std::string text = canonicalJSON(bound);
  return Bytes(text.begin(), text.end());
}

// The common start of both AADs; absent members are left out, as JSON.stringify leaves undefined.
Json boundHeader(const Json& vault) {
  Json bound = Json::object();
  copyIfPresent(bound, &vault, "created_at");
  if (const Json* kdf = member(&vault, "kdf")) {
    bound["kdf"] = boundSection(kdf, {"algorithm", "memlimit", "opslimit", "salt"});
  }
  copyIfPresent(bound, &vault, "mode");
  copyIfPresent(bound, &vault, "schema");
  copyIfPresent(bound, &vault, "version");
  return bound;
}

const std::string& requireString(const Json& vault, std::string_view section, std::string_view name) {
  return member(member(&vault, section), name)->get_ref<const std::string&>();
}

double kdfNumber(const Json& vault, std::string_view name) {
  return member(member(&vault, "kdf"), name)->get<double>();
}

// The message's UTF-8 bytes: the text itself when it is well-formed, else a repaired copy kept in
// `repaired`. The largest message is not copied for nothing.
std::span<const std::uint8_t> messageBytes(std::string_view plaintext, Bytes& repaired) {
  std::span<const std::uint8_t> bytes = asBytes(plaintext);
  if (!isValidUtf8(bytes)) {
    repaired = utf8(plaintext);
    bytes = repaired;
  }
  if (bytes.size() > MAX_PLAINTEXT_BYTES)
    throw VaultError(ErrorCode::TooLarge, "Message too large (max 256 KiB)");
  return bytes;
}

// The part of a lock both layouts share, done on construction: fresh or given salt and costs, the
// checks in their fixed order (the layout's own sizes come between the salt's and the costs'), the
// message's UTF-8 bytes, the derived key, and a document holding the header and the kdf section.
class LockStart {
 public:
  template <typename LayoutChecks>
  LockStart(CommonLockOptions& opts, std::string_view schema, LayoutChecks&& layoutChecks) {
    const Bytes salt = freshOr(opts.salt, SALT_BYTES);
    const double opslimit = orDefault(opts.opslimit, DEFAULT_OPSLIMIT);
    const double memlimit = orDefault(opts.memlimit, DEFAULT_MEMLIMIT);

    if (opts.plaintext.empty())
      throw VaultError(ErrorCode::BadInput, "Type a message before encrypting");
    if (opts.password.empty())
      throw VaultError(ErrorCode::MissingPhrase, "Type a phrase before encrypting");
    if (opts.mode != "self" && opts.mode != "share")
      throw VaultError(ErrorCode::BadInput, "Pick a mode first");
    if (salt.size() != SALT_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid salt (must be 16 bytes)");
    layoutChecks();
    if (!(opslimit >= MIN_OPSLIMIT && opslimit <= MAX_OPSLIMIT))
      throw VaultError(ErrorCode::BadInput, "opslimit out of range");
    if (!(memlimit >= MIN_MEMLIMIT && memlimit <= MAX_MEMLIMIT))
      throw VaultError(ErrorCode::BadInput, "memlimit out of range");
    message = messageBytes(opts.plaintext, repaired_);

    key = deriveKey(opts.password, salt, opslimit, memlimit);
    doc = header(schema, opts.mode, std::move(opts.createdAt));
    doc["kdf"] = kdfSection(opslimit, memlimit, salt);
  }
  // `message` may point into this object, so it stays where it was built.
  LockStart(const LockStart&) = delete;
  LockStart& operator=(const LockStart&) = delete;

  Json doc;
  SecretBytes key;  // from the phrase: wraps the vault key (V2) or seals the message (V1)
  std::span<const std::uint8_t> message;

 private:
  Bytes repaired_;
};

void checkCiphertextSize(const Bytes& ciphertext) {
  if (ciphertext.empty())
    throw VaultError(ErrorCode::Malformed, "Vault malformed: empty ciphertext");
  if (ciphertext.size() > MAX_CIPHERTEXT_BYTES)
    throw VaultError(ErrorCode::TooLarge, "Vault too large (max 1024 KiB)");
}

std::string openedText(const SecretBytes& opened) {
  try {
    return fromUtf8(opened.span());
  } catch (const VaultError&) {
    throw VaultError(ErrorCode::Malformed,
                     "Decrypted bytes are not valid UTF-8 (vault may be corrupted)");
  }
}

void requireDocument(const Json* vault) {
  if (vault == nullptr || !(vault->is_object() || vault->is_array())) {
    throw VaultError(ErrorCode::Malformed, "Vault malformed: not an object");
  }
}

void requirePhrase(std::span<const std::uint8_t> phrase) {
  if (phrase.empty()) throw VaultError(ErrorCode::MissingPhrase, "Type the phrase");
}

// 2 or 1 by `schema`; any other schema is refused.
int layoutOf(const Json* vault) {
  requireDocument(vault);
  const Json* schema = member(vault, "schema");
  if (isString(schema, SCHEMA_V2)) return 2;
  if (isString(schema, SCHEMA_V1)) return 1;
  throw VaultError(ErrorCode::Unsupported, "Unsupported vault schema: \"" + renderValue(schema) +
                                               "\" (expected " + std::string(SCHEMA_V2) + " or " +
                                               std::string(SCHEMA_V1) + ")");
}

// The byte fields of a checked V2 vault, decoded and measured in opening's order.
struct SealedV2 {
  Bytes salt, wrapNonce, wrapped, contentNonce, ciphertext;
};

SealedV2 decodeSealedV2(const Json& vault) {
  SealedV2 s;
  s.salt = b64urlDecode(requireString(vault, "kdf", "salt"));
  s.wrapNonce = b64urlDecode(requireString(vault, "wrap", "nonce"));
  s.wrapped = b64urlDecode(requireString(vault, "wrap", "wrapped_key"));
  s.contentNonce = b64urlDecode(requireString(vault, "content", "nonce"));
  s.ciphertext = b64urlDecode(requireString(vault, "content", "ciphertext"));

  if (s.salt.size() != SALT_BYTES)
    throw VaultError(ErrorCode::Malformed, "Vault malformed: salt length");
  if (s.wrapNonce.size() != NONCE_BYTES)
    throw VaultError(ErrorCode::Malformed, "Vault malformed: wrap nonce length");
  if (s.contentNonce.size() != NONCE_BYTES) {
    throw VaultError(ErrorCode::Malformed, "Vault malformed: content nonce length");
  }
  if (s.wrapped.size() != KEY_BYTES + crypto::AEAD_TAG_BYTES) {
    throw VaultError(ErrorCode::Malformed, "Vault malformed: wrapped_key length (got " +
                                               std::to_string(s.wrapped.size()) + ")");
  }
  checkCiphertextSize(s.ciphertext);
  return s;
}

struct SealedV1 {
  Bytes salt, nonce, ciphertext;
};

SealedV1 decodeSealedV1(const Json& vault) {
  SealedV1 s;
  s.salt = b64urlDecode(requireString(vault, "kdf", "salt"));
  s.nonce = b64urlDecode(requireString(vault, "aead", "nonce"));
  s.ciphertext = b64urlDecode(requireString(vault, "aead", "ciphertext"));

  if (s.salt.size() != SALT_BYTES)
    throw VaultError(ErrorCode::Malformed, "Vault malformed: salt length");
  if (s.nonce.size() != NONCE_BYTES)
    throw VaultError(ErrorCode::Malformed, "Vault malformed: nonce length");
  checkCiphertextSize(s.ciphertext);
  return s;
}

}  // namespace

Json encryptVault(LockOptions opts) { return encryptVaultV2(std::move(opts)); }

Json encryptVaultV2(LockOptions opts) {
  // Whatever happens below, a caller's vault key does not outlive the call.
  SecretBytes vaultKey;
  if (opts.vaultKey) {
    vaultKey = std::move(*opts.vaultKey);
  } else {
    vaultKey = SecretBytes(KEY_BYTES);
    crypto::randomBytes(vaultKey.data(), vaultKey.size());
  }
  const Bytes wrapNonce = freshOr(opts.wrapNonce, NONCE_BYTES);
  const Bytes contentNonce = freshOr(opts.contentNonce, NONCE_BYTES);
  LockStart start(opts, SCHEMA_V2, [&] {
    if (wrapNonce.size() != NONCE_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid wrap nonce (must be 24 bytes)");
    if (contentNonce.size() != NONCE_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid content nonce (must be 24 bytes)");
    if (vaultKey.size() != KEY_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid vault_key (must be 32 bytes)");
  });

  Json& doc = start.doc;
  doc["wrap"] = aeadSection(wrapNonce, "wrapped_key");
  doc["content"] = aeadSection(contentNonce, "ciphertext");
  const Bytes aad = buildAADV2(doc);

  const Bytes wrapped = seal(vaultKey.span(), aad, wrapNonce, start.key);
  start.key.wipe();
  doc["wrap"]["wrapped_key"] = b64urlEncode(wrapped);

  const Bytes ciphertext = seal(start.message, aad, contentNonce, vaultKey);
  vaultKey.wipe();
  doc["content"]["ciphertext"] = b64urlEncode(ciphertext);
  return std::move(doc);
}

Json encryptVaultV1(LockOptionsV1 opts) {
  const Bytes nonce = freshOr(opts.nonce, NONCE_BYTES);
  LockStart start(opts, SCHEMA_V1, [&] {
    if (nonce.size() != NONCE_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid nonce (must be 24 bytes)");
  });

  Json& doc = start.doc;
  doc["aead"] = aeadSection(nonce, "ciphertext");
  const Bytes aad = buildAADV1(doc);

  const Bytes ciphertext = seal(start.message, aad, nonce, start.key);
  start.key.wipe();
  doc["aead"]["ciphertext"] = b64urlEncode(ciphertext);
  return std::move(doc);
}

std::string decryptVault(const OpenOptions& opts) {
  return layoutOf(opts.vault) == 2 ? decryptVaultV2(opts) : decryptVaultV1(opts);
}

VaultOutline checkVaultWithoutPhrase(const Json& vault) {
  VaultOutline outline;
  outline.layout = layoutOf(&vault);
  std::size_t sealed = 0;
  if (outline.layout == 2) {
    validateVaultSchemaV2(vault);
    sealed = decodeSealedV2(vault).ciphertext.size();
  } else {
    validateVaultSchemaV1(vault);
    sealed = decodeSealedV1(vault).ciphertext.size();
  }
  requireWholeLimits(kdfNumber(vault, "opslimit"), kdfNumber(vault, "memlimit"));
  // Opening reports a sealed message too short for its tag only once the key is known, and then
  // always the same way, whatever the phrase.
  if (sealed < crypto::AEAD_TAG_BYTES) {
    if (outline.layout == 2)
      throw VaultError(ErrorCode::Tampered, "Could not decrypt: vault content was tampered with");
    throw VaultError(ErrorCode::WrongPhrase, "Could not decrypt: wrong phrase or tampered vault");
  }
  outline.messageBytes = sealed - crypto::AEAD_TAG_BYTES;
  return outline;
}

std::string decryptVaultV2(const OpenOptions& opts) {
  requireDocument(opts.vault);
  const Json& vault = *opts.vault;
  validateVaultSchemaV2(vault);
  requirePhrase(opts.password);
  const auto [salt, wrapNonce, wrapped, contentNonce, ciphertext] = decodeSealedV2(vault);

  SecretBytes wrapKey =
      deriveKey(opts.password, salt, kdfNumber(vault, "opslimit"), kdfNumber(vault, "memlimit"));
  const Bytes aad = buildAADV2(vault);

  SecretBytes vaultKey(KEY_BYTES);
  const bool unwrapped = crypto::aeadDecrypt(vaultKey.data(), wrapped.data(), wrapped.size(), aad.data(),
                                             aad.size(), wrapNonce.data(), wrapKey.data());
  wrapKey.wipe();
  if (!unwrapped)
    throw VaultError(ErrorCode::WrongPhrase, "Could not decrypt: wrong phrase or tampered vault");

  if (ciphertext.size() < crypto::AEAD_TAG_BYTES) {
    throw VaultError(ErrorCode::Tampered, "Could not decrypt: vault content was tampered with");
  }
  // The opened bytes sit in secret storage, wiped whichever way this returns.
  SecretBytes opened(ciphertext.size() - crypto::AEAD_TAG_BYTES);
  const bool ok = crypto::aeadDecrypt(opened.data(), ciphertext.data(), ciphertext.size(), aad.data(),
                                      aad.size(), contentNonce.data(), vaultKey.data());
  vaultKey.wipe();
  if (!ok)
    throw VaultError(ErrorCode::Tampered, "Could not decrypt: vault content was tampered with");
  return openedText(opened);
}

std::string decryptVaultV1(const OpenOptions& opts) {
  requireDocument(opts.vault);
  const Json& vault = *opts.vault;
  validateVaultSchemaV1(vault);
  requirePhrase(opts.password);
  const auto [salt, nonce, ciphertext] = decodeSealedV1(vault);

  SecretBytes key = deriveKey(opts.password, salt, kdfNumber(vault, "opslimit"), kdfNumber(vault, "memlimit"));
  const Bytes aad = buildAADV1(vault);

  bool ok = ciphertext.size() >= crypto::AEAD_TAG_BYTES;
  SecretBytes opened(ok ? ciphertext.size() - crypto::AEAD_TAG_BYTES : 0);
  if (ok) {
    ok = crypto::aeadDecrypt(opened.data(), ciphertext.data(), ciphertext.size(), aad.data(), aad.size(),
                             nonce.data(), key.data());
  }
  key.wipe();
  if (!ok)
    throw VaultError(ErrorCode::WrongPhrase, "Could not decrypt: wrong phrase or tampered vault");
  return openedText(opened);
}

void validateCommonVaultFields(const Json& vault) {
  if (!stringAt(member(&vault, "version")))
    throw VaultError(ErrorCode::Malformed, "Vault malformed: missing version");
  if (!stringAt(member(&vault, "created_at")))
    throw VaultError(ErrorCode::Malformed, "Vault malformed: missing created_at");
  const Json* mode = member(&vault, "mode");
  if (!isString(mode, "self") && !isString(mode, "share")) {
    throw VaultError(ErrorCode::Malformed, "Vault malformed: mode must be \"self\" or \"share\"");
  }
  const Json* kdf = member(&vault, "kdf");
  if (kdf == nullptr || !(kdf->is_object() || kdf->is_array())) {
    throw VaultError(ErrorCode::Malformed, "Vault malformed: missing kdf section");
  }
  enforceKdfCaps(kdf);
}

void enforceKdfCaps(const Json* kdf) {
  const Json* algorithm = member(kdf, "algorithm");
  if (!isString(algorithm, KDF_ALG))
    throw VaultError(ErrorCode::Unsupported,
                     "Unsupported KDF algorithm: " + renderValue(algorithm));
  if (!numberInRange(member(kdf, "opslimit"), MIN_OPSLIMIT, MAX_OPSLIMIT)) {
    throw VaultError(ErrorCode::Unsupported, "KDF opslimit out of range (1-10)");
  }
  if (!numberInRange(member(kdf, "memlimit"), MIN_MEMLIMIT, MAX_MEMLIMIT)) {
    throw VaultError(ErrorCode::Unsupported, "KDF memlimit out of range (8-256 MiB)");
  }
  if (!stringAt(member(kdf, "salt")))
    throw VaultError(ErrorCode::Malformed, "Vault malformed: kdf.salt must be a string");
}

namespace {

void requireAeadSection(const Json& vault, std::string_view name, std::string_view label,
                        std::string_view sealedName) {
  const Json* section = member(&vault, name);
  if (!isString(member(section, "algorithm"), AEAD_ALG)) {
    throw VaultError(ErrorCode::Unsupported,
                     "Unsupported " + std::string(label) + " algorithm: " + renderSection(section));
  }
  const std::string prefix = "Vault malformed: missing " + std::string(name) + ".";
  if (!stringAt(member(section, "nonce"))) throw VaultError(ErrorCode::Malformed, prefix + "nonce");
  if (!stringAt(member(section, sealedName)))
    throw VaultError(ErrorCode::Malformed, prefix + std::string(sealedName));
}

}  // namespace

void validateVaultSchemaV2(const Json& vault) {
  validateCommonVaultFields(vault);
  requireAeadSection(vault, "wrap", "wrap", "wrapped_key");
  requireAeadSection(vault, "content", "content", "ciphertext");
}

void validateVaultSchemaV1(const Json& vault) {
  validateCommonVaultFields(vault);
  requireAeadSection(vault, "aead", "AEAD", "ciphertext");
}

Bytes buildAADV2(const Json& vault) {
  Json bound = boundHeader(vault);
  if (const Json* content = member(&vault, "content")) bound["content"] = boundSection(content, {"algorithm", "nonce"});
  if (const Json* wrap = member(&vault, "wrap")) bound["wrap"] = boundSection(wrap, {"algorithm", "nonce"});
  return aadOf(bound);
}

Bytes buildAADV1(const Json& vault) {
  Json bound = boundHeader(vault);
  if (const Json* aead = member(&vault, "aead")) bound["aead"] = boundSection(aead, {"algorithm", "nonce"});
  return aadOf(bound);
}

std::string computeEnvelopeId(const Json& vault) {
  const std::string text = canonicalJSON(vault);
  std::uint8_t digest[crypto::SHA256_BYTES];
  crypto::sha256(digest, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return hexEncode(digest);
}

std::string isoTimestampNow() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now());
  const auto ms = now.time_since_epoch().count() % 1000;
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
  return buf;
}

}  // namespace orvel
