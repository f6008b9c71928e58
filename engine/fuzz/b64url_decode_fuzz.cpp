// Fuzzes strict base64url decoding: each byte string has exactly one accepted text, and a refusal
// is bad input with one of the two decoder messages.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "orvel/codec.h"
#include "orvel/error.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Bytes bytes = b64urlDecode(text);
    if (b64urlEncode(bytes) != text) fuzz::broken("decoded text is not the one encoding");
  } catch (const VaultError& e) {
    if (e.code() != ErrorCode::BadInput) fuzz::broken("unexpected decoder error code");
    if (e.message() != "invalid input" && e.message() != "incomplete input")
      fuzz::broken("unexpected decoder message");
  }
  // The same bytes as data: encoding then decoding gives them back.
  if (b64urlDecode(b64urlEncode({data, size})) != Bytes(data, data + size))
    fuzz::broken("encode then decode");
  return 0;
}
