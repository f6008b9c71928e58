// The Windows shell's decisions about web messages and dropped files.
#include "platform/webview2_messages.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "app_origin.h"
#include "bridge_script.h"

namespace orvel::host {
namespace {

// In the capture phase, this takes over a trusted drop that carries files. It re-dispatches an
// empty drop at the same rounded coordinates so the page still reacts, then posts only the first
// file with that position. Without postMessageWithAdditionalObjects the listener is never added.
constexpr std::string_view DROP_FORWARD_BODY =
    R"JS(  const webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessageWithAdditionalObjects !== 'function') return;
  const post = webview.postMessageWithAdditionalObjects.bind(webview);
  const stringify = JSON.stringify;
  const round = Math.round;
  const includes = Array.prototype.includes;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const DragEventOf = DragEvent;
  const DataTransferOf = DataTransfer;
  window.addEventListener('drop', (event) => {
    const transfer = event.isTrusted && event.dataTransfer;
    if (!transfer || !includes.call(transfer.types, 'Files')) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const x = round(event.clientX), y = round(event.clientY);
    const file = transfer.files[0];
    // The page still sees the drop, without its files: their text reaches it once the host has
    // read them, as under the other hosts.
    dispatch.call(event.target, new DragEventOf('drop', {
      bubbles: true, cancelable: true, composed: true, dataTransfer: new DataTransferOf(),
      clientX: x, clientY: y,
    }));
    if (file) post(stringify({ drop: { x, y } }), [file]);
  }, true);
)JS";

// The drop script's {"drop": {"x", "y"}}, at whole coordinates.
std::optional<WebDrop> dropOf(const nlohmann::json& message) {
  const auto drop = message.find("drop");
  if (drop == message.end() || !drop->is_object()) return std::nullopt;
  // A coordinate must be a JSON integer within int range. A value such as 12.5 or 2^40 rejects the
  // whole drop instead of being clamped.
  const auto coordinate = [&](const char* name) -> std::optional<int> {
    const auto value = drop->find(name);
    if (value == drop->end() || !value->is_number_integer()) return std::nullopt;
    const std::int64_t n = value->get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(n);
  };
  const std::optional<int> x = coordinate("x"), y = coordinate("y");
  if (!x || !y) return std::nullopt;
  return WebDrop{*x, *y};
}

}  // namespace

// The script lives in a static local, so the view stays valid after the initialising lambda
// returns.
const std::string_view DROP_FORWARD_SCRIPT = [] {
  static const std::string script = appDocumentScript(WEBVIEW2_APP_ORIGIN, DROP_FORWARD_BODY);
  return std::string_view(script);
}();

// Messages whose source is not an app URI are ignored. A "drop" key decides the kind, so a
// malformed drop yields nothing rather than being tried as a bridge request.
std::optional<WebMessage> parseWebMessage(std::string_view source, std::string_view message) {
  if (!isAppUri(WEBVIEW2_APP_ORIGIN, source)) return std::nullopt;
  std::optional<nlohmann::json> parsed = parseBridgeJson(message);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (parsed->contains("drop")) {
    if (std::optional<WebDrop> drop = dropOf(*parsed)) return *drop;
    return std::nullopt;
  }
  if (std::optional<BridgeRequest> request = bridgeRequestOf(std::move(*parsed))) {
    return std::move(*request);
  }
  return std::nullopt;
}

// Only these two commands start on the task runner. A non-object request, or one without a string
// "cmd", returns false and stays on the window thread.
bool startsOffWindowThread(const nlohmann::json& request) {
  if (!request.is_object()) return false;
  const auto name = request.find("cmd");
  if (name == request.end() || !name->is_string()) return false;
  const auto& text = name->get_ref<const std::string&>();
  return text == "save_vault_file" || text == "copy_to_clipboard";
}

// Drops go straight to routes.drop. Each request gets a responder that tags its answer with the
// request's id, so the bridge script can settle the matching pending promise.
void receiveWebMessage(std::string_view source, std::string_view message,
                       const CommandRegistry& commands, TaskRunner& tasks,
                       const WebMessageRoutes& routes) {
  std::optional<WebMessage> parsed = parseWebMessage(source, message);
  if (!parsed) return;
  if (const WebDrop* drop = std::get_if<WebDrop>(&*parsed)) {
    routes.drop(*drop);
    return;
  }
  BridgeRequest& call = std::get<BridgeRequest>(*parsed);
  // The responder copies the answer route and the id, so it stays usable after this call returns,
  // when a posted task answers later.
  Responder respond = [answer = routes.answer, id = call.id](CommandAnswer result) {
    answer(id, std::move(result));
  };
  if (startsOffWindowThread(call.request)) {
    // `commands` is captured by reference, so the registry must outlive every task posted here.
    // The request and the responder are moved into the task.
    tasks.post([&commands, request = std::move(call.request), respond = std::move(respond)] {
      commands.dispatchParsed(request, respond);
    });
  } else {
    commands.dispatchParsed(call.request, std::move(respond));
  }
}

}  // namespace orvel::host
