// What the Windows shell decides about the web view, as plain logic: the app origin and its
// requests, where the window may navigate, and the invoke bridge's messages. WebView2 delivers
// requests and messages; these functions say what to do with them, dropped files included.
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

// Whether a request starts on a worker rather than the window's thread: saving first looks for
// the Downloads folder (a home on a network drive that is gone takes seconds to answer) and
// copying may wait for another program to let go of the clipboard. Their dialogs and the
// clipboard may be reached from any thread. Everything else, the close guard's reports among
// it, stays on the window's thread, in order.
bool startsOffWindowThread(std::string_view request);

// The JSON posted back to the page: {"id", "ok": true, "value"} or {"id", "ok": false, "error"}.
std::string webMessageAnswer(std::int64_t id, const CommandAnswer& answer);

// --- dropped files ---
//
// WebView2 hands a file dropped from outside to the page with its contents, which the page would
// read by its own, laxer rules. DROP_FORWARD_SCRIPT takes such a drop away from the page: it
// posts {"drop": {"x", "y"}} with the first dropped file as the message's additional object, from
// which the host learns the file's path. The host reads it as a picked file and hands it to the
// page as the Linux host does: as a drop at the same point (DROP_DELIVERY_SCRIPT), or a refusal
// (FILE_REFUSED_SCRIPT).

// Injected at document start beside the bridge, in the app origin's top document.
extern const std::string_view DROP_FORWARD_SCRIPT;

// Where a drop landed, in the page's CSS pixels.
struct WebDrop {
  int x = 0;
  int y = 0;
};

// The drop script's message from the app origin; nothing for any other message or sender.
std::optional<WebDrop> parseDropMessage(std::string_view source, std::string_view message);

// Reads the dropped file as a picked file is read (size cap, regular files, strict UTF-8).
// `path` is nothing when the file's name has no UTF-8 form (a lone surrogate in a Windows name).
CommandAnswer loadDroppedFile(FileSystem& files, const std::optional<std::string>& path);

// The script that tells the page what became of a drop: the file the host read, delivered at the
// drop's point, or the refusal's words.
std::string dropAnswerScript(const WebDrop& drop, const CommandAnswer& answer);

// The script that hands the file named on the command line to the page, or its refusal.
std::string launchFileScript(const CommandAnswer& answer);

}  // namespace orvel::host
