// Scripts the host puts into the page: the invoke bridge, and the hand-over of a dropped file.
#pragma once

#include <string>
#include <string_view>

#include "app_origin.h"

namespace orvel::host {

// The global the page looks for; its `invoke(cmd, args)` returns a promise of the command's
// result, rejected with the command's error text as a plain string.
inline constexpr std::string_view BRIDGE_GLOBAL = "__ORVEL__";
// The script message handler that carries bridge requests under WebKit.
inline constexpr std::string_view BRIDGE_HANDLER = "orvelInvoke";

// How a bridge request reaches the host; the only part of the bridge that differs between the web
// views. Every request is {"id", "cmd", "args"} and every answer is the host's bridgeAnswer
// (bridge_message.h), whatever carries them.
enum class BridgeTransport {
  // A script message handler (BRIDGE_HANDLER): the reply to a request is the promise its
  // postMessage returns. Its page is served from WEBKIT_APP_ORIGIN.
  WebKitMessageHandler,
  // WebView2's web messages: requests go out with chrome.webview.postMessage, answers come back
  // as message events. Its page is served from WEBVIEW2_APP_ORIGIN.
  WebView2WebMessage,
};

// `body` as a document-start script that runs in the top document of `origin` only, whatever
// frames and pages the web view adds it to; `body` may end early with `return`.
std::string appDocumentScript(const AppOrigin& origin, std::string_view body);

// The invoke bridge over `transport`, injected at document start before any of the page's own
// scripts. It installs BRIDGE_GLOBAL in the app origin's top document only, and captures
// everything it uses while the page has not yet run a line, so later changes to the page's
// globals cannot redirect it.
std::string bridgeScript(BridgeTransport transport);

// Injected at document start beside the bridge: a file dragged in from outside reaches the page
// as its content (see DROP_DELIVERY_SCRIPT), so the web view's own drop, which carries only the
// file's location, must not insert that location into a text field or open it.
extern const std::string_view DROP_GUARD_SCRIPT;

// Injected at document start when the program was started with a file: marks the document's root
// with the class "app-start-open" as soon as it exists, so that the window shows "Open a vault"
// from its first paint, before the page's scripts have run.
extern const std::string_view START_ON_OPEN_SCRIPT;

// The scripts below are bodies of async functions. `file` is the JSON text of {"text", "name"}:
// JSON, because a file may hold a NUL, which the hand-over's strings cannot carry.

// Takes `file`, `x` and `y`: hands a file that the host has read to the page as a drop event at
// that point, since the web view's own drop carries no files.
extern const std::string_view DROP_DELIVERY_SCRIPT;

// Takes `reason`: tells the page that the host refused a dropped file, with an
// "orvel-file-refused" event whose detail is {reason}.
extern const std::string_view FILE_REFUSED_SCRIPT;

// Takes `file`, whose JSON is {"reason"} instead when the host refused the file: hands the file
// named on the command line to the page with an "orvel-launch-file" event whose detail is
// {file: File} or {reason}.
extern const std::string_view LAUNCH_FILE_SCRIPT;

}  // namespace orvel::host
