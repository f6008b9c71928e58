// Page-side scripts of the host. The bridge captures everything it uses while the page has not
// yet run a line, so later changes to the page's globals cannot redirect it.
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
