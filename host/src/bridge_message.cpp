// Reading the page's bridge requests and writing their answers.
#include "bridge_message.h"

#include <atomic>

namespace orvel::host {
namespace {

// Counts parse calls only. Relaxed ordering suffices because no other data is published through
// the count.
std::atomic<std::size_t> parses{0};

}  // namespace

std::optional<nlohmann::json> parseBridgeJson(std::string_view text) {
  parses.fetch_add(1, std::memory_order_relaxed);
  // With exceptions off, malformed text yields a discarded value instead of throwing, and that
  // becomes nullopt.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::size_t bridgeJsonParses() {
  return parses.load(std::memory_order_relaxed);
}

std::optional<BridgeRequest> bridgeRequestOf(nlohmann::json message) {
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  // The id must be a positive integer: 0, -1, 1.5 and "3" all reject the message.
  if (id == message.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) {
    return std::nullopt;
  }
  const std::int64_t number = id->get<std::int64_t>();
  return BridgeRequest{number, std::move(message)};
}

std::string bridgeAnswer(std::int64_t id, const CommandAnswer& answer) {
  // ordered_json keeps the keys in insertion order: id, ok, then value or error.
  nlohmann::ordered_json out{{"id", id}, {"ok", answer.ok}};
  if (answer.ok) {
    out["value"] = answer.result;
  } else {
    out["error"] = answer.error;
  }
  // Compact output that keeps non-ASCII as UTF-8. Invalid UTF-8 in a string becomes U+FFFD instead
  // of making dump throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvel::host
