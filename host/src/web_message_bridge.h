// What the Windows shell decides about the web view, as plain logic: the app origin and its
// requests, where the window may navigate, and the invoke bridge's messages. WebView2 delivers
// requests and messages; these functions say what to do with them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host_commands.h"

namespace orvel::host {

// Plain HTTP on a reserved name under the loopback domain: the web view answers it from the
// embedded document set and never resolves it on a network.
inline constexpr std::string_view WEB_APP_ORIGIN = "http://orvel.localhost";
inline constexpr std::string_view WEB_APP_START_URI = "http://orvel.localhost/index.html";
// The filter under which the web view hands the app origin's requests to the host.
inline constexpr std::string_view WEB_APP_REQUEST_FILTER = "http://orvel.localhost/*";

// The path of a request to the app origin ("/index.html"), without query or fragment; nothing
// for any other address, a look-alike host or a port included.
std::optional<std::string> appOriginPath(std::string_view uri);

// The window shows the app origin only: navigation anywhere else, file: addresses included, is
// cancelled.
bool mayNavigateTo(std::string_view uri);

// A bridge request: the id its answer carries back, and the request for CommandRegistry.
struct WebMessageCall {
  std::int64_t id = 0;
  std::string request;
};

// A web message as WebView2 delivers it: the sending document's address and the message text.
// Only the app origin's documents may call; a message that is not a bridge request (no whole
// positive id) is dropped, since there is no promise to answer.
std::optional<WebMessageCall> parseWebMessage(std::string_view source, std::string_view message);

// The JSON posted back to the page: {"id", "ok": true, "value"} or {"id", "ok": false, "error"}.
std::string webMessageAnswer(std::int64_t id, const CommandAnswer& answer);

}  // namespace orvel::host
