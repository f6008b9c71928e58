// Writes the vector set of testdata/vectors/ from fixed inputs: known-answer locks (fixed salt,
// nonces, vault key and time), the inputs derived from them, and the stored vaults that earlier
// builds and other writers made. Every expected outcome below is written by hand; the engine must
// agree with each one before its file is written, or the run fails.
//
//   orvel-make-vectors OUT_DIR TESTDATA_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/crypto.h"
#include "orvel/error.h"
#include "orvel/input.h"
#include "orvel/json.h"
#include "orvel/recovery_sheet.h"
#include "orvel/vault.h"
#include "vector_file.h"

namespace orvel::vectors {
namespace {

namespace fs = std::filesystem;

// The canonical JSON of a string is its quoted, escaped form, so a value holding line breaks or
// quotes stays on one header line and can be read back as JSON.
std::string jsonString(std::string_view text) {
  return canonicalJSON(Json(std::string(text)));
}

// Counts up from `first`, wrapping through the byte cast. For example, run(0x10, 24) gives 0x10
// through 0x27, and run(0xF0, 16) ends at exactly 0xFF.
Bytes run(std::uint8_t first, std::size_t count) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Throws unless `from` occurs exactly once, so an edit to a pretty form can neither miss its
// target nor change two places. The second search starts one byte later, so overlapping repeats
// also count.
std::string replaceOnce(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos)
    throw std::runtime_error("not exactly one " + std::string(from));
  return text.replace(at, from.size(), to);
}

// A message as its header lines: whole, or a piece and a count when it is long.
struct Message {
  std::string piece;
  std::size_t count = 1;
  std::string text() const { return repeat(piece, count); }
  // A count of 1 writes a single "message" line; otherwise the piece and the count get lines of
  // their own.
  void describe(VectorFile& file) const {
    if (count == 1) {
      file.header.emplace_back("message", jsonString(piece));
    } else {
      file.header.emplace_back("message_repeat", jsonString(piece));
      file.header.emplace_back("message_count", std::to_string(count));
    }
  }
};

// The inputs of one known-answer lock.
struct Lock {
  // Layout 1 uses only `salt` and `nonce`. Layout 2 uses the salt, both nonces and vaultKey.
  int layout = 2;
  Message message;
  std::string phrase;
  std::string mode = "self";
  Bytes salt, wrapNonce, contentNonce, vaultKey, nonce;
  // The defaults are the smallest parameters, opslimit 1 and MIN_MEMLIMIT, which keep each key
  // derivation short.
  double opslimit = 1;
  double memlimit = MIN_MEMLIMIT;
  std::string createdAt;

  // Every random input is given, so the same Lock always gives the same vault bytes.
  Json lock() const {
    const std::string text = message.text();
    if (layout == 1) {
      // The V1 options set no wrap nonce and no vault key; the single `nonce` goes in as the
      // content nonce.
      LockOptions o;
      o.layout = VaultLayout::v1;
      o.plaintext = text;
      o.password = asBytes(phrase);
      o.mode = mode;
      o.salt = salt;
      o.contentNonce = nonce;
      o.opslimit = opslimit;
      o.memlimit = memlimit;
      o.createdAt = createdAt;
      return lockVault(std::move(o));
    }
    LockOptions o;
    o.plaintext = text;
    o.password = asBytes(phrase);
    o.mode = mode;
    o.salt = salt;
    o.wrapNonce = wrapNonce;
    o.contentNonce = contentNonce;
    // The vault key is copied into SecretBytes, the type that LockOptions holds it in.
    o.vaultKey = SecretBytes(vaultKey.data(), vaultKey.size());
    o.opslimit = opslimit;
    o.memlimit = memlimit;
    o.createdAt = createdAt;
    return lockVault(std::move(o));
  }

  // The header lines come in a fixed order, from layout to memlimit. V1 gets one nonce line, V2
  // two nonces and the vault key. The limits use the engine's own number format.
  void describe(VectorFile& file) const {
    file.header.emplace_back("layout", std::to_string(layout));
    file.header.emplace_back("phrase", jsonString(phrase));
    message.describe(file);
    file.header.emplace_back("mode", jsonString(mode));
    file.header.emplace_back("created_at", jsonString(createdAt));
    file.header.emplace_back("salt", hexEncode(salt));
    if (layout == 1) {
      file.header.emplace_back("nonce", hexEncode(nonce));
    } else {
      file.header.emplace_back("wrap_nonce", hexEncode(wrapNonce));
      file.header.emplace_back("content_nonce", hexEncode(contentNonce));
      file.header.emplace_back("vault_key", hexEncode(vaultKey));
    }
    file.header.emplace_back("opslimit", formatNumber(opslimit));
    file.header.emplace_back("memlimit", formatNumber(memlimit));
  }
};

// The counting-byte salt, nonces and key make the inputs readable in hex. The message has
// non-ASCII text, a line break and two trailing spaces, so opening must return it exactly.
Lock baseV2() {
  Lock l;
  l.message = {
      "Orvel vector vault: \xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x9C\x93\n  kept to the "
      "last space  "};
  l.phrase = "violet-harbor-lantern-7";
  l.salt = run(0x00, 16);
  l.wrapNonce = run(0x10, 24);
  l.contentNonce = run(0x30, 24);
  l.vaultKey = run(0x60, 32);
  l.createdAt = "2026-12-16T12:00:00.000Z";
  return l;
}

// A V1 lock in mode share, with its own salt and a single nonce.
Lock baseV1() {
  Lock l;
  l.layout = 1;
  l.message = {"legacy layout \xE2\x80\x94 still opens"};
  l.phrase = "legacy-vault-phrase";
  l.mode = "share";
  l.salt = run(0xF0, 16);
  l.nonce = run(0xA0, 24);
  l.createdAt = "2025-11-30T23:59:59.999Z";
  return l;
}

// Each public method builds a VectorFile, checks the engine's outcome against the expectation
// given to it, and only then saves NAME.txt in out_. A mismatch throws through fail(), which stops
// the run before that file exists.
class Writer {
 public:
  explicit Writer(fs::path out) : out_(std::move(out)) {}

  // A known-answer lock: the body is the vault's pretty form, which must also open.
  void lock(const std::string& name, const std::string& comment, const Lock& l) {
    VectorFile file = start("lock", comment);
    l.describe(file);
    const Json vault = l.lock();
    file.body = prettyJSON(vault);
    file.header.emplace_back("expect", "vault");
    // The header's first line is "lock", so expectOpens adds no second copy of the message that
    // describe() already wrote.
    expectOpens(file, name, file.body, l.phrase, l.message);
    save(name, file);
  }

  // The lock must fail with exactly `error`. A lock that succeeds yields "(no error)", which
  // matches no expected message, so it fails too.
  void lockRefused(const std::string& name, const std::string& comment, const Lock& l,
                   const std::string& error) {
    VectorFile file = start("lock", comment);
    l.describe(file);
    const std::string got = errorOf([&] { l.lock(); });
    if (got != error) fail(name, "lock gives " + got);
    file.header.emplace_back("expect", "error");
    file.header.emplace_back("error", jsonString(error));
    save(name, file);
  }

  // An open vector records the phrase and expects the message; expectOpens adds the message lines
  // and the opened members.
  void opens(const std::string& name, const std::string& comment, const std::string& body,
             const std::string& phrase, const Message& message) {
    VectorFile file = start("open", comment);
    file.header.emplace_back("phrase", jsonString(phrase));
    file.header.emplace_back("expect", "message");
    file.body = body;
    expectOpens(file, name, body, phrase, message);
    save(name, file);
  }

  // `error` absent: the JSON reader's or the UTF-8 decoder's own message, which is the
  // implementation's to word. `code` absent: the file leaves the kind of failure unsaid.
  void refused(const std::string& name, const std::string& comment, const std::string& body,
               const std::string& phrase, const std::optional<std::string>& error,
               const std::optional<std::string>& code = std::nullopt) {
    // The checks run only after the header is built, but save() is reached only if they all pass.
    VectorFile file = start("open", comment);
    file.header.emplace_back("phrase", jsonString(phrase));
    file.header.emplace_back("expect", "error");
    if (error) file.header.emplace_back("error", jsonString(*error));
    if (code) file.header.emplace_back("code", *code);
    file.body = body;
    std::string gotCode;
    const std::string got = errorOf([&] { openBody(body, phrase); }, &gotCode);
    // "(no error)" always fails. A missing `error` accepts any failure message, and a missing
    // `code` leaves the kind unchecked.
    if (got == "(no error)" || (error && got != *error)) fail(name, "opening gives " + got);
    if (code && gotCode != *code) fail(name, "opening fails as " + gotCode);
    save(name, file);
  }

  int written() const { return written_; }

 private:
  // Only VaultError is caught. Any other exception passes through to main() and ends the run.
  // `code` receives the failure's name form, the one the vectors store.
  static std::string errorOf(const std::function<void()>& call, std::string* code = nullptr) {
    try {
      call();
    } catch (const VaultError& e) {
      if (code) *code = errorCodeName(e.code());
      return e.message();
    }
    return "(no error)";
  }

  // parseVaultInput takes any accepted input form, such as a file, a recovery sheet or the text
  // form, and opening returns the plaintext, which is copied out as a std::string.
  static std::string openBody(const std::string& body, const std::string& phrase) {
    const Json vault = parseVaultInput(body);
    return std::string(openVault(readVaultDocument(&vault), asBytes(phrase)).view());
  }

  [[noreturn]] static void fail(const std::string& name, const std::string& why) {
    throw std::runtime_error(name + ": " + why);
  }

  // The kind is always the first header line, which expectOpens reads through front(). An empty
  // comment leaves its line out.
  VectorFile start(const std::string& kind, const std::string& comment) {
    VectorFile file;
    file.header.emplace_back("kind", kind);
    if (!comment.empty()) file.header.emplace_back("comment", comment);
    return file;
  }

  // The message and the members shown with it, as the engine reads them from the body.
  void expectOpens(VectorFile& file, const std::string& name, const std::string& body,
                   const std::string& phrase, const Message& message) {
    std::string opened;
    // Opening goes through the same reading path as the refused vectors, so a body that fails here
    // would fail for a reader too.
    const std::string error = errorOf([&] { opened = openBody(body, phrase); });
    if (error != "(no error)") fail(name, "does not open: " + error);
    if (opened != message.text()) fail(name, "opens to another message");
    // The body is parsed again to record the members as the reader sees them, for example a
    // respelled number in its canonical form.
    const Json vault = parseVaultInput(body);
    if (file.header.front().second != "lock") message.describe(file);
    for (const char* shown : {"mode", "schema", "version", "created_at"}) {
      const std::string key = std::string("opened_") + shown;
      file.header.emplace_back(key, canonicalJSON(vault.at(shown)));
    }
    // The envelope identifier is computed from the parsed body, so bodies that differ only in form
    // still record their own identifier.
    file.header.emplace_back("envelope_id", computeEnvelopeId(vault));
  }

  void save(const std::string& name, const VectorFile& file) {
    // Binary mode writes the text exactly, with no line-end conversion. The stream is checked
    // after writing, so a failed write stops the run.
    std::ofstream out(out_ / (name + ".txt"), std::ios::binary);
    out << file.write();
    if (!out) fail(name, "cannot write");
    // Counted only after a successful write, which is what main() reports.
    ++written_;
  }

  fs::path out_;
  int written_ = 0;
};

// Reads the whole file in binary mode, so a stored vault's bytes, line ends included, reach the
// vectors exactly.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pretty form of `vault` after `edit`.
std::string edited(const Json& vault, const std::function<void(Json&)>& edit) {
  // The edit works on a copy, so V1, V2 and the stored vaults stay unchanged for the vectors after
  // it.
  Json copy = vault;
  edit(copy);
  return prettyJSON(copy);
}

// A fresh content seal of `bytes` under the known V2 base's vault key and content nonce.
std::string resealed(const Json& vault, std::string_view bytes) {
  // The base V2 lock's vault key and content nonce are used, the ones V2's wrapped key holds.
  // Opening with V2's phrase therefore unwraps the right key and checks this seal against the
  // vault's own AAD.
  const Lock base = baseV2();
  const Bytes aad = buildAAD(vault, VaultLayout::v2);
  // The sealed form is the input plus the AEAD tag, so it can carry text that lockVault would
  // refuse, such as bytes that are not UTF-8.
  Bytes sealed(bytes.size() + crypto::AEAD_TAG_BYTES);
  crypto::aeadEncrypt(sealed.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      bytes.size(), aad.data(), aad.size(), base.contentNonce.data(),
                      base.vaultKey.data());
  Json copy = vault;
  copy["content"]["ciphertext"] = b64urlEncode(sealed);
  return prettyJSON(copy);
}

// Flips the lowest bit of the first decoded byte and encodes again. The input must decode to at
// least one byte.
std::string flipFirstBit(const std::string& b64) {
  Bytes bytes = b64urlDecode(b64);
  bytes[0] ^= 1;
  return b64urlEncode(bytes);
}

void writeAll(Writer& w, const fs::path& testdata) {
  // Both base vaults are locked once, and every edited vector below starts from these JSON values
  // or their pretty forms.
  const Lock v2 = baseV2();
  const Lock v1 = baseV1();
  const std::string P2 = v2.phrase;
  const std::string P1 = v1.phrase;
  const Json V2 = v2.lock();
  const Json V1 = v1.lock();
  const std::string file2 = prettyJSON(V2);
  const std::string file1 = prettyJSON(V1);
  // Edits V2, writes it in pretty form, and expects opening with V2's phrase to fail with `error`.
  const auto refusedV2 = [&](const std::string& name, const std::string& comment,
                             const std::function<void(Json&)>& edit, const std::string& error) {
    w.refused(name, comment, edited(V2, edit), P2, error);
  };
  // Three messages are shared by many vectors. WRONG covers both a wrong phrase and any change the
  // wrap layer detects; TAMPERED covers only the content layer.
  const std::string NOT_AN_OBJECT = "Vault malformed: not an object";
  const std::string WRONG = "Could not decrypt: wrong phrase or tampered vault";
  const std::string TAMPERED = "Could not decrypt: vault content was tampered with";

  // Known-answer locks.
  w.lock("lock-v2", "V2 at the smallest key-derivation parameters", v2);
  w.lock("lock-v1", "the legacy V1 layout, which only the self-test still writes", v1);
  {
    // The strong preset gets a salt of its own, and the defaults must still sit within the
    // accepted bounds.
    Lock strong = v2;
    strong.message = {"shared at the default (strong) lock preset"};
    strong.mode = "share";
    strong.opslimit = DEFAULT_OPSLIMIT;
    strong.memlimit = DEFAULT_MEMLIMIT;
    strong.salt = run(0x80, 16);
    w.lock("lock-v2-strong-share", "the strong preset and mode share", strong);
    Lock ops = v2;
    ops.message = {"opslimit at its upper bound"};
    ops.opslimit = MAX_OPSLIMIT;
    w.lock("lock-v2-opslimit-10", "the largest accepted opslimit", ops);
    Lock mem = v2;
    mem.message = {"memlimit at its upper bound"};
    mem.memlimit = MAX_MEMLIMIT;
    w.lock("lock-v2-memlimit-256mib", "the largest accepted memlimit", mem);
    Lock largest = v2;
    // "Orvel!! " is 8 bytes, and MAX_PLAINTEXT_BYTES / 8 copies make exactly the 262144-byte
    // limit.
    largest.message = {"Orvel!! ", MAX_PLAINTEXT_BYTES / 8};
    w.lock("lock-v2-largest-message", "a message of exactly 262144 UTF-8 bytes", largest);
    Lock over = v2;
    // Each piece is 2 bytes, so 131073 pieces make 262146 bytes, two over the limit.
    over.message = {"\xC3\xA9", MAX_PLAINTEXT_BYTES / 2 + 1};
    w.lockRefused("lock-v2-message-too-large", "131073 two-byte characters are 262146 bytes", over,
                  "Message too large (max 256 KiB)");
    Lock opsHigh = v2;
    // When locking, the range messages are shorter than the "KDF … out of range" ones that opening
    // gives.
    opsHigh.opslimit = MAX_OPSLIMIT + 1;
    w.lockRefused("lock-v2-opslimit-11", "one pass above the upper bound", opsHigh,
                  "opslimit out of range");
    Lock memLow = v2;
    memLow.memlimit = MIN_MEMLIMIT - 1;
    w.lockRefused("lock-v2-memlimit-below", "one byte below the lower bound", memLow,
                  "memlimit out of range");
  }

  // Stored vaults: written by earlier builds and by another writer of the format.
  w.opens("stored-kat-v2", "a V2 vault file written by an earlier build",
          readFile(testdata / "kat_v2.vault.json"), "correct-horse-battery-staple-42",
          {"Orvel known-answer vault: \xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x9C\x93\n  "
           "second line, kept exactly  "});
  w.opens("stored-kat-v1", "a V1 vault file written by an earlier build",
          readFile(testdata / "kat_v1.vault.json"), "legacy-vault-phrase",
          {"legacy layout \xE2\x80\x94 still opens"});
  // A vault file from another writer whose created_at ends in an escaped unpaired surrogate.
  const std::string loneFile = readFile(testdata / "lone_surrogate.vault.json");
  const Json lone = parseJson(loneFile);
  const std::string P3 = "amber-lantern-violet-harbor";
  const Message loneMessage{"kept under an odd time stamp"};
  w.opens("lone-surrogate-file",
          "created_at ends in an escaped unpaired surrogate, written by another writer", loneFile,
          P3, loneMessage);
  {
    // The same inputs locked again must give the stored file's bytes. The file carries a final
    // line feed that the pretty form lacks, hence the added "\n".
    Lock again;
    again.message = loneMessage;
    again.phrase = P3;
    again.salt = Bytes(16, 0x07);
    again.wrapNonce = Bytes(24, 0x08);
    again.contentNonce = Bytes(24, 0x09);
    again.vaultKey = Bytes(32, 0x0A);
    again.memlimit = 33554432;
    // The last three bytes encode the surrogate itself, which plain UTF-8 does not allow, and the
    // pretty form must write it back as an escape.
    again.createdAt = "2026-12-16T10:00:00.000Z \xED\xA0\x80";  // ends in U+D800, unpaired
    if (prettyJSON(again.lock()) + "\n" != loneFile)
      throw std::runtime_error("the other writer's vault differs");
    w.lock("lock-v2-lone-surrogate", "the other writer's vault, locked again to the same bytes",
           again);
  }
  // The surrogate has to survive both the text form and the recovery sheet.
  w.opens("lone-surrogate-text-form", "the text form keeps the surrogate as an escape",
          vaultTextForm(lone), P3, loneMessage);
  w.opens("lone-surrogate-sheet", "the pretty form between the markers keeps the escape",
          buildRecoverySheet(lone, "vault-2026-12-16.vault.json", computeEnvelopeId(lone)), P3,
          loneMessage);

  // Input forms.
  const std::string sheet2 =
      buildRecoverySheet(V2, "vault-2026-12-16.vault.json", computeEnvelopeId(V2));
  w.opens("form-sheet-v2", "a whole recovery sheet", sheet2, P2, v2.message);
  w.opens("form-sheet-v1", "a whole V1 recovery sheet",
          buildRecoverySheet(V1, "vault-2025-11-30.vault.json", computeEnvelopeId(V1)), P1,
          v1.message);
  {
    std::string crlf;
    // Each line feed becomes CR LF, as a sheet saved again on another system would have.
    for (char c : sheet2) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    w.opens("form-sheet-crlf", "a recovery sheet saved again with CR LF line ends", crlf, P2,
            v2.message);
  }
  w.opens("form-sheet-surrounded", "text before and after the sheet is ignored",
          "Forwarded message:\n\n" + sheet2 + "\n-- \nsent from a phone\n", P2, v2.message);
  // A text-form prefix and junk come before the sheet, and the sheet's two markers must still take
  // precedence.
  w.opens("form-sheet-over-text-prefix", "both markers win over a text-form prefix at the start",
          std::string(VAULT_TEXT_PREFIX_V2) + "!!\n" + sheet2, P2, v2.message);
  w.opens("form-text-v2", "the one-line text form", vaultTextForm(V2), P2, v2.message);
  w.opens("form-text-v1", "the text form of a V1 vault", vaultTextForm(V1), P1, v1.message);
  // A V2 vault behind the V1 prefix still opens as V2, because the prefix only marks the form.
  w.opens(
      "form-text-v1-prefix-v2-vault", "the prefix only marks the form; the schema inside decides",
      replaceOnce(vaultTextForm(V2), VAULT_TEXT_PREFIX_V2, VAULT_TEXT_PREFIX_V1), P2, v2.message);
  w.opens("form-text-white-space-around", "white space around the text form is trimmed",
          " \t\n" + vaultTextForm(V2) + "\r\n\n", P2, v2.message);
  // A leading byte-order mark and one line indented with a tab instead of two spaces.
  w.opens("form-file-bom-tabs", "a vault file with a byte-order mark, indented with tabs",
          "\xEF\xBB\xBF" + replaceOnce(file2, "{\n  \"schema\"", "{\n\t\"schema\""), P2,
          v2.message);
  {
    // The number and string edits keep the same values: 1.0e0 is 1, 8.388608E6 is 8388608, and the
    // escaped mode still reads as "self". The schema member then appears twice with the same
    // value.
    std::string respelled = replaceOnce(file2, "\"opslimit\": 1,", "\"opslimit\": 1.0e0,");
    respelled = replaceOnce(respelled, "\"memlimit\": 8388608,", "\"memlimit\": 8.388608E6,");
    respelled = replaceOnce(respelled, "\"mode\": \"self\"", "\"mode\": \"\\u0073el\\u0066\"");
    respelled =
        replaceOnce(respelled, "\"schema\": \"ZEL-KOVA-TR-VAULT-V2\"",
                    "\"schema\": \"ZEL-KOVA-TR-VAULT-V2\", \"schema\": \"ZEL-KOVA-TR-VAULT-V2\"");
    w.opens("form-file-respelled",
            "other number spellings, escaped letters and a repeated member: the same values",
            respelled, P2, v2.message);
  }
  {
    // The body is written in canonical form, so its member order differs from the pretty file's.
    Json reordered = Json::object();
    for (const char* name : {"content", "wrap", "kdf", "mode", "created_at", "version", "schema"})
      reordered[name] = V2.at(name);
    // Unknown members sit at the top level and inside kdf, plus an aead section that the V2 layout
    // does not read.
    reordered["note"] = "members nobody reads";
    reordered["kdf"]["comment"] = 1;
    reordered["aead"] = {{"algorithm", "none"}};
    w.opens("form-file-reordered-extra",
            "member order, unknown members and a stray aead change nothing",
            canonicalJSON(reordered), P2, v2.message);
  }
  w.refused("form-empty", "only white space", " \n\t\r\n ", P2, "Paste a vault first");
  // Only the closing brace right before the END marker is removed, so the sheet is found but its
  // vault cannot be parsed.
  w.refused("form-sheet-malformed", "the embedded vault lost its last closing brace",
            replaceOnce(sheet2, "}\n----- END", "\n----- END"), P2,
            "Recovery sheet found but the embedded vault JSON is malformed");
  // With END before BEGIN no sheet is found, and the remaining text is not JSON either.
  w.refused(
      "form-sheet-end-before-begin", "markers out of order are no sheet, and the rest is no JSON",
      std::string(SHEET_END_MARKER) + "\n" + file2 + "\n" + std::string(SHEET_BEGIN_MARKER), P2,
      "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.");
  {
    // A space at index 40 falls inside the payload, which must be one unbroken run.
    std::string broken = vaultTextForm(V2);
    broken.insert(40, " ");
    w.refused("form-text-space-inside", "white space inside the payload", broken, P2,
              "Vault text format is invalid");
  }
  // The prefix in lower case is not recognised, so the input counts as none of the forms.
  w.refused("form-text-lower-case-prefix", "the prefix is matched exactly",
            "zel-vault-v2." + vaultTextForm(V2).substr(VAULT_TEXT_PREFIX_V2.size()), P2,
            "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.");
  // These three expect the reader's or decoder's own message, so no `error` is given.
  w.refused("form-text-prefix-alone", "an empty payload is zero bytes, which is no JSON",
            std::string(VAULT_TEXT_PREFIX_V2), P2, std::nullopt);
  w.refused("form-text-not-utf8", "a payload whose bytes are not UTF-8",
            std::string(VAULT_TEXT_PREFIX_V2) + b64urlEncode(asBytes("{\"a\":\"\xFF\"}")), P2,
            std::nullopt);
  w.refused("form-text-not-json", "a payload that is UTF-8 but no JSON",
            std::string(VAULT_TEXT_PREFIX_V2) + b64urlEncode(asBytes("{schema}")), P2,
            std::nullopt);
  w.refused("form-garbage", "none of the three forms", "this is not a vault", P2,
            "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file.");

  // Opening: the document, in the order of the checks.
  for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
           {"null", "null"}, {"number", "42"}, {"string", "\"vault\""}, {"true", "true"}}) {
    w.refused("open-not-an-object-" + name, "a JSON value that is neither an object nor an array",
              body, P2, NOT_AN_OBJECT);
  }
  const std::string EXPECTED = " (expected ZEL-KOVA-TR-VAULT-V2 or ZEL-KOVA-TR-VAULT-V1)";
  // An array passes the object check but has no schema, so the schema shows as "undefined".
  w.refused("open-schema-array", "an array has no schema", "[1,2]", P2,
            "Unsupported vault schema: \"undefined\"" + EXPECTED);
  refusedV2(
      "open-schema-number", "a number renders as canonical JSON writes it",
      [](Json& v) { v["schema"] = 2; }, "Unsupported vault schema: \"2\"" + EXPECTED);
  refusedV2(
      "open-schema-v3", "a schema from a later format",
      [](Json& v) { v["schema"] = "ZEL-KOVA-TR-VAULT-V3"; },
      "Unsupported vault schema: \"ZEL-KOVA-TR-VAULT-V3\"" + EXPECTED);
  // The edit is made to the text, because the body must carry the literal -1e400, which overflows
  // a double to minus infinity.
  w.refused("open-schema-minus-infinity",
            "-1e400 is too large for a double and renders as -Infinity",
            replaceOnce(file2, "\"schema\": \"ZEL-KOVA-TR-VAULT-V2\"", "\"schema\": -1e400"), P2,
            "Unsupported vault schema: \"-Infinity\"" + EXPECTED);
  refusedV2(
      "open-version-missing", "", [](Json& v) { v.erase("version"); },
      "Vault malformed: missing version");
  // A version that is not a string counts as missing.
  refusedV2(
      "open-version-number", "", [](Json& v) { v["version"] = 28; },
      "Vault malformed: missing version");
  refusedV2(
      "open-created-at-missing", "", [](Json& v) { v.erase("created_at"); },
      "Vault malformed: missing created_at");
  refusedV2(
      "open-mode-other", "", [](Json& v) { v["mode"] = "both"; },
      "Vault malformed: mode must be \"self\" or \"share\"");
  refusedV2(
      "open-kdf-missing", "", [](Json& v) { v.erase("kdf"); },
      "Vault malformed: missing kdf section");
  // A kdf that is not an object counts as a missing section.
  refusedV2(
      "open-kdf-string", "", [](Json& v) { v["kdf"] = "argon2id"; },
      "Vault malformed: missing kdf section");
  refusedV2(
      "open-kdf-algorithm-other", "", [](Json& v) { v["kdf"]["algorithm"] = "scrypt"; },
      "Unsupported KDF algorithm: scrypt");
  refusedV2(
      "open-kdf-algorithm-missing", "", [](Json& v) { v["kdf"].erase("algorithm"); },
      "Unsupported KDF algorithm: undefined");
  // The rendering follows the expected message: elements are joined with commas, null becomes
  // empty, and nested arrays are flattened.
  refusedV2(
      "open-kdf-algorithm-array", "an array renders its elements, null as nothing",
      [](Json& v) {
        v["kdf"]["algorithm"] = Json::array({"a", nullptr, 1.5, Json::array({2, 3})});
      },
      "Unsupported KDF algorithm: a,,1.5,2,3");
  refusedV2(
      "open-kdf-algorithm-object", "", [](Json& v) { v["kdf"]["algorithm"] = Json::object(); },
      "Unsupported KDF algorithm: [object Object]");
  // Here too only a text edit can carry 1e400; as JSON it would be written back as null.
  w.refused("open-kdf-algorithm-infinity",
            "1e400 is too large for a double: Infinity here, null in canonical JSON",
            replaceOnce(file2, "\"algorithm\": \"argon2id\"", "\"algorithm\": 1e400"), P2,
            "Unsupported KDF algorithm: Infinity");
  // The expected message is split after the hex escape because "\xBD2" would otherwise be read as
  // one escape that includes the '2'.
  w.refused("open-kdf-algorithm-lone-surrogate", "an unpaired surrogate is shown as U+FFFD",
            replaceOnce(file2, "\"algorithm\": \"argon2id\"", "\"algorithm\": \"argon\\udc002id\""),
            P2,
            "Unsupported KDF algorithm: argon\xEF\xBF\xBD"
            "2id");
  // The bounds 0 and 11, a numeric string and a missing member all give the same range message.
  for (const auto& [name, given] : std::vector<std::pair<std::string, Json>>{
           {"0", 0}, {"11", 11}, {"string", "4"}, {"missing", nullptr}}) {
    const Json value = given;  // a lambda may not capture a structured binding
    refusedV2(
        "open-opslimit-" + name, "",
        [&](Json& v) {
          if (value.is_null())
            v["kdf"].erase("opslimit");
          else
            v["kdf"]["opslimit"] = value;
        },
        "KDF opslimit out of range (1-10)");
  }
  // One byte past each memlimit bound.
  for (const auto& [name, given] : std::vector<std::pair<std::string, double>>{
           {"below", MIN_MEMLIMIT - 1}, {"above", MAX_MEMLIMIT + 1}}) {
    const double value = given;
    refusedV2(
        "open-memlimit-" + name, "", [&](Json& v) { v["kdf"]["memlimit"] = value; },
        "KDF memlimit out of range (8-256 MiB)");
  }
  refusedV2(
      "open-salt-not-string", "", [](Json& v) { v["kdf"]["salt"] = 7; },
      "Vault malformed: kdf.salt must be a string");
  // Four vectors for one section: missing, 0, an empty object, and another algorithm. The inner
  // lambdas capture by reference, which is safe because refusedV2 runs each edit before it
  // returns.
  const auto section = [&](const std::string& which, const std::string& label) {
    refusedV2(
        "open-" + which + "-missing", "", [&](Json& v) { v.erase(which); },
        "Unsupported " + label + " algorithm: undefined");
    refusedV2(
        "open-" + which + "-zero", "a falsy section renders itself", [&](Json& v) { v[which] = 0; },
        "Unsupported " + label + " algorithm: 0");
    refusedV2(
        "open-" + which + "-empty-object", "", [&](Json& v) { v[which] = Json::object(); },
        "Unsupported " + label + " algorithm: undefined");
    refusedV2(
        "open-" + which + "-algorithm-other", "",
        [&](Json& v) { v[which]["algorithm"] = "AES-256-GCM"; },
        "Unsupported " + label + " algorithm: AES-256-GCM");
  };
  // Wrap vectors come before the content vectors, following the order in which opening checks the
  // sections.
  section("wrap", "wrap");
  refusedV2(
      "open-wrap-nonce-missing", "", [](Json& v) { v["wrap"].erase("nonce"); },
      "Vault malformed: missing wrap.nonce");
  refusedV2(
      "open-wrapped-key-missing", "", [](Json& v) { v["wrap"].erase("wrapped_key"); },
      "Vault malformed: missing wrap.wrapped_key");
  section("content", "content");
  refusedV2(
      "open-content-nonce-missing", "", [](Json& v) { v["content"].erase("nonce"); },
      "Vault malformed: missing content.nonce");
  refusedV2(
      "open-ciphertext-missing", "", [](Json& v) { v["content"].erase("ciphertext"); },
      "Vault malformed: missing content.ciphertext");
  // Under the V1 schema the reader looks for an aead section, which a V2 vault does not have.
  refusedV2(
      "open-v2-as-v1", "a V2 vault whose schema says V1 has no aead section",
      [](Json& v) { v["schema"] = SCHEMA_V1; }, "Unsupported AEAD algorithm: undefined");
  // With a valid document, an empty phrase is refused by itself. With a broken document, the
  // document's error wins, so the document is checked first.
  w.refused("open-empty-phrase", "the document is judged before the phrase", file2, "",
            "Type the phrase");
  w.refused("open-empty-phrase-bad-document", "", edited(V2, [](Json& v) { v.erase("version"); }),
            "", "Vault malformed: missing version");

  // Opening: decoding and lengths.
  refusedV2(
      "open-salt-padded", "base64 padding is refused",
      [](Json& v) { v["kdf"]["salt"] = v["kdf"]["salt"].get<std::string>() + "=="; },
      "incomplete input");
  // "AB" is 12 bits, of which 8 make a byte. The leftover 4 bits come from 'B', value 1, so they
  // are not zero.
  refusedV2(
      "open-salt-stray-bits", "the leftover low bits must be zero",
      [](Json& v) { v["kdf"]["salt"] = "AB"; }, "invalid input");
  refusedV2(
      "open-salt-standard-alphabet", "+ and / are not in the URL-safe alphabet",
      [](Json& v) { v["kdf"]["salt"] = "AAAA+AAA"; }, "incomplete input");
  // Five characters leave one in the last group, and 6 bits cannot make a byte.
  refusedV2(
      "open-wrap-nonce-one-char-over", "a group of one character",
      [](Json& v) { v["wrap"]["nonce"] = "AAAAA"; }, "invalid input");
  // The salt "AAAA" decodes to 3 bytes, the wrong length. The ciphertext's space fails decoding,
  // and that error is the one reported.
  refusedV2(
      "open-decoding-before-lengths",
      "a short salt, then an undecodable ciphertext: decoding comes first",
      [](Json& v) {
        v["kdf"]["salt"] = "AAAA";
        v["content"]["ciphertext"] = "AAAA AAAA";
      },
      "incomplete input");
  refusedV2(
      "open-salt-length", "", [](Json& v) { v["kdf"]["salt"] = "AAAA"; },
      "Vault malformed: salt length");
  // Both nonces are 3 bytes here, and the wrap nonce is reported first.
  refusedV2(
      "open-wrap-nonce-length", "checked before the content nonce",
      [](Json& v) {
        v["wrap"]["nonce"] = "AAAA";
        v["content"]["nonce"] = "AAAA";
      },
      "Vault malformed: wrap nonce length");
  refusedV2(
      "open-content-nonce-length", "checked before the wrapped key",
      [](Json& v) {
        v["content"]["nonce"] = "AAAA";
        v["wrap"]["wrapped_key"] = "AAAA";
      },
      "Vault malformed: content nonce length");
  refusedV2(
      "open-wrapped-key-length", "63 characters decode to 47 bytes",
      [](Json& v) {
        // 62 characters plus one give 63, which is 378 bits and decodes to 47 bytes.
        v["wrap"]["wrapped_key"] = v["wrap"]["wrapped_key"].get<std::string>().substr(0, 62) + "A";
      },
      "Vault malformed: wrapped_key length (got 47)");
  refusedV2(
      "open-ciphertext-empty", "", [](Json& v) { v["content"]["ciphertext"] = ""; },
      "Vault malformed: empty ciphertext");
  // MAX_CIPHERTEXT_BYTES + 1 zero bytes, refused for size before any decryption.
  refusedV2(
      "open-ciphertext-too-large", "1048577 bytes, one more than accepted",
      [](Json& v) { v["content"]["ciphertext"] = b64urlEncode(Bytes(MAX_CIPHERTEXT_BYTES + 1)); },
      "Vault too large (max 1024 KiB)");
  // The value is inside 1 to 10, so the range check passes and the key derivation refuses it with
  // its own message.
  refusedV2(
      "open-opslimit-fraction", "in range but not whole: refused by the key derivation",
      [](Json& v) { v["kdf"]["opslimit"] = 2.5; }, "opsLimit must be an unsigned integer");
  refusedV2(
      "open-memlimit-fraction", "", [](Json& v) { v["kdf"]["memlimit"] = 8388608.5; },
      "memLimit must be an unsigned integer");

  // Opening: the two layers.
  w.refused("open-wrong-phrase", "", file2, P2 + "8", WRONG);
  w.refused("open-phrase-trailing-space", "a phrase is used exactly as typed", file2, P2 + " ",
            WRONG);
  // Every member in this list is bound into the wrap layer, so a change to any of them fails
  // exactly like a wrong phrase. The new content nonce is the base nonce's counting bytes started
  // one higher.
  for (const auto& [name, edit] : std::vector<std::pair<std::string, std::function<void(Json&)>>>{
           {"mode", [](Json& v) { v["mode"] = "share"; }},
           {"created-at", [](Json& v) { v["created_at"] = "2026-12-16T12:00:00.001Z"; }},
           {"version", [](Json& v) { v["version"] = "0.28.2"; }},
           {"content-nonce", [](Json& v) { v["content"]["nonce"] = b64urlEncode(run(0x31, 24)); }},
           {"wrapped-key",
            [](Json& v) { v["wrap"]["wrapped_key"] = flipFirstBit(v["wrap"]["wrapped_key"]); }},
       }) {
    refusedV2("open-changed-" + name, "a change the first layer catches, with the right phrase",
              edit, WRONG);
  }
  // The first ciphertext bit flipped: the key unwraps, then the content seal fails.
  const auto flipContent = [](Json& v) {
    v["content"]["ciphertext"] = flipFirstBit(v["content"]["ciphertext"]);
  };
  refusedV2("open-changed-ciphertext", "the content layer alone was changed", flipContent,
            TAMPERED);
  w.refused("open-changed-ciphertext-wrong-phrase", "a wrong phrase fails first",
            edited(V2, flipContent), P2 + "8", WRONG);
  // 15 bytes are one short of the 16-byte tag, so opening treats them as tampered content.
  refusedV2(
      "open-ciphertext-shorter-than-tag", "15 bytes cannot hold the tag",
      [](Json& v) { v["content"]["ciphertext"] = b64urlEncode(Bytes(15)); }, TAMPERED);
  // The sealed bytes end in 0xFF, which is never valid UTF-8.
  w.refused("open-message-not-utf8", "the sealed bytes are not UTF-8", resealed(V2, "ok \xFF"), P2,
            "Decrypted bytes are not valid UTF-8 (vault may be corrupted)");
  // With two leading marks, opening drops one and returns the other.
  w.opens("open-message-bom-dropped", "one leading byte-order mark is dropped",
          resealed(V2, "\xEF\xBB\xBF\xEF\xBB\xBF two marks, one kept"), P2,
          {"\xEF\xBB\xBF two marks, one kept"});
  // (1048576 − 16) / 8 = 131070 pieces make 1048560 bytes, which the tag brings to exactly
  // 1048576.
  w.opens("open-largest-ciphertext", "1048576 bytes of ciphertext, the most accepted",
          resealed(V2, repeat("Orvel!! ", (MAX_CIPHERTEXT_BYTES - crypto::AEAD_TAG_BYTES) / 8)), P2,
          {"Orvel!! ", (MAX_CIPHERTEXT_BYTES - crypto::AEAD_TAG_BYTES) / 8});
  // In V1 the mode is part of what the single layer authenticates, so changing it fails like a
  // wrong phrase.
  w.refused("open-v1-wrong-phrase", "", file1, P1 + "!", WRONG);
  w.refused("open-v1-changed-mode", "", edited(V1, [](Json& v) { v["mode"] = "self"; }), P1, WRONG);
  w.refused("open-v1-aead-missing", "", edited(V1, [](Json& v) { v.erase("aead"); }), P1,
            "Unsupported AEAD algorithm: undefined");
  w.refused("open-v1-aead-nonce-missing", "", edited(V1, [](Json& v) { v["aead"].erase("nonce"); }),
            P1, "Vault malformed: missing aead.nonce");
  w.refused("open-v1-aead-ciphertext-missing", "",
            edited(V1, [](Json& v) { v["aead"].erase("ciphertext"); }), P1,
            "Vault malformed: missing aead.ciphertext");
  w.refused("open-v1-nonce-length", "", edited(V1, [](Json& v) { v["aead"]["nonce"] = "AAAA"; }),
            P1, "Vault malformed: nonce length");
  w.refused("open-v1-ciphertext-empty", "",
            edited(V1, [](Json& v) { v["aead"]["ciphertext"] = ""; }), P1,
            "Vault malformed: empty ciphertext");

  // The stored known-answer vaults, edited: each failure also names its kind, so that callers
  // which branch on it are held to it.
  const Json KAT2 = parseJson(readFile(testdata / "kat_v2.vault.json"));
  const Json KAT1 = parseJson(readFile(testdata / "kat_v1.vault.json"));
  const std::string K2 = "correct-horse-battery-staple-42";
  const std::string K1 = "legacy-vault-phrase";
  // The phrase defaults to the stored vault's own. Both the message and the code name must match.
  const auto katV2 = [&](const std::string& name, const std::string& comment,
                         const std::function<void(Json&)>& edit, const std::string& error,
                         const std::string& code,
                         const std::optional<std::string>& phrase = std::nullopt) {
    w.refused("open-kat-v2-" + name, comment, edited(KAT2, edit), phrase.value_or(K2), error, code);
  };
  const auto katV1 = [&](const std::string& name, const std::string& comment,
                         const std::function<void(Json&)>& edit, const std::string& error,
                         const std::string& code,
                         const std::optional<std::string>& phrase = std::nullopt) {
    w.refused("open-kat-v1-" + name, comment, edited(KAT1, edit), phrase.value_or(K1), error, code);
  };
  const auto unchanged = [](Json&) {};
  // Each builder returns an edit that captures its arguments by value, because the edit outlives
  // the builder call.
  const auto set = [](const char* pointer, Json value) {
    return [=](Json& v) { v[Json::json_pointer(pointer)] = value; };
  };
  const auto flip = [](const char* pointer) {
    return [=](Json& v) {
      const Json::json_pointer at(pointer);
      v[at] = flipFirstBit(v[at].get<std::string>());
    };
  };
  // Erases the pointer's last token from its parent, so a member is removed while its section
  // stays.
  const auto drop = [](const char* pointer) {
    return [=](Json& v) {
      const Json::json_pointer at(pointer);
      v[at.parent_pointer()].erase(at.back());
    };
  };
  // Applies both edits in order; this is used to show which of two faults is reported first.
  const auto both = [](std::function<void(Json&)> a, std::function<void(Json&)> b) {
    return [=](Json& v) {
      a(v);
      b(v);
    };
  };
  // The code names that the refused vectors record.
  const std::string MALFORMED = "malformed", UNSUPPORTED = "unsupported", BAD = "bad-input";
  const std::string SCHEMAS = " (expected ZEL-KOVA-TR-VAULT-V2 or ZEL-KOVA-TR-VAULT-V1)";

  // None of these extras is read, so the stored vault still opens to its message.
  w.opens("open-kat-v2-extra-members", "extra members and a stray aead section change nothing",
          edited(KAT2,
                 [](Json& v) {
                   v["extra"] = "x";
                   v["kdf"]["note"] = 1;
                   v["wrap"]["x"] = Json::array({1});
                   v["content"]["y"] = Json::object();
                   v["aead"] = {{"algorithm", "nope"}};
                 }),
          K2,
          {"Orvel known-answer vault: \xC3\xBCn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x9C\x93\n  "
           "second line, kept exactly  "});

  katV2("wrong-phrase", "v2 wrong phrase", unchanged, WRONG, "wrong-phrase",
        "correct-horse-battery-staple-43");
  katV2("phrase-trailing-space", "v2 phrase with a trailing space is another phrase", unchanged,
        WRONG, "wrong-phrase", K2 + " ");
  katV2("flipped-ciphertext", "v2 flipped ciphertext bit, right phrase",
        flip("/content/ciphertext"), TAMPERED, "tampered");
  // With a wrong phrase, a changed ciphertext fails at the wrap layer before the content is ever
  // reached.
  katV2("flipped-ciphertext-wrong-phrase", "v2 flipped ciphertext bit, wrong phrase",
        flip("/content/ciphertext"), WRONG, "wrong-phrase", "wrong-phrase");
  katV2("flipped-wrapped-key", "v2 flipped wrapped key bit", flip("/wrap/wrapped_key"), WRONG,
        "wrong-phrase");
  katV2("changed-mode", "v2 mode changed", set("/mode", "share"), WRONG, "wrong-phrase");
  katV2("changed-created-at", "v2 created_at changed by one character",
        set("/created_at", "2026-03-01T09:05:07.043Z"), WRONG, "wrong-phrase");
  katV2("changed-version", "v2 version changed", set("/version", "0.28.2"), WRONG, "wrong-phrase");
  katV2("changed-content-nonce", "v2 content nonce changed", flip("/content/nonce"), WRONG,
        "wrong-phrase");
  katV2("ciphertext-shorter-than-tag", "v2 ciphertext shorter than a tag",
        set("/content/ciphertext", "AQ"), TAMPERED, "tampered");
  katV1("wrong-phrase", "v1 wrong phrase", unchanged, WRONG, "wrong-phrase", "legacy-vault-phrasf");
  katV1("flipped-ciphertext", "v1 flipped ciphertext bit", flip("/aead/ciphertext"), WRONG,
        "wrong-phrase");

  katV2("opslimit-fraction", "opslimit with a fraction", set("/kdf/opslimit", 2.5),
        "opsLimit must be an unsigned integer", BAD);
  katV2("memlimit-fraction", "memlimit with a fraction", set("/kdf/memlimit", 33554432.5),
        "memLimit must be an unsigned integer", BAD);
  // With both limits fractional, the opslimit error is the one reported.
  katV2("both-fractions", "both fractions: opslimit first",
        both(set("/kdf/opslimit", 2.5), set("/kdf/memlimit", 33554432.5)),
        "opsLimit must be an unsigned integer", BAD);
  // A numeric string counts as out of range, with code "unsupported" rather than "bad-input".
  katV2("opslimit-string", "opslimit as a string", set("/kdf/opslimit", "4"),
        "KDF opslimit out of range (1-10)", UNSUPPORTED);
  katV2("opslimit-11", "opslimit 11", set("/kdf/opslimit", 11), "KDF opslimit out of range (1-10)",
        UNSUPPORTED);
  katV2("opslimit-0", "opslimit 0", set("/kdf/opslimit", 0), "KDF opslimit out of range (1-10)",
        UNSUPPORTED);
  katV2("memlimit-below", "memlimit below 8 MiB", set("/kdf/memlimit", 8388607),
        "KDF memlimit out of range (8-256 MiB)", UNSUPPORTED);
  katV2("memlimit-above", "memlimit above 256 MiB", set("/kdf/memlimit", 268435457),
        "KDF memlimit out of range (8-256 MiB)", UNSUPPORTED);
  // An empty phrase has a failure kind of its own.
  katV2("empty-phrase", "empty phrase", unchanged, "Type the phrase", "missing-phrase", "");
  katV2("empty-phrase-bad-document", "document judged before the phrase", drop("/version"),
        "Vault malformed: missing version", MALFORMED, "");

  katV2("version-number", "version not a string", set("/version", 28),
        "Vault malformed: missing version", MALFORMED);
  katV2("created-at-missing", "created_at missing", drop("/created_at"),
        "Vault malformed: missing created_at", MALFORMED);
  katV2("mode-unknown", "mode unknown", set("/mode", "Self"),
        "Vault malformed: mode must be \"self\" or \"share\"", MALFORMED);
  katV2("kdf-missing", "kdf missing", drop("/kdf"), "Vault malformed: missing kdf section",
        MALFORMED);
  katV2("kdf-string", "kdf a string", set("/kdf", "argon2id"),
        "Vault malformed: missing kdf section", MALFORMED);
  // An array passes the kdf section check, unlike a string, but has no algorithm, so it shows as
  // "undefined".
  katV2("kdf-array", "kdf an array", set("/kdf", Json::array()),
        "Unsupported KDF algorithm: undefined", UNSUPPORTED);
  katV2("kdf-algorithm-other", "kdf algorithm other", set("/kdf/algorithm", "scrypt"),
        "Unsupported KDF algorithm: scrypt", UNSUPPORTED);
  // The nested empty array renders as nothing, which leaves the trailing comma.
  katV2("kdf-algorithm-array", "kdf algorithm an array",
        set("/kdf/algorithm", Json::array({"a", nullptr, 2, Json::array()})),
        "Unsupported KDF algorithm: a,,2,", UNSUPPORTED);
  katV2("kdf-algorithm-object", "kdf algorithm an object", set("/kdf/algorithm", Json::object()),
        "Unsupported KDF algorithm: [object Object]", UNSUPPORTED);
  katV2("kdf-algorithm-null", "kdf algorithm null", set("/kdf/algorithm", nullptr),
        "Unsupported KDF algorithm: null", UNSUPPORTED);
  katV2("salt-number", "kdf salt a number", set("/kdf/salt", 5),
        "Vault malformed: kdf.salt must be a string", MALFORMED);
  // Falsy section values are shown as themselves, while true, a non-empty string and an empty
  // object have no algorithm and show as "undefined". 1e21 is rendered as "1e+21".
  for (const auto& [name, comment, edit, shown] :
       std::vector<std::tuple<std::string, std::string, std::function<void(Json&)>, std::string>>{
           {"missing", "wrap missing", drop("/wrap"), "undefined"},
           {"zero", "wrap 0", set("/wrap", 0), "0"},
           {"empty-object", "wrap empty object", set("/wrap", Json::object()), "undefined"},
           {"null", "wrap null", set("/wrap", nullptr), "null"},
           {"false", "wrap false", set("/wrap", false), "false"},
           {"true", "wrap true", set("/wrap", true), "undefined"},
           {"empty-string", "wrap empty string", set("/wrap", ""), ""},
           {"string", "wrap a string", set("/wrap", "XChaCha20-Poly1305"), "undefined"},
           {"algorithm-number", "wrap algorithm a number", set("/wrap/algorithm", 1e21), "1e+21"},
       }) {
    katV2("wrap-" + name, comment, edit, "Unsupported wrap algorithm: " + shown, UNSUPPORTED);
  }
  katV2("wrap-nonce-missing", "wrap nonce missing", drop("/wrap/nonce"),
        "Vault malformed: missing wrap.nonce", MALFORMED);
  katV2("wrapped-key-missing", "wrapped key missing", drop("/wrap/wrapped_key"),
        "Vault malformed: missing wrap.wrapped_key", MALFORMED);
  katV2("content-missing", "content missing", drop("/content"),
        "Unsupported content algorithm: undefined", UNSUPPORTED);
  katV2("content-algorithm-other", "content algorithm other", set("/content/algorithm", "AES-GCM"),
        "Unsupported content algorithm: AES-GCM", UNSUPPORTED);
  katV2("content-nonce-missing", "content nonce missing", drop("/content/nonce"),
        "Vault malformed: missing content.nonce", MALFORMED);
  katV2("ciphertext-missing", "content ciphertext missing", drop("/content/ciphertext"),
        "Vault malformed: missing content.ciphertext", MALFORMED);
  katV2("as-v1", "v2 with the v1 schema", set("/schema", SCHEMA_V1),
        "Unsupported AEAD algorithm: undefined", UNSUPPORTED);
  katV2("schema-number", "schema a number", set("/schema", 2),
        "Unsupported vault schema: \"2\"" + SCHEMAS, UNSUPPORTED);
  katV2("schema-missing", "schema missing", drop("/schema"),
        "Unsupported vault schema: \"undefined\"" + SCHEMAS, UNSUPPORTED);
  katV2("schema-v3", "schema of a newer format", set("/schema", "ZEL-KOVA-TR-VAULT-V3"),
        "Unsupported vault schema: \"ZEL-KOVA-TR-VAULT-V3\"" + SCHEMAS, UNSUPPORTED);
  for (const auto& [name, comment, document] :
       std::vector<std::tuple<std::string, std::string, Json>>{
           {"null", "null", nullptr},
           {"number", "a number", 42},
           {"string", "a string", "ZEL-KOVA-TR-VAULT-V2"},
           {"true", "true", true},
       }) {
    // Each non-object, non-array document fails with the malformed code.
    w.refused("open-document-" + name, comment, prettyJSON(document), K2, NOT_AN_OBJECT, MALFORMED);
  }
  // An array holding a vault object is still an array and has no schema of its own.
  w.refused("open-document-array", "an array",
            prettyJSON(Json::array({{{"schema", "ZEL-KOVA-TR-VAULT-V2"}}})), K2,
            "Unsupported vault schema: \"undefined\"" + SCHEMAS, UNSUPPORTED);

  katV2("salt-padded", "salt with padding", set("/kdf/salt", "AAECAwQFBgcICQoLDA0ODw=="),
        "incomplete input", BAD);
  // The final character leaves low bits that are not zero.
  katV2("salt-stray-bits", "salt with stray low bits", set("/kdf/salt", "AAECAwQFBgcICQoLDA0ODx"),
        "invalid input", BAD);
  // The salt, a one-character group, is decoded and refused before the wrap nonce's space is
  // reached.
  katV2("salt-decoded-before-nonces", "salt decoded before the nonces",
        both(set("/kdf/salt", "A"), set("/wrap/nonce", "AAAA AAAA")), "invalid input", BAD);
  katV2("salt-length", "salt length", set("/kdf/salt", "AAAA"), "Vault malformed: salt length",
        MALFORMED);
  // The salt has a wrong length but decodes; the one-character ciphertext cannot decode, and that
  // error is the one reported.
  katV2("lengths-after-decoding", "lengths checked after every decode",
        both(set("/kdf/salt", "AAAA"), set("/content/ciphertext", "A")), "invalid input", BAD);
  katV2("wrap-nonce-length", "wrap nonce length", set("/wrap/nonce", "AAAA"),
        "Vault malformed: wrap nonce length", MALFORMED);
  katV2("content-nonce-length", "content nonce length before wrapped key length",
        both(set("/content/nonce", "AAAA"), set("/wrap/wrapped_key", "AAAA")),
        "Vault malformed: content nonce length", MALFORMED);
  // 63 characters decode to 47 bytes, whatever the letter.
  katV2("wrapped-key-length", "wrapped key of 63 characters",
        set("/wrap/wrapped_key", std::string(63, 'A')),
        "Vault malformed: wrapped_key length (got 47)", MALFORMED);
  katV2("ciphertext-empty", "empty ciphertext", set("/content/ciphertext", ""),
        "Vault malformed: empty ciphertext", MALFORMED);
  katV1("aead-missing", "v1 aead missing", drop("/aead"), "Unsupported AEAD algorithm: undefined",
        UNSUPPORTED);
  katV1("aead-nonce-missing", "v1 aead nonce missing", drop("/aead/nonce"),
        "Vault malformed: missing aead.nonce", MALFORMED);
  katV1("aead-ciphertext-missing", "v1 aead ciphertext missing", drop("/aead/ciphertext"),
        "Vault malformed: missing aead.ciphertext", MALFORMED);
  katV1("nonce-length", "v1 nonce length", set("/aead/nonce", "AAAA"),
        "Vault malformed: nonce length", MALFORMED);
  katV1("ciphertext-empty", "v1 empty ciphertext", set("/aead/ciphertext", ""),
        "Vault malformed: empty ciphertext", MALFORMED);
}

}  // namespace
}  // namespace orvel::vectors

// Exit code 2 marks wrong arguments. Any exception, including a vector the engine disagrees with,
// ends the run with code 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: orvel-make-vectors OUT_DIR TESTDATA_DIR\n";
    return 2;
  }
  try {
    // The output directory is created first, and files already in it are overwritten by name.
    std::filesystem::create_directories(argv[1]);
    orvel::vectors::Writer writer(argv[1]);
    orvel::vectors::writeAll(writer, argv[2]);
    std::cout << writer.written() << " vectors\n";
  } catch (const std::exception& e) {
    std::cerr << "orvel-make-vectors: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
