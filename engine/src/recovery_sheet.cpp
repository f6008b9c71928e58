// Building the recovery sheet text, line by line, from the vault read as typed fields.
#include "orvel/recovery_sheet.h"

#include <cmath>
#include <string>

#include "orvel/constants.h"
#include "orvel/error.h"
#include "orvel/input.h"
#include "orvel/vault.h"

namespace orvel {
namespace {

// Width of every rule line: heavyRule repeats '=' and lightRule repeats '-' this many times.
constexpr std::size_t RULE_WIDTH = 54;
// Long values are cut into pieces of this many characters, so a 150-character ciphertext prints as
// pieces of 64, 64 and 22.
constexpr std::size_t WRAP_WIDTH = 64;
// Six spaces put each value under its label and line it up with the lock recipe's inner lines.
constexpr std::string_view VALUE_INDENT = "      ";
// Appended after each AEAD algorithm name in the lock recipe, once per sealed part shown.
constexpr std::string_view TAG_NOTE = " (24-byte nonce, 16-byte tag)";

// Accumulates the whole sheet in one string. Each call appends its text and one '\n', then returns
// the sheet so that calls chain. take moves the string out, so the sheet is spent after it.
class Sheet {
 public:
  // With no argument this writes an empty line, which the builder uses as a spacer.
  Sheet& line(std::string_view text = {}) {
    text_.append(text);
    text_ += '\n';
    return *this;
  }
  // Each part becomes a string_view and is appended in order, then a single newline ends the line.
  // The parts must therefore be strings, views or literals.
  template <typename... Parts>
  Sheet& join(const Parts&... parts) {
    (text_.append(std::string_view(parts)), ...);
    text_ += '\n';
    return *this;
  }
  Sheet& heavyRule() { return line(std::string(RULE_WIDTH, '=')); }
  Sheet& lightRule() { return line(std::string(RULE_WIDTH, '-')); }
  // Long base64url values in 64-character pieces; an empty value takes no line at all.
  Sheet& wrapped(std::string_view value) {
    // Steps by WRAP_WIDTH and lets substr clip the last piece, so 130 characters give pieces of
    // 64, 64 and 2.
    for (std::size_t at = 0; at < value.size(); at += WRAP_WIDTH)
      join(VALUE_INDENT, value.substr(at, WRAP_WIDTH));
    return *this;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// What the sheet prints of each member, as people read it.
struct SheetFields {
  // Chooses the V2 lines (wrap and content) over the single V1 sealed part, both in the lock
  // recipe and in the value block.
  bool v2 = false;
  // Only picks the Mode wording; false prints "just for yourself".
  bool share = false;
  // Numbers are kept as finished text, so both readers hand the printer the same kind of value.
  std::string createdAt, schema, version, kdfAlgorithm, opslimit, mebibytes, salt;
  std::string wrapAlgorithm, wrapNonce, wrappedKey;  // V2 only
  std::string sealAlgorithm, sealNonce, ciphertext;  // V2's content, V1's aead
};

// Bytes to MiB, nearest whole number, halves up.
std::string mebibytes(double memlimit) {
  // Adding 0.5 and then flooring rounds halves up. 67108864 bytes is 64.0, which becomes 64.5 and
  // floors to 64; 1.5 MiB becomes 2.
  return formatNumber(std::floor(memlimit / 1048576.0 + 0.5));
}

// Reads a document that readVaultDocument accepted: text members pass through shownText and
// numbers through formatNumber. The wrap fields stay empty for V1, where the builder never prints
// them.
SheetFields fieldsOf(const VaultDocument& doc) {
  SheetFields f;
  f.v2 = doc.layout == VaultLayout::v2;
  f.share = doc.mode == MODE_SHARE;
  f.createdAt = shownText(doc.createdAt);
  // An absent schema prints as "undefined", the same as the raw reader prints it.
  f.schema = doc.schema ? shownText(*doc.schema) : "undefined";
  f.version = shownText(doc.version);
  f.kdfAlgorithm = shownText(doc.kdfAlgorithm);
  f.opslimit = formatNumber(doc.opslimit);
  f.mebibytes = mebibytes(doc.memlimit);
  f.salt = shownText(doc.saltText);
  if (f.v2) {
    f.wrapAlgorithm = shownText(doc.wrap.algorithm);
    f.wrapNonce = shownText(doc.wrap.nonceText);
    f.wrappedKey = shownText(doc.wrap.sealedText);
  }
  f.sealAlgorithm = shownText(doc.content.algorithm);
  f.sealNonce = shownText(doc.content.nonceText);
  f.ciphertext = shownText(doc.content.sealedText);
  return f;
}

// A document that does not read as a vault, which the page may still ask a sheet of: its members
// as they stand, "undefined" where absent.
SheetFields fieldsOf(const Json& vault) {
  // Looks up a top-level section, then a member within it when a name is given, and renders
  // whatever was found.
  const auto at = [&](std::string_view section, std::string_view name = {}) {
    const Json* value = member(&vault, section);
    if (!name.empty()) value = member(value, name);
    return renderValue(value);
  };
  const Json* schema = member(&vault, "schema");
  const Json* mode = member(&vault, "mode");
  const Json* memlimit = member(member(&vault, "kdf"), "memlimit");
  SheetFields f;
  // Only an exact SCHEMA_V2 string selects the V2 lines. An absent schema, a non-string one or any
  // other value prints the V1 layout.
  f.v2 = schema && schema->is_string() && schema->get_ref<const std::string&>() == SCHEMA_V2;
  f.share = mode && mode->is_string() && mode->get_ref<const std::string&>() == MODE_SHARE;
  f.createdAt = at("created_at");
  f.schema = at("schema");
  f.version = at("version");
  f.kdfAlgorithm = at("kdf", "algorithm");
  f.opslimit = at("kdf", "opslimit");
  // A memlimit that is not a number prints "NaN" rather than a rounded size.
  f.mebibytes = memlimit && memlimit->is_number() ? mebibytes(memlimit->get<double>()) : "NaN";
  f.salt = at("kdf", "salt");
  if (f.v2) {
    f.wrapAlgorithm = at("wrap", "algorithm");
    f.wrapNonce = at("wrap", "nonce");
    f.wrappedKey = at("wrap", "wrapped_key");
  }
  // V1 keeps its sealed message under "aead", V2 under "content".
  const std::string_view sealed = f.v2 ? "content" : "aead";
  f.sealAlgorithm = at(sealed, "algorithm");
  f.sealNonce = at(sealed, "nonce");
  f.ciphertext = at(sealed, "ciphertext");
  return f;
}

// Prefers the typed reading. Only a VaultError falls back to the raw members; any other exception
// reaches the caller.
SheetFields fieldsToShow(const Json& vault) {
  try {
    return fieldsOf(readVaultDocument(&vault));
  } catch (const VaultError&) {
    return fieldsOf(vault);
  }
}

}  // namespace

// The fields shown come from fieldsToShow, but the machine-readable block is prettyJSON of the
// vault exactly as given. A vault that failed to read therefore still appears whole between the
// markers. envelopeId is printed as passed; nothing here computes it.
std::string buildRecoverySheet(const Json& vault, std::string_view downloadFilename,
                               std::string_view envelopeId) {
  const SheetFields f = fieldsToShow(vault);

  Sheet s;
  s.heavyRule().line("ZEL-KOVA-TR VAULT  RECOVERY SHEET").heavyRule().line();
  s.join("Locked at: ", f.createdAt);
  s.join("Made on:   ", WEB_ADDRESS, "/chat").line();
  s.lightRule().line("TO OPEN THIS LATER, YOU NEED TWO THINGS:").lightRule().line();
  s.line("  1. THE LOCKED BOX FILE");
  s.join("     File name:  ", downloadFilename);
  s.line("     Save this file. Email it to yourself. Put it on a USB drive.");
  s.line("     The file is in your downloads folder.").line();
  s.line("  2. YOUR SECRET PHRASE");
  s.line("     This is the phrase you typed.");
  s.line("     We do not know it. We do not store it.");
  s.line("     If you forget it, the box CANNOT be opened. There is no recovery.").line();
  s.lightRule();
  s.line("EVERYTHING BELOW IS ALREADY INSIDE THE BOX.");
  s.line("You do NOT need to save it separately.");
  s.line("It is here only for your records.");
  s.lightRule().line();
  s.line("  Box name (envelope ID):").join(VALUE_INDENT, envelopeId).line();
  s.join("  Box style:         ", f.schema);
  s.join("  Made by version:   ", f.version);
  s.join("  Mode:              ", f.share ? "share with someone" : "just for yourself").line();
  s.line("  Lock recipe:");
  // V2 seals twice, so it lists one algorithm for the wrap and one for the content; V1 lists its
  // single one.
  if (f.v2) {
    s.join("      Wrap (vault key): ", f.wrapAlgorithm, TAG_NOTE);
    s.join("      Content:          ", f.sealAlgorithm, TAG_NOTE);
  } else {
    s.join("      Encryption:    ", f.sealAlgorithm, TAG_NOTE);
  }
  s.join("      Phrase mix:    ", f.kdfAlgorithm, " (work units ", f.opslimit, ", memory ",
         f.mebibytes, " MiB)");
  s.line();
  s.line("  Your scramble code (salt, base64url):").join(VALUE_INDENT, f.salt);
  s.line();
  // Nonces fit on one line. The wrapped key and the ciphertext go through wrapped, which prints
  // nothing at all for an empty value.
  if (f.v2) {
    s.line("  Wrap nonce (base64url):").join(VALUE_INDENT, f.wrapNonce).line();
    s.line("  Wrapped vault key (base64url):").wrapped(f.wrappedKey).line();
    s.line("  Content nonce (base64url):").join(VALUE_INDENT, f.sealNonce).line();
    s.line("  Encrypted message (ciphertext, base64url):").wrapped(f.ciphertext);
  } else {
    s.line("  Your secret number (nonce, base64url):").join(VALUE_INDENT, f.sealNonce);
    s.line();
    s.line("  Encrypted message (ciphertext, base64url):").wrapped(f.ciphertext);
  }
  s.line();
  s.lightRule().line("HOW TO OPEN THIS BOX AGAIN:").lightRule().line();
  s.join("  1. Go to:    https://", WEB_ADDRESS, "/chat");
  s.line("  2. Drop EITHER the .vault.json file OR this recovery sheet onto");
  s.line("     the page. (This sheet contains the full box at the bottom.)");
  s.line("  3. Type your secret phrase.");
  s.line("  4. Click \"Open it!\"").line();
  s.lightRule().line("THE LOCKED BOX (machine-readable copy)").lightRule().line();
  s.line("If you lost the .vault.json file, you can paste this entire recovery");
  s.line("sheet into the Open box on the page. The page will find the box");
  s.line("content between the markers below automatically.").line();
  // The page looks for the box between this marker and SHEET_END_MARKER, so only the JSON may sit
  // between them.
  s.line(SHEET_BEGIN_MARKER);
  // The pretty form has no final line break, so it ends the line the END marker does not share.
  s.line(prettyJSON(vault));
  s.line(SHEET_END_MARKER).line();
  s.lightRule().line("HOW TO VERIFY THIS PAGE IS HONEST:").lightRule().line();
  s.join("  1. Go to:    https://", WEB_ADDRESS, "/verify");
  s.join("  2. Compare the SHA-256 of /chat/", CHAT_SCRIPT_NAME, " and /chat/", SODIUM_SCRIPT_NAME);
  s.line("     against the signed integrity record.");
  s.join("  3. If they match, the ", SCRIPT_KIND, " is the published, signed version.").line();
  s.heavyRule();
  // Moves the text out; s is not used after this.
  return s.take();
}

}  // namespace orvel
