// Fuzzes the JSON reader and both writers: what was read, written canonically or prettily and
// read again, must give the same canonical bytes.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "orvel/error.h"
#include "orvel/json.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json value;
  try {
    value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const VaultError&) {
    return 0;
  }
  const std::string canonical = canonicalJSON(value);
  if (canonicalJSON(parseJson(canonical)) != canonical) fuzz::broken("canonical round trip");
  if (canonicalJSON(parseJson(prettyJSON(value))) != canonical) fuzz::broken("pretty round trip");
  return 0;
}
