// Strict UTF-8 decoding as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF.
#include "utf8.h"

#include <cstdint>

namespace orvel::host {
namespace {

// Length of the valid sequence starting at `at`, or 0 when it is invalid or cut short.
std::size_t validSequenceLength(std::string_view s, std::size_t at, bool* truncated) {
  *truncated = false;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, low = 0xA0;
  } else if (lead == 0xED) {
    length = 3, high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4, low = 0x90;
  } else if (lead == 0xF4) {
    length = 4, high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= s.size()) {
      *truncated = true;
      return 0;
    }
    const std::uint8_t b = byte(at + i);
    const std::uint8_t lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return 0;
  }
  return length;
}

}  // namespace

std::optional<std::string> utf8Problem(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    bool truncated = false;
    const std::size_t length = validSequenceLength(bytes, at, &truncated);
    if (length == 0) {
      return (truncated ? "incomplete sequence at byte " : "invalid byte sequence at byte ") +
             std::to_string(at);
    }
    at += length;
  }
  return std::nullopt;
}

std::string toUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    bool truncated = false;
    const std::size_t length = validSequenceLength(bytes, at, &truncated);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace orvel::host
