// Byte encodings of the vault formats: URL-safe base64 and hex. UTF-8 is in utf8.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "orvel/utf8.h"

namespace orvel {

// RFC 4648 section 5 without padding.
std::string b64urlEncode(std::span<const std::uint8_t> bytes);
// Strict: throws VaultError("invalid input") or VaultError("incomplete input").
Bytes b64urlDecode(std::string_view text);

std::string hexEncode(std::span<const std::uint8_t> bytes);

}  // namespace orvel
