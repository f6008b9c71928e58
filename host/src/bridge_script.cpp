// Page-side scripts of the host, for every platform: the bridge, written once around the one line
// that differs between the web views, and the hand-over of dropped and launch files.
#include "bridge_script.h"

#include <nlohmann/json.hpp>

namespace orvel::host {
namespace {

// The bridge, with @GLOBAL@ and @TRANSPORT@ to fill in. The transport defines `send(id,
// request)`, which carries one request's text to the host and hands what comes back to
// `answer(reply)`, or to `fail(id, error)` when the request could not be carried.
constexpr std::string_view BRIDGE_SOURCE = R"JS(  const stringify = JSON.stringify;
  const PromiseOf = Promise;
  const reject = Promise.reject.bind(Promise);
  // What the page gets when something fails is the plain error text.
  const errorText = (e) =>
    e !== null && typeof e === 'object' && typeof e.message === 'string' ? e.message : String(e);
  // Keyed by request id; no prototype, so nothing the page adds to objects can answer for it.
  const pending = Object.create(null);
  const take = (id) => {
    const waiting = pending[id];
    if (waiting) delete pending[id];
    return waiting;
  };
  // The host's answer: {"id", "ok": true, "value"} or {"id", "ok": false, "error"}.
  const answer = (reply) => {
    if (reply === null || typeof reply !== 'object' || typeof reply.id !== 'number') return;
    const waiting = take(reply.id);
    if (!waiting) return;
    if (reply.ok === true) waiting.resolve(reply.value);
    else waiting.reject(typeof reply.error === 'string' ? reply.error : 'malformed answer');
  };
  const fail = (id, e) => {
    const waiting = take(id);
    if (waiting) waiting.reject(errorText(e));
  };
@TRANSPORT@
  let lastId = 0;
  const invoke = (cmd, args) => {
    const id = ++lastId;
    let request;
    try {
      request = stringify({ id, cmd, args: args === undefined ? null : args });
    } catch (e) {
      return reject('the arguments cannot be sent: ' + errorText(e));
    }
    return new PromiseOf((resolve, rejectAnswer) => {
      pending[id] = { resolve, reject: rejectAnswer };
      try {
        send(id, request);
      } catch (e) {
        fail(id, e);
      }
    });
  };
  Object.defineProperty(window, @GLOBAL@, {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
)JS";

// The reply to a request is the promise that postMessage returns; a reply that answers nothing
// fails its request rather than leaving it waiting.
constexpr std::string_view WEBKIT_TRANSPORT =
    R"JS(  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@HANDLER@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const then = Promise.prototype.then;
  const send = (id, request) => then.call(post(request), (reply) => {
    answer(reply);
    fail(id, 'malformed answer');
  }, (e) => fail(id, e));
)JS";

// Answers come back as message events carrying the request's id.
constexpr std::string_view WEBVIEW2_TRANSPORT =
    R"JS(  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  webview.addEventListener('message', (event) => answer(event.data));
  const send = (id, request) => post(request);
)JS";

std::string jsString(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

void fillIn(std::string& text, std::string_view marker, std::string_view value) {
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
}

}  // namespace

std::string appDocumentScript(const AppOrigin& origin, std::string_view body) {
  // The location's own parts, since WebKit gives a custom scheme's document no serialised origin.
  return "(() => {\n"
         "  'use strict';\n"
         "  const location = window.location;\n"
         "  if (window.top !== window || location.protocol + '//' + location.host !== " +
         jsString(origin.origin()) + ") return;\n" + std::string(body) + "})();\n";
}

std::string bridgeScript(BridgeTransport transport) {
  const bool webkit = transport == BridgeTransport::WebKitMessageHandler;
  std::string body(BRIDGE_SOURCE);
  fillIn(body, "@TRANSPORT@", webkit ? WEBKIT_TRANSPORT : WEBVIEW2_TRANSPORT);
  fillIn(body, "@HANDLER@", jsString(BRIDGE_HANDLER));
  fillIn(body, "@GLOBAL@", jsString(BRIDGE_GLOBAL));
  return appDocumentScript(webkit ? WEBKIT_APP_ORIGIN : WEBVIEW2_APP_ORIGIN, body);
}

const std::string_view DROP_GUARD_SCRIPT = R"JS((() => {
  'use strict';
  const includes = Array.prototype.includes;
  window.addEventListener('drop', (event) => {
    const transfer = event.isTrusted && event.dataTransfer;
    if (transfer && includes.call(transfer.types, 'text/uri-list')) event.preventDefault();
  }, true);
})();
)JS";

const std::string_view START_ON_OPEN_SCRIPT = R"JS((() => {
  'use strict';
  const mark = () => {
    const root = document.documentElement;
    if (root) root.classList.add('app-start-open');
    return !!root;
  };
  if (!mark()) {
    const watch = new MutationObserver(() => { if (mark()) watch.disconnect(); });
    watch.observe(document, { childList: true });
  }
})();
)JS";

const std::string_view DROP_DELIVERY_SCRIPT = R"JS(
const target = document.elementFromPoint(x, y);
if (!target) return false;
const read = JSON.parse(file);
const transfer = new DataTransfer();
transfer.items.add(new File([read.text], read.name, { type: 'text/plain' }));
target.dispatchEvent(new DragEvent('drop', {
  bubbles: true, cancelable: true, composed: true, dataTransfer: transfer, clientX: x, clientY: y,
}));
return true;
)JS";

const std::string_view FILE_REFUSED_SCRIPT = R"JS(
window.dispatchEvent(new CustomEvent('orvel-file-refused', { detail: { reason } }));
return true;
)JS";

const std::string_view LAUNCH_FILE_SCRIPT = R"JS(
const read = JSON.parse(file);
const detail = typeof read.reason === 'string'
  ? { reason: read.reason }
  : { file: new File([read.text], read.name, { type: 'text/plain' }) };
window.dispatchEvent(new CustomEvent('orvel-launch-file', { detail }));
return true;
)JS";

}  // namespace orvel::host
