// The bridge's messages as the host reads and writes them, the same under every web view: a
// request is {"id", "cmd", "args"}, parsed once as it arrives; its answer is {"id", "ok": true,
// "value"} or {"id", "ok": false, "error"}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host_commands.h"

namespace orvel::host {

// The one JSON parse of a message from the page: nothing when it is not JSON.
std::optional<nlohmann::json> parseBridgeJson(std::string_view text);

// How many times parseBridgeJson has run in this process; the tests hold each message to one.
std::size_t bridgeJsonParses();

// A bridge request: the id its answer carries back, and the whole request for CommandRegistry.
struct BridgeRequest {
  std::int64_t id = 0;
  nlohmann::json request;
};

// The request in a parsed message; nothing unless it is an object with a whole positive id, since
// there is then no promise to answer.
std::optional<BridgeRequest> bridgeRequestOf(nlohmann::json message);

// The answer to request `id`, as the JSON text the page's bridge takes. Texts of any bytes (a
// picked file's names) reach the page replaced, never refused.
std::string bridgeAnswer(std::int64_t id, const CommandAnswer& answer);

}  // namespace orvel::host
