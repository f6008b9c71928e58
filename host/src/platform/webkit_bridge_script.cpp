// The invoke bridge over WebKit's script message handlers: each request is one message, and its
// reply is the promise that postMessage returns. It captures everything it uses while the page
// has not yet run a line, so later changes to the page's globals cannot redirect it.
#include "bridge_script.h"

namespace orvel::host {

const std::string_view BRIDGE_SCRIPT = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.orvelInvoke;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const then = Promise.prototype.then;
  const reject = Promise.reject.bind(Promise);
  // The transport rejects with an Error; callers get the host's plain error text.
  const errorText = (e) =>
    e !== null && typeof e === 'object' && typeof e.message === 'string' ? e.message : String(e);
  const invoke = (cmd, args) => {
    let request;
    try {
      request = stringify({ cmd, args: args === undefined ? null : args });
    } catch (e) {
      return reject('the arguments cannot be sent: ' + errorText(e));
    }
    let pending;
    try {
      pending = post(request);
    } catch (e) {
      return reject(errorText(e));
    }
    return then.call(pending, (value) => value, (e) => { throw errorText(e); });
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
