// The invoke bridge over WebView2's web messages: a request goes out as one message carrying an
// id, and the host posts the answer back with the same id (web_message_bridge.h). It captures
// everything it uses while the page has not yet run a line, so later changes to the page's
// globals cannot redirect it.
#include "bridge_script.h"

namespace orvel::host {

const std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  // Added to every frame: only the app origin's top document gets the bridge.
  if (window.top !== window || window.location.origin !== 'http://orvel.localhost') return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const post = webview.postMessage.bind(webview);
  const listen = webview.addEventListener.bind(webview);
  const stringify = JSON.stringify;
  const PromiseOf = Promise;
  const reject = Promise.reject.bind(Promise);
  const errorText = (e) =>
    e !== null && typeof e === 'object' && typeof e.message === 'string' ? e.message : String(e);
  // Keyed by request id; no prototype, so nothing the page adds to objects can answer for it.
  const pending = Object.create(null);
  let lastId = 0;
  listen('message', (event) => {
    const answer = event.data;
    if (answer === null || typeof answer !== 'object' || typeof answer.id !== 'number') return;
    const waiting = pending[answer.id];
    if (!waiting) return;
    delete pending[answer.id];
    if (answer.ok === true) waiting.resolve(answer.value);
    else waiting.reject(typeof answer.error === 'string' ? answer.error : 'malformed answer');
  });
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
        post(request);
      } catch (e) {
        delete pending[id];
        rejectAnswer(errorText(e));
      }
    });
  };
  Object.defineProperty(window, '__ORVEL__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

}  // namespace orvel::host
