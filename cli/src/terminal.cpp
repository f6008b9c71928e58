// Text made safe for a terminal, the same on every system.
#include "terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "orvel/secret.h"
#include "output.h"

namespace orvel::tool {

std::string terminalSafe(std::string_view text, bool keepLines) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Room for the worst case (four characters a byte), so that the text, an opened message's
  // included, is never left behind in a buffer outgrown on the way.
  std::string out;
  out.reserve(4 * text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      if (keepLines && (c == '\n' || c == '\t')) {
        out += static_cast<char>(c);
      } else {
        out += "\\x";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
      }
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      const auto unit = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += HEX[unit >> 4];
      out += HEX[unit & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string terminalSafeJson(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    const bool c1 = c == 0xC2 && i + 1 < json.size() &&
                    static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(json[i + 1]) < 0xA0;
    if (c == 0x7F || c1) {
      const unsigned unit = c1 ? static_cast<unsigned char>(json[++i]) : c;
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", unit);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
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
