// Text and byte encodings of the vault formats: UTF-8, URL-safe base64, hex.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

using Bytes = std::vector<std::uint8_t>;

// The UTF-8 bytes of a text. Ill-formed sequences become U+FFFD, as an unpaired surrogate does in
// the page. Never fails.
Bytes utf8(std::string_view text);

// Strict WHATWG UTF-8 decoding; one leading byte-order mark is dropped. Throws VaultError with the
// decoder's own message on ill-formed input.
std::string fromUtf8(std::span<const std::uint8_t> bytes);
bool isValidUtf8(std::span<const std::uint8_t> bytes);
// Where the first ill-formed sequence starts; nothing when the bytes are well-formed UTF-8.
std::optional<std::size_t> firstInvalidUtf8(std::span<const std::uint8_t> bytes);

// The UTF-16 code units of a UTF-8 text, as the page holds it; ill-formed sequences count as
// U+FFFD.
std::u16string utf16Units(std::string_view text);

void appendUtf8(std::string& out, char32_t codePoint);

// RFC 4648 section 5 without padding.
std::string b64urlEncode(std::span<const std::uint8_t> bytes);
// Strict: throws VaultError("invalid input") or VaultError("incomplete input").
Bytes b64urlDecode(std::string_view text);

std::string hexEncode(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace orvel
