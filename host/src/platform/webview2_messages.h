// What the Windows shell decides about WebView2's web messages, as plain logic: which are bridge
// requests and which are dropped files, where each goes, and what a drop hands to the page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge_message.h"
#include "command_registry.h"
#include "host_commands.h"
#include "page_host.h"

namespace orvel::host {

// A web message from the app origin, parsed once: a bridge request or a dropped file.
using WebMessage = std::variant<BridgeRequest, WebDrop>;

// A web message as WebView2 delivers it: the sending document's address and the message text.
// Only the app origin's documents may send; a message that is neither a bridge request (a whole
// positive id) nor the drop script's {"drop": {"x", "y"}} gives nothing.
std::optional<WebMessage> parseWebMessage(std::string_view source, std::string_view message);

// Whether a request starts on a worker rather than the window's thread: saving first looks for
// the Downloads folder (a home on a network drive that is gone takes seconds to answer) and
// copying may wait for another program to let go of the clipboard. Their dialogs and the
// clipboard may be reached from any thread. Everything else, the close guard's reports among
// it, stays on the window's thread, in order.
bool startsOffWindowThread(const nlohmann::json& request);

// Where the window sends what a web message asks for.
struct WebMessageRoutes {
  // A dropped file, to be read and handed over.
  std::function<void(const WebDrop&)> drop;
  // The answer to a bridge request, from whichever thread finished it, to be posted to the page.
  std::function<void(std::int64_t id, CommandAnswer)> answer;
};

// One web message, parsed once and then dispatched: a bridge request to `commands` (from `tasks`
// when it starts off the window's thread), a drop to its route; anything else is dropped.
void receiveWebMessage(std::string_view source, std::string_view message,
                       const CommandRegistry& commands, TaskRunner& tasks,
                       const WebMessageRoutes& routes);

// --- dropped files ---
//
// WebView2 hands a file dropped from outside to the page with its contents, which the page would
// read by its own, laxer rules. DROP_FORWARD_SCRIPT takes such a drop away from the page: it
// posts {"drop": {"x", "y"}} with the first dropped file as the message's additional object, from
// which the host learns the file's path. The host reads it as a picked file and hands it to the
// page as the Linux host does (PageHost::fileDropped).

// Injected at document start beside the bridge, in the app origin's top document.
extern const std::string_view DROP_FORWARD_SCRIPT;

}  // namespace orvel::host
