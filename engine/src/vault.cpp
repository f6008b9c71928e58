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

// Points into the Json itself, so the result is valid only while that value lives. It is null for
// absent or non-string members.
const std::string* stringAt(const Json* v) {
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

bool isString(const Json* v, std::string_view expected) {
  const std::string* s = stringAt(v);
  return s != nullptr && *s == expected;
}

// Both bounds are inclusive; non-numbers fail.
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
  // Objects and arrays are truthy even when empty, as in JavaScript.
  return false;
}

// The wrap, content and aead messages name the section itself when it is falsy, else its algorithm.
std::string renderSection(const Json* section) {
  // An absent section or an empty string is named as itself; any other section is named by its
  // algorithm member.
  return isFalsy(section) ? renderValue(section) : renderValue(member(section, "algorithm"));
}

// A given value is moved out as it is, whatever its length; the size checks that follow are what
// refuse a wrong one. Otherwise the result is fresh random bytes of the requested size.
Bytes freshOr(std::optional<Bytes>& given, std::size_t size) {
  if (given) return std::move(*given);
  Bytes out(size);
  crypto::randomBytes(out.data(), out.size());
  return out;
}

double orDefault(double value, double fallback) {
  // Zero and NaN both mean unset and take the fallback, so neither can be requested. A negative
  // value passes through to the range checks.
  return (value == 0 || std::isnan(value)) ? fallback : value;
}

// The phrase's UTF-8 bytes in wiped memory. A phrase that is not well-formed gets U+FFFD where the
// page's text encoder would put it.
SecretBytes phraseBytes(std::span<const std::uint8_t> typed) {
  // Well-formed input is copied straight into secret storage.
  if (isValidUtf8(typed)) return SecretBytes(typed.data(), typed.size());
  Bytes clean = utf8(std::string_view(reinterpret_cast<const char*>(typed.data()), typed.size()));
  SecretBytes out(clean.data(), clean.size());
  // The repaired plain copy is wiped once its bytes are in secret storage.
  crypto::memzero(clean.data(), clean.size());
  return out;
}

// The key derivation takes whole numbers only; its own messages.
void requireWholeLimits(double opslimit, double memlimit) {
  // NaN never equals its floor, so it fails here too. 2.5 fails; 3 passes.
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
  // Checked first, so only whole, non-negative values reach the integer casts below.
  requireWholeLimits(opslimit, memlimit);
  SecretBytes key(KEY_BYTES);
  SecretBytes clean = phraseBytes(phrase);
  // Only the salt's pointer is passed, so the caller must already have checked that it is
  // SALT_BYTES long. LockStart and decodeVaultDocument both check it.
  crypto::pwhash(key.data(), key.size(), clean.data(), clean.size(), salt.data(),
                 static_cast<std::uint64_t>(opslimit), static_cast<std::size_t>(memlimit));
  clean.wipe();
  return key;
}

// The output is the message plus one tag. The nonce and key pass as pointers, so they must already
// be NONCE_BYTES and KEY_BYTES long.
Bytes seal(std::span<const std::uint8_t> message, const Bytes& aad, const Bytes& nonce,
           const SecretBytes& key) {
  Bytes out(message.size() + crypto::AEAD_TAG_BYTES);
  crypto::aeadEncrypt(out.data(), message.data(), message.size(), aad.data(), aad.size(), nonce.data(),
                      key.data());
  return out;
}

void copyIfPresent(Json& to, const Json* from, std::string_view name) {
  // Absent members stay absent, so the AAD differs between a missing member and one set to null.
  if (const Json* v = member(from, name)) to[std::string(name)] = *v;
}

Json boundSection(const Json* section, std::initializer_list<std::string_view> names) {
  Json out = Json::object();
  for (auto name : names) copyIfPresent(out, section, name);
  return out;
}

// The AAD is the bytes of the canonical JSON text. Lock and open build it the same way, so
// changing any bound member makes the tag check fail.
Bytes aadOf(const Json& bound) {
  const std::string text = canonicalJSON(bound);
  return Bytes(text.begin(), text.end());
}

// The common start of both AADs; absent members are left out, as JSON.stringify leaves undefined.
Json boundHeader(const Json& vault) {
  Json bound = Json::object();
  copyIfPresent(bound, &vault, "created_at");
  if (const Json* kdf = member(&vault, "kdf")) {
    // Only these four kdf members are bound; any others in the section are not.
    bound["kdf"] = boundSection(kdf, {"algorithm", "memlimit", "opslimit", "salt"});
  }
  copyIfPresent(bound, &vault, "mode");
  copyIfPresent(bound, &vault, "schema");
  copyIfPresent(bound, &vault, "version");
  return bound;
}

// The message's UTF-8 bytes: the text itself when it is well-formed, else a repaired copy kept in
// `repaired`. The largest message is not copied for nothing.
std::span<const std::uint8_t> messageBytes(std::string_view plaintext, Bytes& repaired) {
  std::span<const std::uint8_t> bytes = asBytes(plaintext);
  // Ill-formed text is repaired into repaired and the span is moved to it, so repaired must
  // outlive the span.
  if (!isValidUtf8(bytes)) {
    repaired = utf8(plaintext);
    bytes = repaired;
  }
  // The limit applies after repair, because each replaced byte can grow to three.
  if (bytes.size() > MAX_PLAINTEXT_BYTES)
    throw VaultError(ErrorCode::TooLarge, "Message too large (max 256 KiB)");
  return bytes;
}

// The part of a lock both layouts share, done on construction: fresh or given salt and costs, the
// checks in their fixed order (the layout's own sizes come between the salt's and the costs'), the
// message's UTF-8 bytes, the derived key, and the document's header and kdf fields.
class LockStart {
 public:
  // Check order: message, phrase, mode, salt size, the layout's own checks, opslimit, memlimit,
  // then message size; the first failure throws. The salt and the defaults are taken before any
  // check. The key is derived only after every check passes, so a refused lock does no key
  // derivation.
  template <typename LayoutChecks>
  LockStart(LockOptions& opts, LayoutChecks&& layoutChecks) {
    Bytes salt = freshOr(opts.salt, SALT_BYTES);
    const double opslimit = orDefault(opts.opslimit, DEFAULT_OPSLIMIT);
    const double memlimit = orDefault(opts.memlimit, DEFAULT_MEMLIMIT);

    if (opts.plaintext.empty())
      throw VaultError(ErrorCode::BadInput, "Type a message before encrypting");
    if (opts.password.empty())
      throw VaultError(ErrorCode::MissingPhrase, "Type a phrase before encrypting");
    if (!isVaultMode(opts.mode)) throw VaultError(ErrorCode::BadInput, "Pick a mode first");
    if (salt.size() != SALT_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid salt (must be 16 bytes)");
    layoutChecks();
    // The negated form also refuses NaN, although orDefault has already replaced it.
    if (!(opslimit >= MIN_OPSLIMIT && opslimit <= MAX_OPSLIMIT))
      throw VaultError(ErrorCode::BadInput, "opslimit out of range");
    if (!(memlimit >= MIN_MEMLIMIT && memlimit <= MAX_MEMLIMIT))
      throw VaultError(ErrorCode::BadInput, "memlimit out of range");
    message = messageBytes(opts.plaintext, repaired_);

    key = deriveKey(opts.password, salt, opslimit, memlimit);
    doc.layout = opts.layout;
    doc.schema = std::string(opts.layout == VaultLayout::v2 ? SCHEMA_V2 : SCHEMA_V1);
    doc.version = VERSION;
    // An empty createdAt is stamped with the current time.
    doc.createdAt = opts.createdAt.empty() ? isoTimestampNow() : std::move(opts.createdAt);
    doc.mode = opts.mode;
    doc.kdfAlgorithm = KDF_ALG;
    doc.opslimit = opslimit;
    doc.memlimit = memlimit;
    // The text is taken before the salt is moved into the document.
    doc.saltText = b64urlEncode(salt);
    doc.salt = std::move(salt);
    // Marks the byte fields as filled, so the new document needs no decode step.
    doc.decoded = true;
  }
  // `message` may point into this object, so it stays where it was built.
  LockStart(const LockStart&) = delete;
  // Assignment is deleted as well, for the same reason as copying.
  LockStart& operator=(const LockStart&) = delete;

  VaultDocument doc;
  SecretBytes key;  // from the phrase: wraps the vault key (V2) or seals the message (V1)
  // May point into repaired_ or into opts.plaintext, so opts must outlive this object too.
  std::span<const std::uint8_t> message;

 private:
  Bytes repaired_;
};

// A sealed part before its sealing: the algorithm and the nonce.
SealedPart sealedPart(Bytes nonce) {
  SealedPart part;
  part.algorithm = AEAD_ALG;
  part.nonceText = b64urlEncode(nonce);
  part.nonce = std::move(nonce);
  return part;
}

// Fills both the sealed bytes and their base64url text from one sealing.
void sealInto(SealedPart& part, std::span<const std::uint8_t> message, const Bytes& aad,
              const SecretBytes& key) {
  part.sealed = seal(message, aad, part.nonce, key);
  part.sealedText = b64urlEncode(part.sealed);
}

// Refuses an empty ciphertext and one larger than MAX_CIPHERTEXT_BYTES; the bound applies to the
// decoded bytes.
void checkCiphertextSize(const Bytes& ciphertext) {
  if (ciphertext.empty())
    throw VaultError(ErrorCode::Malformed, "Vault malformed: empty ciphertext");
  if (ciphertext.size() > MAX_CIPHERTEXT_BYTES)
    throw VaultError(ErrorCode::TooLarge, "Vault too large (max 1024 KiB)");
}

// The opened bytes as text, kept in the storage they were opened into; one leading byte-order mark
// is dropped, as the strict decoder drops it.
SecretText openedText(SecretBytes opened) {
  std::string_view text;
  try {
    // The view points into opened, which stays alive until this function returns.
    text = utf8Text(opened.span());
  } catch (const VaultError&) {
    throw VaultError(ErrorCode::Malformed,
                     "Decrypted bytes are not valid UTF-8 (vault may be corrupted)");
  }
  // With no BOM dropped, the opened storage becomes the text without a copy. With one dropped, the
  // 3-byte-shorter view is copied before opened goes.
  if (text.size() == opened.size()) return SecretText(std::move(opened));
  return SecretText::copyOf(text);
}

void requireDocument(const Json* vault) {
  // Arrays pass this check as well; later member lookups decide what they hold.
  if (vault == nullptr || !(vault->is_object() || vault->is_array())) {
    throw VaultError(ErrorCode::Malformed, "Vault malformed: not an object");
  }
}

void requirePhrase(std::span<const std::uint8_t> phrase) {
  if (phrase.empty()) throw VaultError(ErrorCode::MissingPhrase, "Type the phrase");
}

// The layout by `schema`; any other schema is refused.
VaultLayout layoutOf(const Json* vault) {
  requireDocument(vault);
  const Json* schema = member(vault, "schema");
  if (isString(schema, SCHEMA_V2)) return VaultLayout::v2;
  if (isString(schema, SCHEMA_V1)) return VaultLayout::v1;
  // The message quotes whatever schema held, rendered, including non-string values.
  throw VaultError(ErrorCode::Unsupported, "Unsupported vault schema: \"" + renderValue(schema) +
                                               "\" (expected " + std::string(SCHEMA_V2) + " or " +
                                               std::string(SCHEMA_V1) + ")");
}

// Returns a copy. A missing or non-string member throws with the given code and message.
std::string requiredText(const Json* value, ErrorCode code, const std::string& message) {
  const std::string* text = stringAt(value);
  if (text == nullptr) throw VaultError(code, message);
  return *text;
}

// Checks run in the order version, created_at, mode, kdf section, algorithm, opslimit, memlimit,
// salt, and the first failure throws. A bad algorithm or cost is Unsupported; every other failure
// is Malformed.
void readCommonFields(const Json& vault, VaultDocument& doc) {
  doc.version = requiredText(member(&vault, "version"), ErrorCode::Malformed,
                             "Vault malformed: missing version");
  doc.createdAt = requiredText(member(&vault, "created_at"), ErrorCode::Malformed,
                               "Vault malformed: missing created_at");
  const std::string* mode = stringAt(member(&vault, "mode"));
  if (mode == nullptr || !isVaultMode(*mode)) {
    throw VaultError(ErrorCode::Malformed, "Vault malformed: mode must be \"" +
                                               std::string(MODE_SELF) + "\" or \"" +
                                               std::string(MODE_SHARE) + "\"");
  }
  doc.mode = *mode;

  const Json* kdf = member(&vault, "kdf");
  if (kdf == nullptr || !(kdf->is_object() || kdf->is_array())) {
    throw VaultError(ErrorCode::Malformed, "Vault malformed: missing kdf section");
  }
  const Json* algorithm = member(kdf, "algorithm");
  if (!isString(algorithm, KDF_ALG))
    throw VaultError(ErrorCode::Unsupported,
                     "Unsupported KDF algorithm: " + renderValue(algorithm));
  doc.kdfAlgorithm = KDF_ALG;
  const Json* opslimit = member(kdf, "opslimit");
  if (!numberInRange(opslimit, MIN_OPSLIMIT, MAX_OPSLIMIT))
    throw VaultError(ErrorCode::Unsupported, "KDF opslimit out of range (1-10)");
  // The range check has already proved that a number is present here.
  doc.opslimit = opslimit->get<double>();
  const Json* memlimit = member(kdf, "memlimit");
  if (!numberInRange(memlimit, MIN_MEMLIMIT, MAX_MEMLIMIT))
    throw VaultError(ErrorCode::Unsupported, "KDF memlimit out of range (8-256 MiB)");
  doc.memlimit = memlimit->get<double>();
  // Only the text is kept here; decodeVaultDocument decodes it and checks its size.
  doc.saltText = requiredText(member(kdf, "salt"), ErrorCode::Malformed,
                              "Vault malformed: kdf.salt must be a string");
}

// The algorithm is checked first (Unsupported), then the nonce, then the sealed member (both
// Malformed). The messages name the path, as in "Vault malformed: missing wrap.nonce".
SealedPart readSealedPart(const Json& vault, std::string_view name, std::string_view label,
                          std::string_view sealedName) {
  const Json* section = member(&vault, name);
  if (!isString(member(section, "algorithm"), AEAD_ALG)) {
    throw VaultError(ErrorCode::Unsupported,
                     "Unsupported " + std::string(label) + " algorithm: " + renderSection(section));
  }
  const std::string prefix = "Vault malformed: missing " + std::string(name) + ".";
  SealedPart part;
  part.algorithm = AEAD_ALG;
  part.nonceText = requiredText(member(section, "nonce"), ErrorCode::Malformed, prefix + "nonce");
  part.sealedText = requiredText(member(section, sealedName), ErrorCode::Malformed,
                                 prefix + std::string(sealedName));
  return part;
}

void checkNonceLength(const Bytes& nonce, const char* message) {
  if (nonce.size() != NONCE_BYTES) throw VaultError(ErrorCode::Malformed, message);
}

// V1 has a single key, so a wrong phrase and a tampered vault fail alike. V2 tells them apart
// because the wrap is opened first.
const char* const WRONG_PHRASE = "Could not decrypt: wrong phrase or tampered vault";
const char* const TAMPERED = "Could not decrypt: vault content was tampered with";

}  // namespace

namespace {

// The phrase key seals a random or given vault key into wrap, and the vault key seals the message
// into content. Both sealings use one AAD, which binds both nonces and both algorithms.
Json lockV2(LockOptions opts) {
  // Whatever happens below, a caller's vault key does not outlive the call.
  SecretBytes vaultKey;
  // Taken from opts by move; when absent, KEY_BYTES random bytes are drawn instead.
  if (opts.vaultKey) {
    vaultKey = std::move(*opts.vaultKey);
  } else {
    vaultKey = SecretBytes(KEY_BYTES);
    crypto::randomBytes(vaultKey.data(), vaultKey.size());
  }
  Bytes wrapNonce = freshOr(opts.wrapNonce, NONCE_BYTES);
  Bytes contentNonce = freshOr(opts.contentNonce, NONCE_BYTES);
  // These checks run after the salt check and before the cost checks.
  LockStart start(opts, [&] {
    if (wrapNonce.size() != NONCE_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid wrap nonce (must be 24 bytes)");
    if (contentNonce.size() != NONCE_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid content nonce (must be 24 bytes)");
    if (vaultKey.size() != KEY_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid vault_key (must be 32 bytes)");
  });

  VaultDocument& doc = start.doc;
  doc.wrap = sealedPart(std::move(wrapNonce));
  doc.content = sealedPart(std::move(contentNonce));
  // Built only once both nonces are in place, because it binds them.
  const Bytes aad = buildAAD(doc);

  sealInto(doc.wrap, vaultKey.span(), aad, start.key);
  // The phrase key is wiped as soon as the wrap is sealed.
  start.key.wipe();
  sealInto(doc.content, start.message, aad, vaultKey);
  vaultKey.wipe();
  return vaultJson(doc);
}

// Uses one nonce, taken from contentNonce, and the phrase key seals the message directly.
Json lockV1(LockOptions opts) {
  Bytes nonce = freshOr(opts.contentNonce, NONCE_BYTES);
  LockStart start(opts, [&] {
    if (nonce.size() != NONCE_BYTES)
      throw VaultError(ErrorCode::BadInput, "Invalid nonce (must be 24 bytes)");
  });

  VaultDocument& doc = start.doc;
  doc.content = sealedPart(std::move(nonce));
  const Bytes aad = buildAAD(doc);
  sealInto(doc.content, start.message, aad, start.key);
  start.key.wipe();
  return vaultJson(doc);
}

}  // namespace

Json lockVault(LockOptions opts) {
  // Any layout other than v1 is locked as V2.
  return opts.layout == VaultLayout::v1 ? lockV1(std::move(opts)) : lockV2(std::move(opts));
}

// Reads texts only; decodeVaultDocument turns them into bytes. When a layout is given, the schema
// is not checked against it, which is why requireDocument runs again here.
VaultDocument readVaultDocument(const Json* vault, std::optional<VaultLayout> layout) {
  VaultDocument doc;
  doc.layout = layout ? *layout : layoutOf(vault);
  requireDocument(vault);
  // A non-string schema leaves doc.schema empty.
  if (const std::string* schema = stringAt(member(vault, "schema"))) doc.schema = *schema;
  readCommonFields(*vault, doc);
  if (doc.layout == VaultLayout::v2) {
    doc.wrap = readSealedPart(*vault, "wrap", "wrap", "wrapped_key");
    doc.content = readSealedPart(*vault, "content", "content", "ciphertext");
  } else {
    doc.content = readSealedPart(*vault, "aead", "AEAD", "ciphertext");
  }
  return doc;
}

// All texts are decoded first. Sizes are then checked in the order salt, nonces, wrapped key,
// ciphertext, limits. The wrapped key must be exactly one key plus one tag.
void decodeVaultDocument(VaultDocument& doc) {
  doc.salt = b64urlDecode(doc.saltText);
  if (doc.layout == VaultLayout::v2) {
    doc.wrap.nonce = b64urlDecode(doc.wrap.nonceText);
    doc.wrap.sealed = b64urlDecode(doc.wrap.sealedText);
  }
  doc.content.nonce = b64urlDecode(doc.content.nonceText);
  doc.content.sealed = b64urlDecode(doc.content.sealedText);

  if (doc.salt.size() != SALT_BYTES)
    throw VaultError(ErrorCode::Malformed, "Vault malformed: salt length");
  if (doc.layout == VaultLayout::v2) {
    checkNonceLength(doc.wrap.nonce, "Vault malformed: wrap nonce length");
    checkNonceLength(doc.content.nonce, "Vault malformed: content nonce length");
    if (doc.wrap.sealed.size() != KEY_BYTES + crypto::AEAD_TAG_BYTES) {
      throw VaultError(ErrorCode::Malformed, "Vault malformed: wrapped_key length (got " +
                                                 std::to_string(doc.wrap.sealed.size()) + ")");
    }
  } else {
    checkNonceLength(doc.content.nonce, "Vault malformed: nonce length");
  }
  checkCiphertextSize(doc.content.sealed);
  // Refusing fractional costs here stops an open before any key derivation.
  requireWholeLimits(doc.opslimit, doc.memlimit);
  doc.decoded = true;
}

namespace {

// Reports the layout and the message length, which is the sealed size less one tag.
VaultOutline outlineOf(const VaultDocument& doc) {
  const std::size_t sealed = doc.content.sealed.size();
  // Opening reports a sealed message too short for its tag only once the key is known, and then
  // always the same way, whatever the phrase.
  if (sealed < crypto::AEAD_TAG_BYTES)
    throw VaultError(doc.layout == VaultLayout::v2 ? ErrorCode::Tampered : ErrorCode::WrongPhrase,
                     doc.layout == VaultLayout::v2 ? TAMPERED : WRONG_PHRASE);
  return {doc.layout, sealed - crypto::AEAD_TAG_BYTES};
}

}  // namespace

// Decodes in place when needed, so a later openVault on this same document skips decoding.
VaultOutline checkVaultWithoutPhrase(VaultDocument& doc) {
  if (!doc.decoded) decodeVaultDocument(doc);
  return outlineOf(doc);
}

VaultOutline checkVaultWithoutPhrase(const Json& vault) {
  VaultDocument doc = readVaultDocument(&vault);
  return checkVaultWithoutPhrase(doc);
}

// Order: phrase present, decode, the caller's hook, key derivation, AAD, then decryption. The hook
// sees the decoded document before the costly derivation and may throw to stop it. V1 failures
// report WrongPhrase. V2 reports WrongPhrase when the wrap fails and Tampered when only the
// content fails.
SecretText openVault(VaultDocument doc, std::span<const std::uint8_t> password,
                     const BeforeDerivation& beforeDerivation) {
  requirePhrase(password);
  if (!doc.decoded) decodeVaultDocument(doc);
  if (beforeDerivation) beforeDerivation(doc);
  SecretBytes phraseKey = deriveKey(password, doc.salt, doc.opslimit, doc.memlimit);
  const Bytes aad = buildAAD(doc);
  const Bytes& ciphertext = doc.content.sealed;

  if (doc.layout == VaultLayout::v1) {
    // A ciphertext shorter than a tag is reported after derivation, as a wrong phrase, the same as
    // a failed tag check.
    bool ok = ciphertext.size() >= crypto::AEAD_TAG_BYTES;
    // The opened bytes sit in secret storage, wiped whichever way this returns.
    SecretBytes opened(ok ? ciphertext.size() - crypto::AEAD_TAG_BYTES : 0);
    if (ok) {
      ok = crypto::aeadDecrypt(opened.data(), ciphertext.data(), ciphertext.size(), aad.data(),
                               aad.size(), doc.content.nonce.data(), phraseKey.data());
    }
    // Wiped before either the throw or the return.
    phraseKey.wipe();
    if (!ok) throw VaultError(ErrorCode::WrongPhrase, WRONG_PHRASE);
    return openedText(std::move(opened));
  }

  SecretBytes vaultKey(KEY_BYTES);
  const bool unwrapped =
      crypto::aeadDecrypt(vaultKey.data(), doc.wrap.sealed.data(), doc.wrap.sealed.size(),
                          aad.data(), aad.size(), doc.wrap.nonce.data(), phraseKey.data());
  phraseKey.wipe();
  if (!unwrapped) throw VaultError(ErrorCode::WrongPhrase, WRONG_PHRASE);

  // The wrap opened, so the phrase was right; a short content is therefore reported as tampering.
  if (ciphertext.size() < crypto::AEAD_TAG_BYTES) throw VaultError(ErrorCode::Tampered, TAMPERED);
  SecretBytes opened(ciphertext.size() - crypto::AEAD_TAG_BYTES);
  const bool ok = crypto::aeadDecrypt(opened.data(), ciphertext.data(), ciphertext.size(),
                                      aad.data(), aad.size(), doc.content.nonce.data(),
                                      vaultKey.data());
  vaultKey.wipe();
  if (!ok) throw VaultError(ErrorCode::Tampered, TAMPERED);
  return openedText(std::move(opened));
}

namespace {

// The document as JSON; without its sealed texts (left empty) when `sealed` is false.
Json documentJson(const VaultDocument& doc, bool sealed) {
  const auto section = [sealed](const SealedPart& part, std::string_view sealedName) {
    Json out = Json::object();
    out["algorithm"] = part.algorithm;
    out["nonce"] = part.nonceText;
    // Without sealing, the sealed member is an empty string rather than absent.
    out[std::string(sealedName)] = sealed ? part.sealedText : std::string();
    return out;
  };
  Json out = Json::object();
  // schema is written only when the document holds one.
  if (doc.schema) out["schema"] = *doc.schema;
  out["version"] = doc.version;
  out["created_at"] = doc.createdAt;
  out["mode"] = doc.mode;
  Json kdf = Json::object();
  kdf["algorithm"] = doc.kdfAlgorithm;
  kdf["opslimit"] = doc.opslimit;
  kdf["memlimit"] = doc.memlimit;
  kdf["salt"] = doc.saltText;
  out["kdf"] = std::move(kdf);
  if (doc.layout == VaultLayout::v2) {
    out["wrap"] = section(doc.wrap, "wrapped_key");
    out["content"] = section(doc.content, "ciphertext");
  } else {
    out["aead"] = section(doc.content, "ciphertext");
  }
  return out;
}

}  // namespace

Json vaultJson(const VaultDocument& doc) { return documentJson(doc, true); }

// The bound members are chosen in one place, from the document as JSON; the sealed texts, which no
// AAD binds, are not copied there.
Bytes buildAAD(const VaultDocument& doc) {
  // Goes through JSON so that the typed path and the raw path bind the same members.
  return buildAAD(documentJson(doc, false), doc.layout);
}

// Binds the header, then each sealed section's algorithm and nonce; an absent section is left out.
// V2 binds content and wrap together, so both sealings share one AAD.
Bytes buildAAD(const Json& vault, VaultLayout layout) {
  Json bound = boundHeader(vault);
  const auto bind = [&](std::string_view name) {
    if (const Json* section = member(&vault, name))
      bound[std::string(name)] = boundSection(section, {"algorithm", "nonce"});
  };
  if (layout == VaultLayout::v2) {
    bind("content");
    bind("wrap");
  } else {
    bind("aead");
  }
  return aadOf(bound);
}

// Hex of the SHA-256 of the whole vault's canonical JSON, sealed texts included. Any change to the
// document gives a new id.
std::string computeEnvelopeId(const Json& vault) {
  const std::string text = canonicalJSON(vault);
  std::uint8_t digest[crypto::SHA256_BYTES];
  crypto::sha256(digest, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return hexEncode(digest);
}

// UTC time to the millisecond, in the form YYYY-MM-DDTHH:MM:SS.mmmZ. gmtime_r is the POSIX
// thread-safe conversion.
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
