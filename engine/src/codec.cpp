// URL-safe base64 and hex. The base64 checks live here rather than in a backend so that every
// build refuses the same texts with the same messages.
#include "orvel/codec.h"

#include <array>
#include <cstring>

#include "orvel/crypto.h"
#include "orvel/error.h"

namespace orvel {
namespace {

constexpr char B64URL_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// 0..63 for the alphabet, 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> B64URL_VALUES = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(0xFF);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(B64URL_ALPHABET[i])] = i;
  return table;
}();

std::uint8_t b64urlValue(char c) { return B64URL_VALUES[static_cast<unsigned char>(c)]; }

}  // namespace

// Vault fields are public, so the transcoding needs no constant-time care: tables keep it a small
// fraction of one key derivation even for the largest message.

// Each 12-bit group as its two characters.
const std::array<std::array<char, 2>, 4096>& b64urlPairs() {
  static const auto table = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t v = 0; v < 4096; ++v) pairs[v] = {B64URL_ALPHABET[v >> 6], B64URL_ALPHABET[v & 63]};
    return pairs;
  }();
  return table;
}

std::string b64urlEncode(std::span<const std::uint8_t> bytes) {
  const auto& pairs = b64urlPairs();
  const std::size_t n = bytes.size();
  std::string out;
  out.resize(4 * (n / 3) + (n % 3 == 0 ? 0 : n % 3 + 1));
  char* o = out.data();
  const std::uint8_t* in = bytes.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    std::memcpy(o, pairs[v >> 12].data(), 2);
    std::memcpy(o + 2, pairs[v & 0xFFF].data(), 2);
  }
  if (n - i == 1) {
    *o++ = B64URL_ALPHABET[in[i] >> 2];
    *o++ = B64URL_ALPHABET[(in[i] & 3) << 4];
  } else if (n - i == 2) {
    const std::uint32_t v = (in[i] << 8) | in[i + 1];
    *o++ = B64URL_ALPHABET[v >> 10];
    *o++ = B64URL_ALPHABET[(v >> 4) & 63];
    *o++ = B64URL_ALPHABET[(v & 15) << 2];
  }
  return out;
}

Bytes b64urlDecode(std::string_view text) {
  // One pass over the whole groups of four; the first character outside the alphabet ends it.
  Bytes out(text.size() / 4 * 3 + 2);
  std::uint8_t* o = out.data();
  std::size_t k = 0;
  for (; k + 4 <= text.size(); k += 4, o += 3) {
    const std::uint32_t a = b64urlValue(text[k]), b = b64urlValue(text[k + 1]),
                        c = b64urlValue(text[k + 2]), d = b64urlValue(text[k + 3]);
    if ((a | b | c | d) == 0xFF || ((a | b | c | d) & 0x80)) break;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  const std::size_t whole = k;
  while (k < text.size() && b64urlValue(text[k]) != 0xFF) ++k;
  if (k % 4 == 1) throw VaultError(ErrorCode::BadInput, "invalid input");
  if (k % 4 != 0) {
    const int lowBitsMask = (k % 4 == 2) ? 0x0F : 0x03;
    if (b64urlValue(text[k - 1]) & lowBitsMask)
      throw VaultError(ErrorCode::BadInput, "invalid input");
  }
  if (k < text.size()) throw VaultError(ErrorCode::BadInput, "incomplete input");

  // The last, partial group: two characters give one byte, three give two.
  const std::size_t rest = k - whole;
  if (rest >= 2) {
    std::uint32_t v = (b64urlValue(text[whole]) << 18) | (b64urlValue(text[whole + 1]) << 12);
    if (rest == 3) v |= b64urlValue(text[whole + 2]) << 6;
    *o++ = static_cast<std::uint8_t>(v >> 16);
    if (rest == 3) *o++ = static_cast<std::uint8_t>(v >> 8);
  }
  out.resize(k * 6 / 8);
  return out;
}

std::string hexEncode(std::span<const std::uint8_t> bytes) {
  return crypto::hexEncode(bytes.data(), bytes.size());
}

}  // namespace orvel
