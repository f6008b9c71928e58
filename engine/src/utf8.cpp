// The WHATWG UTF-8 decoder, strict and repairing, and the encodings built on it.
#include "orvel/utf8.h"

#include <cstring>

#include "orvel/error.h"

namespace orvel {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Reads 8 bytes through memcpy, so alignment does not matter, but the caller must have 8 bytes
// left. Any set high bit marks a non-ASCII byte.
bool allAscii(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

// Decodes one sequence at i. Lead bytes 80–C1 and F5–FF fail after one byte. The first
// continuation's range is narrowed to refuse overlong forms (E0, F0), surrogates (ED) and code
// points past U+10FFFF (F4). For example, E2 82 AC builds 2, then 130, then 8364, which is U+20AC.
Utf8Step decodeUtf8Step(std::span<const std::uint8_t> b, std::size_t i) {
  const std::uint8_t lead = b[i];
  if (lead < 0x80) return {lead, 1, true, false};
  std::size_t needed;
  std::uint8_t lower = 0x80, upper = 0xBF;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {0, 1, false, false};
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < needed; ++k, ++len) {
    // The input ended mid-sequence, so the step fails with its last flag set.
    if (i + len >= b.size()) return {0, len, false, true};
    const std::uint8_t c = b[i + len];
    // A bad continuation byte is not consumed, so it is read again as a new lead. E2 82 41 gives
    // one failed step of length 2, then 'A'.
    if (c < lower || c > upper) return {0, len, false, false};
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len, true, false};
}

// Skips eight ASCII bytes at a time and otherwise steps one sequence. It returns the offset of the
// lead byte of the first failed step, truncated sequences included.
std::optional<std::size_t> firstInvalidUtf8(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (i + 8 <= bytes.size() && allAscii(bytes.data() + i)) {
      i += 8;
      continue;
    }
    const Utf8Step step = decodeUtf8Step(bytes, i);
    if (!step.ok) return i;
    i += step.length;
  }
  return std::nullopt;
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
  return !firstInvalidUtf8(bytes);
}

// Writes one to four bytes depending on the code point's range; U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

Bytes utf8(std::string_view text) {
  const auto in = asBytes(text);
  // Valid input is copied as it is. Otherwise each failed step becomes one U+FFFD, which takes
  // three bytes.
  if (isValidUtf8(in)) return Bytes(in.begin(), in.end());
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < in.size();) {
    const Utf8Step step = decodeUtf8Step(in, i);
    appendUtf8(out, step.ok ? step.codePoint : REPLACEMENT);
    i += step.length;
  }
  return Bytes(out.begin(), out.end());
}

// Strict: any invalid sequence throws BadInput. The view points into bytes and lives only as long
// as they do.
std::string_view utf8Text(std::span<const std::uint8_t> bytes) {
  if (!isValidUtf8(bytes))
    throw VaultError(ErrorCode::BadInput, "The encoded data was not valid for encoding utf-8");
  std::size_t start = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()) + start,
                          bytes.size() - start);
}

std::string fromUtf8(std::span<const std::uint8_t> bytes) {
  return std::string(utf8Text(bytes));
}

// Repairs like utf8 instead of throwing, and keeps any BOM. Code points above FFFF become
// surrogate pairs: U+1F600 minus 10000 is F600, which gives D83D and then DE00.
std::u16string utf16Units(std::string_view text) {
  const auto in = asBytes(text);
  std::u16string units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < in.size();) {
    const Utf8Step step = decodeUtf8Step(in, i);
    const char32_t cp = step.ok ? step.codePoint : REPLACEMENT;
    if (cp >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(cp);
    }
    i += step.length;
  }
  return units;
}

}  // namespace orvel
