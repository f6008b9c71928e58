// Text as UTF-8 bytes: the one decoder every part of Orvel uses, WHATWG's, in its strict form and
// in its repairing form (each maximal ill-formed subpart becomes one U+FFFD, as a browser does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

using Bytes = std::vector<std::uint8_t>;

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One step of the decoder at `at`: the code point and its length, or, when the bytes there are
// ill-formed, the length of the maximal subpart to replace; `truncated` when that subpart was a
// good start cut off by the end of the input.
struct Utf8Step {
  char32_t codePoint;
  std::size_t length;
  bool ok;
  bool truncated;
};
Utf8Step decodeUtf8Step(std::span<const std::uint8_t> bytes, std::size_t at);

bool isValidUtf8(std::span<const std::uint8_t> bytes);
// Where the first ill-formed sequence starts; nothing when the bytes are well-formed UTF-8.
std::optional<std::size_t> firstInvalidUtf8(std::span<const std::uint8_t> bytes);

// The UTF-8 bytes of a text. Ill-formed sequences become U+FFFD, as an unpaired surrogate does in
// the page. Never fails.
Bytes utf8(std::string_view text);

// Strict decoding; one leading byte-order mark is dropped. Throws VaultError with the decoder's own
// message on ill-formed input.
std::string fromUtf8(std::span<const std::uint8_t> bytes);

// fromUtf8's text as a view of the bytes themselves, for a caller that need not copy them.
std::string_view utf8Text(std::span<const std::uint8_t> bytes);

// The UTF-16 code units of a UTF-8 text, as the page holds it; ill-formed sequences count as
// U+FFFD.
std::u16string utf16Units(std::string_view text);

void appendUtf8(std::string& out, char32_t codePoint);

// ECMAScript's white space and line terminators, the byte-order mark among them: what the page's
// trim() strips, and what the phrase meter counts as a gap between words.
constexpr bool isEcmaWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// A control character: C0 (U+0000..U+001F), DEL or C1 (U+0080..U+009F), what a terminal may act
// on instead of showing, and what no file name should carry. The one test of it for the tool's
// escaping and the host's save names.
constexpr bool isControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace orvel
