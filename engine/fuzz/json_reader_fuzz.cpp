// Fuzzes the JSON reader and both writers: what was read, written canonically or prettily and
// read again, must give the same canonical bytes. Checking alone must give the reader's verdict
// and message.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "orvel/error.h"
#include "orvel/json.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value;
  std::string refusal;
  try {
    value = parseJson(text);
  } catch (const VaultError& e) {
    refusal = e.message();
  }
  try {
    checkJson(text);
    if (!refusal.empty()) fuzz::broken("checking accepts what reading refuses");
  } catch (const VaultError& e) {
    if (e.message() != refusal) fuzz::broken("checking refuses unlike reading");
  }
  if (!refusal.empty()) return 0;
  const std::string canonical = canonicalJSON(value);
  if (canonicalJSON(parseJson(canonical)) != canonical) fuzz::broken("canonical round trip");
  if (canonicalJSON(parseJson(prettyJSON(value))) != canonical) fuzz::broken("pretty round trip");
  return 0;
}
