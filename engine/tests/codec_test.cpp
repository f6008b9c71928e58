// UTF-8 and URL-safe base64, against the shared case table.
#include <gtest/gtest.h>
#include <sodium.h>

#include "orvel/codec.h"
#include "orvel/error.h"
#include "test_support.h"

namespace orvel {
namespace {

using test::cases;
using test::errorOf;
using test::fromHex;

TEST(Base64Url, DecodeTable) {
  for (const auto& c : cases()["b64urlDecode"]) {
    const std::string text = c["text"];
    SCOPED_TRACE(text);
    if (c.contains("error")) {
      // Error rows compare what errorOf reports for the decode with the row's expected error text;
      // other rows compare the decoded bytes as hex.
      EXPECT_EQ(errorOf([&] { b64urlDecode(text); }), c["error"].get<std::string>());
    } else {
      EXPECT_EQ(hexEncode(b64urlDecode(text)), c["hex"].get<std::string>());
    }
  }
}

TEST(Base64Url, EncodeTable) {
  for (const auto& c : cases()["b64urlEncode"]) {
    SCOPED_TRACE(c["hex"].get<std::string>());
    EXPECT_EQ(b64urlEncode(fromHex(c["hex"])), c["text"].get<std::string>());
  }
}

TEST(Base64Url, EveryByteStringHasExactlyOneText) {
  for (std::size_t n = 0; n < 70; ++n) {
    Bytes bytes(n);
    // The pattern depends on both position and length, so each length gets different content; the
    // cast wraps values past 255.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + n);
    const std::string text = b64urlEncode(bytes);
    // The unpadded length is 4 per full group of 3 bytes, plus 2 or 3 for a trailing 1 or 2 bytes:
    // n=4 gives 4+2=6, n=5 gives 4+3=7.
    EXPECT_EQ(text.size(), 4 * (n / 3) + (n % 3 == 1 ? 2 : n % 3 == 2 ? 3 : 0));
    EXPECT_EQ(b64urlDecode(text), bytes);
  }
}

// The engine's own transcoder against libsodium's URL-safe codec without padding.
TEST(Base64Url, AgreesWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  // The lengths cover each remainder mod 3, both sides of 48, and two large inputs.
  for (std::size_t n : {0, 1, 2, 3, 4, 5, 16, 24, 47, 48, 49, 1000, 65537}) {
    Bytes bytes(n);
    if (n > 0) randombytes_buf(bytes.data(), n);
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string expected(sodium_base64_ENCODED_LEN(n, variant), '\0');
    sodium_bin2base64(expected.data(), expected.size(), bytes.data(), n, variant);
    // sodium_base64_ENCODED_LEN counts the terminating NUL that sodium_bin2base64 writes, so it is
    // dropped before comparing.
    expected.pop_back();
    EXPECT_EQ(b64urlEncode(bytes), expected);
    EXPECT_EQ(b64urlDecode(expected), bytes);
  }
}

TEST(Utf8, StrictDecodeTable) {
  for (const auto& c : cases()["fromUtf8"]) {
    const std::string hex = c["hex"];
    SCOPED_TRACE(hex);
    if (c.contains("error")) {
      // Strict error rows check only that a VaultError is thrown, not its message.
      EXPECT_THROW(fromUtf8(fromHex(hex)), VaultError);
    } else {
      EXPECT_EQ(fromUtf8(fromHex(hex)), c["text"].get<std::string>());
    }
  }
}

// Each maximal ill-formed subpart becomes one U+FFFD; the page's decoder checks the same rows.
TEST(Utf8, RepairTable) {
  for (const auto& c : cases()["utf8Repair"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const Bytes in = fromHex(c["hex"]);
    // Output is compared as hex, so inserted U+FFFD bytes are visible.
    EXPECT_EQ(hexEncode(utf8(std::string(in.begin(), in.end()))),
              c["repairedHex"].get<std::string>());
  }
}

}  // namespace
}  // namespace orvel
