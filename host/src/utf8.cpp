// UTF-8 checks for text that crosses the bridge, on the engine's decoder so that the host and the
// engine judge and repair the same bytes alike.
#include "utf8.h"

#include "orvel/utf8.h"

namespace orvel::host {

std::optional<std::string> utf8Problem(std::string_view bytes) {
  const auto in = asBytes(bytes);
  for (std::size_t at = 0; at < in.size();) {
    const Utf8Step step = decodeUtf8Step(in, at);
    if (!step.ok) {
      return (step.truncated ? "incomplete sequence at byte " : "invalid byte sequence at byte ") +
             std::to_string(at);
    }
    at += step.length;
  }
  return std::nullopt;
}

std::string toUtf8Lossy(std::string_view bytes) {
  const Bytes repaired = utf8(bytes);
  return std::string(repaired.begin(), repaired.end());
}

}  // namespace orvel::host
