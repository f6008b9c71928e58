// Page-side scripts of the host shared by every platform. The bridge itself, which depends on the
// web view's transport, lives with each platform's shell.
#include "bridge_script.h"

namespace orvel::host {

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
