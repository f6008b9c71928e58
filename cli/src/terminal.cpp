// Text made safe for a terminal, the same on every system.
#include "terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "orvel/secret.h"
#include "orvel/utf8.h"
#include "output.h"

namespace orvel::tool {

std::string terminalSafe(std::string_view text, bool keepLines) {
  static constexpr char HEX[] = "0123456789abcdef";
  const auto escape = [](std::string& out, std::string_view prefix, unsigned char unit) {
    out += prefix;
    out += HEX[unit >> 4];
    out += HEX[unit & 0xF];
  };
  // Room for the worst case (four characters a byte), so that the text, an opened message's
  // included, is never left behind in a buffer outgrown on the way.
  std::string out;
  out.reserve(4 * text.size());
  const auto bytes = asBytes(text);
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decodeUtf8Step(bytes, i);
    if (!step.ok) {
      // A byte that is no part of a character is shown as the byte it is.
      for (std::size_t k = 0; k < step.length; ++k) escape(out, "\\x", bytes[i + k]);
    } else if (!isControlCharacter(step.codePoint) ||
               (keepLines && (step.codePoint == '\n' || step.codePoint == '\t'))) {
      out.append(text, i, step.length);
    } else {
      const auto unit = static_cast<unsigned char>(step.codePoint);
      escape(out, step.codePoint < 0x80 ? "\\x" : "\\u00", unit);
    }
    i += step.length;
  }
  return out;
}

std::string terminalSafeJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  const auto bytes = asBytes(json);
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decodeUtf8Step(bytes, i);
    if (!step.ok) {
      // JSON has no escape for a byte: what is not UTF-8 reads as U+FFFD, as everywhere else.
      out += "\\ufffd";
    } else if (step.codePoint >= 0x7F && isControlCharacter(step.codePoint)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(step.codePoint));
      out += escape;
    } else {
      out.append(json, i, step.length);
    }
    i += step.length;
  }
  return out;
}

// A message embeds tokens of the input and file names, so it is made terminal-safe whole.
void tell(std::string_view line) {
  const std::string text = "orvel-vault: " + terminalSafe(line) + "\n";
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

void writeShown(std::string_view message) {
  char piece[4096];
  std::size_t used = 0;
  const auto flush = [&] {
    writeAll({piece, used});
    used = 0;
  };
  try {
    std::size_t start = 0;
    while (start < message.size()) {
      // Never split a two-byte character between pieces, so a C1 control is seen whole.
      std::size_t end = std::min(message.size(), start + 512);
      if (end < message.size() && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) {
        while (end > start && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
      }
      if (end == start) end = std::min(message.size(), start + 512);
      std::string shown = terminalSafe(message.substr(start, end - start), true);
      std::memcpy(piece, shown.data(), shown.size());
      used = shown.size();
      crypto::memzero(shown.data(), shown.size());
      flush();
      start = end;
    }
  } catch (...) {
    crypto::memzero(piece, sizeof piece);
    throw;
  }
  crypto::memzero(piece, sizeof piece);
}

}  // namespace orvel::tool
