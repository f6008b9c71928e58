// Building the recovery sheet text, line by line.
#include "orvel/recovery_sheet.h"

#include <cmath>
#include <string>

#include "orvel/constants.h"
#include "orvel/input.h"

namespace orvel {
namespace {

constexpr std::size_t RULE_WIDTH = 54;
constexpr std::size_t WRAP_WIDTH = 64;
constexpr std::string_view VALUE_INDENT = "      ";
constexpr std::string_view TAG_NOTE = " (24-byte nonce, 16-byte tag)";

class Sheet {
 public:
  Sheet& line(std::string_view text = {}) {
    text_.append(text);
    text_ += '\n';
    return *this;
  }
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
    for (std::size_t at = 0; at < value.size(); at += WRAP_WIDTH)
      join(VALUE_INDENT, value.substr(at, WRAP_WIDTH));
    return *this;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// A value from the document as the sheet prints it; missing members print as undefined.
std::string at(const Json& vault, std::string_view section, std::string_view name = {}) {
  const Json* value = member(&vault, section);
  if (!name.empty()) value = member(value, name);
  return renderValue(value);
}

// Bytes to MiB, nearest whole number, halves up.
std::string mebibytes(const Json& vault) {
  const Json* memlimit = member(member(&vault, "kdf"), "memlimit");
  if (!memlimit || !memlimit->is_number()) return "NaN";
  return formatNumber(std::floor(memlimit->get<double>() / 1048576.0 + 0.5));
}

}  // namespace

std::string buildRecoverySheet(const Json& vault, std::string_view downloadFilename,
                               std::string_view envelopeId) {
  const Json* schema = member(&vault, "schema");
  const bool v2 =
      schema && schema->is_string() && schema->get_ref<const std::string&>() == SCHEMA_V2;
  const Json* mode = member(&vault, "mode");
  const bool share = mode && mode->is_string() && mode->get_ref<const std::string&>() == MODE_SHARE;

  Sheet s;
  s.heavyRule().line("ZEL-KOVA-TR VAULT  RECOVERY SHEET").heavyRule().line();
  s.join("Locked at: ", at(vault, "created_at"));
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
  s.join("  Box style:         ", at(vault, "schema"));
  s.join("  Made by version:   ", at(vault, "version"));
  s.join("  Mode:              ", share ? "share with someone" : "just for yourself").line();
  s.line("  Lock recipe:");
  if (v2) {
    s.join("      Wrap (vault key): ", at(vault, "wrap", "algorithm"), TAG_NOTE);
    s.join("      Content:          ", at(vault, "content", "algorithm"), TAG_NOTE);
  } else {
    s.join("      Encryption:    ", at(vault, "aead", "algorithm"), TAG_NOTE);
  }
  s.join("      Phrase mix:    ", at(vault, "kdf", "algorithm"), " (work units ",
         at(vault, "kdf", "opslimit"), ", memory ", mebibytes(vault), " MiB)");
  s.line();
  s.line("  Your scramble code (salt, base64url):").join(VALUE_INDENT, at(vault, "kdf", "salt"));
  s.line();
  if (v2) {
    s.line("  Wrap nonce (base64url):").join(VALUE_INDENT, at(vault, "wrap", "nonce")).line();
    s.line("  Wrapped vault key (base64url):").wrapped(at(vault, "wrap", "wrapped_key")).line();
    s.line("  Content nonce (base64url):").join(VALUE_INDENT, at(vault, "content", "nonce")).line();
    s.line("  Encrypted message (ciphertext, base64url):")
        .wrapped(at(vault, "content", "ciphertext"));
  } else {
    s.line("  Your secret number (nonce, base64url):")
        .join(VALUE_INDENT, at(vault, "aead", "nonce"));
    s.line();
    s.line("  Encrypted message (ciphertext, base64url):").wrapped(at(vault, "aead", "ciphertext"));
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
  return s.take();
}

}  // namespace orvel
