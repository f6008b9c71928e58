// The engine's entry points for the page script (engine_api.js). Text crosses as UTF-8, values as
// JSON, secrets as bytes in this module's memory; the caller wipes and frees every buffer it hands
// in or gets back. Secrets the engine hands out here (an opened message, a generated phrase) stay
// in their own types, which wipe themselves, until they are copied into the reply. Every reply is
// one allocation: status, length, payload. The page writes values with their infinities as 1e999,
// which the reader reads back as themselves; what comes back (a vault just locked, an open's
// summary) never holds one, so plain JSON serves.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/crypto.h"
#include "orvel/error.h"
#include "orvel/input.h"
#include "orvel/json.h"
#include "orvel/recovery_sheet.h"
#include "orvel/secret.h"
#include "orvel/selftest.h"
#include "orvel/estimate.h"
#include "orvel/estimate_words.h"
#include "orvel/strength.h"
#include "orvel/vault.h"

namespace {

using orvel::Bytes;
using orvel::Json;

// A reply's status: 0, or the failure's error code.
constexpr std::uint32_t STATUS_OK = 0;

void putU32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint8_t* reply(std::uint32_t status, const void* data, std::size_t len) {
  auto* out = static_cast<std::uint8_t*>(std::malloc(8 + len));
  if (out == nullptr) return nullptr;
  putU32(out, status);
  putU32(out + 4, static_cast<std::uint32_t>(len));
  if (len != 0) std::memcpy(out + 8, data, len);
  return out;
}

// A reply whose payload is a tag (four bytes) and then the data.
std::uint8_t* replyTagged(std::uint32_t tag, const void* data, std::size_t len) {
  auto* out = static_cast<std::uint8_t*>(std::malloc(12 + len));
  if (out == nullptr) return nullptr;
  putU32(out, STATUS_OK);
  putU32(out + 4, static_cast<std::uint32_t>(4 + len));
  putU32(out + 8, tag);
  if (len != 0) std::memcpy(out + 12, data, len);
  return out;
}

std::uint8_t* replyText(std::string_view text) {
  return reply(STATUS_OK, text.data(), text.size());
}

std::uint8_t* replyBytes(const Bytes& bytes) {
  return reply(STATUS_OK, bytes.data(), bytes.size());
}

// The open job's reply: the summary's JSON, a NUL (which JSON text never holds), then the message.
// Written straight into the reply, so the message is copied nowhere else on the way out.
std::uint8_t* replyOpened(std::string_view summary, std::string_view message) {
  const std::size_t len = summary.size() + 1 + message.size();
  auto* out = static_cast<std::uint8_t*>(std::malloc(8 + len));
  if (out == nullptr) return nullptr;
  putU32(out, STATUS_OK);
  putU32(out + 4, static_cast<std::uint32_t>(len));
  std::memcpy(out + 8, summary.data(), summary.size());
  out[8 + summary.size()] = 0;
  if (!message.empty()) std::memcpy(out + 9 + summary.size(), message.data(), message.size());
  return out;
}

std::uint8_t* replyError(orvel::ErrorCode code, std::string_view message) {
  return reply(static_cast<std::uint32_t>(code), message.data(), message.size());
}

// The engine's message, exactly, under its code; nothing else crosses to the page.
template <typename Fn>
std::uint8_t* guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const orvel::VaultError& e) {
    return replyError(e.code(), e.message());
  } catch (const std::bad_alloc&) {
    return replyError(orvel::ErrorCode::Internal, "Out of memory");
  } catch (const std::exception&) {
    return replyError(orvel::ErrorCode::Internal, "Internal engine error");
  }
}

// How many UTF-16 code units well-formed UTF-8 takes: one a character, two for a four-byte one.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    units += static_cast<std::size_t>((c & 0xC0) != 0x80) + static_cast<std::size_t>(c >= 0xF0);
  }
  return units;
}

std::string_view textAt(const char* p, std::size_t len) {
  return len ? std::string_view(p, len) : std::string_view{};
}

std::span<const std::uint8_t> bytesAt(const std::uint8_t* p, std::size_t len) {
  return len ? std::span<const std::uint8_t>(p, len) : std::span<const std::uint8_t>{};
}

// What the input cap counts for input text: the size of the file it was decoded from, which the
// page passes as `receivedBytes`, or, when that is negative (typed or pasted text), the text
// itself.
std::optional<std::size_t> receivedArg(double receivedBytes) {
  if (!(receivedBytes >= 0)) return std::nullopt;
  return static_cast<std::size_t>(std::min(receivedBytes, 1e15));
}

// The page names a layout as 2 or 1, and 0 for "by the schema".
std::optional<orvel::VaultLayout> layoutArg(int layout) {
  if (layout == 1) return orvel::VaultLayout::v1;
  if (layout == 2) return orvel::VaultLayout::v2;
  return std::nullopt;
}

Json parseArg(const char* p, std::size_t len) {
  return orvel::parseJson(textAt(p, len));
}

// Lock options arrive as JSON: byte members as hex (null when absent), numbers (0 when absent).
std::optional<Bytes> hexMember(const Json& opts, const char* name) {
  const Json* v = orvel::member(&opts, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string& hex = v->get_ref<const std::string&>();
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

double numberMember(const Json& opts, const char* name) {
  const Json* v = orvel::member(&opts, name);
  return v != nullptr && v->is_number() ? v->get<double>() : 0;
}

std::string stringMember(const Json& opts, const char* name) {
  const Json* v = orvel::member(&opts, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// Every form the lock panel shows, saves or copies, made once from the vault just locked.
Json lockAnswer(const Json& vault, const std::string& downloadFilename) {
  const std::string envelopeId = orvel::computeEnvelopeId(vault);
  Json answer = Json::object();
  answer["pretty"] = orvel::prettyJSON(vault);
  answer["envelopeId"] = envelopeId;
  answer["textForm"] = orvel::vaultTextForm(vault);
  answer["sheet"] = orvel::buildRecoverySheet(vault, downloadFilename, envelopeId);
  answer["downloadFilename"] = downloadFilename;
  return answer;
}

// What the open panel shows beside the message.
Json openSummary(const orvel::VaultDocument& doc) {
  Json summary = Json::object();
  summary["mode"] = doc.mode;
  summary["created_at"] = doc.createdAt;
  summary["schema"] = doc.schema ? Json(*doc.schema) : Json(nullptr);
  summary["version"] = doc.version;
  return summary;
}

}  // namespace

// The most characters any form of a vault that a lock writes can take: the pretty file, the text
// form or the recovery sheet of a share vault of a message at the cap, under the costliest preset
// the page offers. Input longer than this is no vault of this program's making; the page shows
// such input by its size instead of writing it into a text area.
std::size_t largestLockedVaultChars() {
  const auto sealed = [](std::size_t bytes) {
    orvel::SealedPart part;
    part.algorithm = std::string(orvel::AEAD_ALG);
    part.nonce = orvel::Bytes(orvel::NONCE_BYTES, 0xff);
    part.nonceText = orvel::b64urlEncode(part.nonce);
    part.sealed = orvel::Bytes(bytes + orvel::crypto::AEAD_TAG_BYTES, 0xff);
    part.sealedText = orvel::b64urlEncode(part.sealed);
    return part;
  };
  orvel::VaultDocument doc;
  doc.layout = orvel::VaultLayout::v2;
  doc.schema = std::string(orvel::SCHEMA_V2);
  doc.version = std::string(orvel::VERSION);
  doc.createdAt = "2026-12-14T14:10:31.123Z";  // every time stamp has this length
  doc.mode = std::string(orvel::MODE_SHARE);
  doc.kdfAlgorithm = std::string(orvel::KDF_ALG);
  for (const auto& preset : orvel::LOCK_PRESETS) {
    doc.opslimit = std::max(doc.opslimit, preset.opslimit);
    doc.memlimit = std::max(doc.memlimit, preset.memlimit);
  }
  doc.salt = orvel::Bytes(orvel::SALT_BYTES, 0xff);
  doc.saltText = orvel::b64urlEncode(doc.salt);
  doc.wrap = sealed(orvel::KEY_BYTES);
  doc.content = sealed(orvel::MAX_PLAINTEXT_BYTES);
  doc.decoded = true;
  const Json vault = orvel::vaultJson(doc);
  const std::string id(64, '0');  // an envelope ID's length; no hash is needed for a length
  return std::max({orvel::prettyJSON(vault).size(), orvel::vaultTextForm(vault).size(),
                   orvel::buildRecoverySheet(vault, "vault-2026-12-14.vault.json", id).size()});
}

// The open job hears of the key derivation just before it starts (see engine_api.js).
EM_JS(void, reportDerivation, (double opslimit, double memlimit), {
  if (typeof Module.onDerivation === "function") Module.onDerivation(opslimit, memlimit);
});

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_constants() {
  return guarded([] {
    Json c;
    c["SCHEMA_V1"] = orvel::SCHEMA_V1;
    c["SCHEMA_V2"] = orvel::SCHEMA_V2;
    c["VERSION"] = orvel::VERSION;
    c["KDF_ALG"] = orvel::KDF_ALG;
    c["AEAD_ALG"] = orvel::AEAD_ALG;
    c["DEFAULT_OPSLIMIT"] = orvel::DEFAULT_OPSLIMIT;
    c["DEFAULT_MEMLIMIT"] = orvel::DEFAULT_MEMLIMIT;
    c["MIN_OPSLIMIT"] = orvel::MIN_OPSLIMIT;
    c["MAX_OPSLIMIT"] = orvel::MAX_OPSLIMIT;
    c["MIN_MEMLIMIT"] = orvel::MIN_MEMLIMIT;
    c["MAX_MEMLIMIT"] = orvel::MAX_MEMLIMIT;
    c["SALT_BYTES"] = orvel::SALT_BYTES;
    c["NONCE_BYTES"] = orvel::NONCE_BYTES;
    c["KEY_BYTES"] = orvel::KEY_BYTES;
    c["MAX_PLAINTEXT_BYTES"] = orvel::MAX_PLAINTEXT_BYTES;
    c["MAX_CIPHERTEXT_BYTES"] = orvel::MAX_CIPHERTEXT_BYTES;
    c["MAX_VAULT_INPUT_BYTES"] = orvel::MAX_VAULT_INPUT_BYTES;
    c["LARGEST_LOCKED_VAULT_CHARS"] = largestLockedVaultChars();
    c["VAULT_INPUT_TOO_LARGE"] = orvel::vaultInputTooLargeText();
    c["VAULT_TEXT_PREFIX_V1"] = orvel::VAULT_TEXT_PREFIX_V1;
    c["VAULT_TEXT_PREFIX_V2"] = orvel::VAULT_TEXT_PREFIX_V2;
    c["MIN_STRENGTH_SCORE"] = orvel::MIN_STRENGTH_SCORE;
    c["WEAK_PHRASE_TOOLTIP"] = orvel::WEAK_PHRASE_TOOLTIP;
    c["MODE_SELF"] = orvel::MODE_SELF;
    c["MODE_SHARE"] = orvel::MODE_SHARE;
    c["DEFAULT_PRESET_KEY"] = orvel::DEFAULT_PRESET_KEY;
    c["PASSPHRASE_WORDS"] = orvel::PASSPHRASE_WORDS;
    Json codes = Json::object();
    for (orvel::ErrorCode code : orvel::ALL_ERROR_CODES)
      codes[std::to_string(static_cast<unsigned>(code))] = orvel::errorCodeName(code);
    c["ERROR_CODES"] = std::move(codes);
    Json presets = Json::object();
    for (const auto& p : orvel::LOCK_PRESETS) {
      Json preset;
      preset["opslimit"] = p.opslimit;
      preset["memlimit"] = p.memlimit;
      preset["label"] = p.label;
      preset["hint"] = p.hint;
      presets[std::string(p.key)] = std::move(preset);
    }
    c["LOCK_PRESETS"] = std::move(presets);
    return replyText(orvel::prettyJSON(c));
  });
}

// layout 2 or 1. The message and the phrase come as UTF-8 bytes; vaultKeyLen < 0 means absent.
// With `forms` the reply is the lock panel's answer (lockAnswer) instead of the vault.
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_encrypt(int layout, const char* optsJson,
                                                 std::size_t optsLen, const char* plaintext,
                                                 std::size_t plaintextLen,
                                                 const std::uint8_t* password,
                                                 std::size_t passwordLen,
                                                 const std::uint8_t* vaultKey, int vaultKeyLen,
                                                 int forms) {
  return guarded([&] {
    const Json opts = parseArg(optsJson, optsLen);
    const std::string mode = stringMember(opts, "mode");
    orvel::LockOptions o;
    o.layout = layout == 1 ? orvel::VaultLayout::v1 : orvel::VaultLayout::v2;
    o.plaintext = textAt(plaintext, plaintextLen);
    o.password = bytesAt(password, passwordLen);
    o.mode = mode;
    // Only the byte members can fail to read: the salt first, then the nonces.
    o.salt = hexMember(opts, "salt");
    if (layout == 1) {
      o.contentNonce = hexMember(opts, "nonce");
    } else {
      o.wrapNonce = hexMember(opts, "wrapNonce");
      o.contentNonce = hexMember(opts, "contentNonce");
      if (vaultKeyLen >= 0)
        o.vaultKey = orvel::SecretBytes(vaultKey, static_cast<std::size_t>(vaultKeyLen));
    }
    o.opslimit = numberMember(opts, "opslimit");
    o.memlimit = numberMember(opts, "memlimit");
    o.createdAt = stringMember(opts, "createdAt");
    const Json vault = orvel::lockVault(std::move(o));
    if (forms) {
      const std::string downloadFilename = stringMember(opts, "downloadFilename");
      return replyText(orvel::prettyJSON(lockAnswer(vault, downloadFilename)));
    }
    return replyText(orvel::prettyJSON(vault));
  });
}

// layout 0 dispatches on the schema. hasVault 0: the options carry no vault at all.
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_decrypt(int layout, int hasVault, const char* vaultJson,
                                                 std::size_t vaultLen, const std::uint8_t* password,
                                                 std::size_t passwordLen) {
  return guarded([&] {
    std::optional<Json> vault;
    if (hasVault) vault = parseArg(vaultJson, vaultLen);
    const orvel::SecretText text =
        orvel::openVault(orvel::readVaultDocument(vault ? &*vault : nullptr, layoutArg(layout)),
                         bytesAt(password, passwordLen));
    return replyText(text.view());
  });
}

// The open panel's job in one pass: the input read once into a checked document, the derivation
// reported, the vault opened. Replies with replyOpened.
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_open_input(const char* input, std::size_t inputLen,
                                                    double receivedBytes,
                                                    const std::uint8_t* password,
                                                    std::size_t passwordLen) {
  return guarded([&] {
    orvel::VaultDocument doc;
    {
      // The tree goes before the key derivation takes its memory.
      const Json vault =
          orvel::parseVaultInput(textAt(input, inputLen), receivedArg(receivedBytes));
      doc = orvel::readVaultDocument(&vault);
    }
    const std::string summary = orvel::prettyJSON(openSummary(doc));
    const orvel::SecretText message = orvel::openVault(
        std::move(doc), bytesAt(password, passwordLen), [](const orvel::VaultDocument& checked) {
          reportDerivation(checked.opslimit, checked.memlimit);
        });
    return replyOpened(summary, message.view());
  });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_random_bytes(std::size_t len) {
  return guarded([&] {
    Bytes out(len);
    orvel::crypto::randomBytes(out.data(), out.size());
    return replyBytes(out);
  });
}

// The page reads the vault document itself, with JSON.parse, once the engine has found it and
// judged it by its own reader's rules: so the engine keeps no tree of a large input and sends none
// back. The reply: 0 and the UTF-16 offsets [begin, end) of the JSON text in the page's own string
// (raw JSON, a recovery sheet), or 1 and the JSON text a text form decodes to.
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_check_vault_input(const char* text, std::size_t len,
                                                           double receivedBytes) {
  return guarded([&] {
    const std::string_view input = textAt(text, len);
    const orvel::VaultInputJson found = orvel::checkVaultInput(input, receivedArg(receivedBytes));
    if (found.form == orvel::VaultInputForm::textForm)
      return replyTagged(1, found.decoded.data() + found.begin, found.end - found.begin);
    const std::size_t begin = utf16Length(input.substr(0, found.begin));
    const std::size_t end = begin + utf16Length(input.substr(found.begin, found.end - found.begin));
    std::uint8_t span[8];
    putU32(span, static_cast<std::uint32_t>(begin));
    putU32(span + 4, static_cast<std::uint32_t>(end));
    return replyTagged(0, span, sizeof span);
  });
}

// Every check opening makes without the phrase, on input as it was loaded: a file that is no
// vault is refused as it arrives, with the engine's words, as the tool refuses it. Replies empty.
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_check_input_without_phrase(const char* text,
                                                                    std::size_t len,
                                                                    double receivedBytes) {
  return guarded([&] {
    orvel::checkVaultWithoutPhrase(
        orvel::parseVaultInput(textAt(text, len), receivedArg(receivedBytes)));
    return replyText("");
  });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_vault_text_form(const char* json, std::size_t len) {
  return guarded([&] { return replyText(orvel::vaultTextForm(parseArg(json, len))); });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_canonical_json(const char* json, std::size_t len) {
  return guarded([&] { return replyText(orvel::canonicalJSON(parseArg(json, len))); });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_pretty_json(const char* json, std::size_t len) {
  return guarded([&] { return replyText(orvel::prettyJSON(parseArg(json, len))); });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_envelope_id(const char* json, std::size_t len) {
  return guarded([&] { return replyText(orvel::computeEnvelopeId(parseArg(json, len))); });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_build_aad(int layout, const char* json, std::size_t len) {
  return guarded([&] {
    const Json vault = parseArg(json, len);
    return replyBytes(
        orvel::buildAAD(vault, layout == 1 ? orvel::VaultLayout::v1 : orvel::VaultLayout::v2));
  });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_b64url_encode(const std::uint8_t* bytes, std::size_t len) {
  return guarded([&] { return replyText(orvel::b64urlEncode(bytesAt(bytes, len))); });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_b64url_decode(const char* text, std::size_t len) {
  return guarded([&] { return replyBytes(orvel::b64urlDecode(textAt(text, len))); });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_from_utf8(const std::uint8_t* bytes, std::size_t len) {
  return guarded([&] { return replyText(orvel::fromUtf8(bytesAt(bytes, len))); });
}

// args: [vault, downloadFilename, envelopeId]
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_recovery_sheet(const char* json, std::size_t len) {
  return guarded([&] {
    const Json args = parseArg(json, len);
    const auto text = [&](std::size_t i) {
      return args.is_array() && args.size() > i && args[i].is_string() ? args[i].get<std::string>()
                                                                       : std::string();
    };
    const Json vault = args.is_array() && !args.empty() ? args[0] : Json();
    return replyText(orvel::buildRecoverySheet(vault, text(1), text(2)));
  });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_password_strength(const char* phrase, std::size_t len) {
  return guarded([&] {
    const orvel::StrengthResult r = orvel::passwordStrength(textAt(phrase, len));
    Json out;
    out["score"] = r.score;
    out["label"] = r.label;
    out["hint"] = r.hint;
    return replyText(orvel::prettyJSON(out));
  });
}

// The lock panel's gate: the score, whether it may lock, and the window's refusal.
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_strength_gate(const char* phrase, std::size_t len) {
  return guarded([&] {
    const orvel::StrengthGate gate =
        orvel::strengthGate(textAt(phrase, len), orvel::GateAudience::page);
    Json out;
    out["score"] = gate.strength.score;
    out["label"] = gate.strength.label;
    out["hint"] = gate.strength.hint;
    out["passes"] = gate.passes;
    out["refusal"] = gate.refusal;
    return replyText(orvel::prettyJSON(out));
  });
}

// The guess estimate: {guessesLog10, weakness}, weakness null where nothing stands out.
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_phrase_estimate(const char* phrase, std::size_t len) {
  return guarded([&] {
    const orvel::PhraseEstimate estimate = orvel::phraseEstimate(textAt(phrase, len));
    Json out;
    out["guessesLog10"] = estimate.guessesLog10;
    out["weakness"] = estimate.weakness ? Json(std::string(orvel::weaknessName(*estimate.weakness)))
                                        : Json(nullptr);
    return replyText(orvel::prettyJSON(out));
  });
}

// The estimate in the words the lock panel shows: {guessable, line, question}.
EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_phrase_estimate_words(const char* phrase,
                                                               std::size_t len) {
  return guarded([&] {
    const orvel::EstimateWords words =
        orvel::estimateWords(orvel::phraseEstimate(textAt(phrase, len)));
    Json out;
    out["guessable"] = words.guessable;
    out["line"] = words.line;
    out["question"] = words.question;
    return replyText(orvel::prettyJSON(out));
  });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_generate_passphrase() {
  return guarded([] {
    const orvel::SecretText phrase = orvel::generatePassphrase();
    return replyText(phrase.view());
  });
}

EMSCRIPTEN_KEEPALIVE std::uint8_t* orvel_run_self_test() {
  return guarded([] {
    orvel::runSelfTest();
    return replyText({});
  });
}

}  // extern "C"
