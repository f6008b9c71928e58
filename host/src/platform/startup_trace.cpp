// The start-up marks. The page's marks are taken on the page's own clock (its time origin plus
// the time since), so the delay of the message that carries them does not count.
#include "platform/startup_trace.h"

#include <cstdio>
#include <string>

namespace orvel::host {
namespace {

constexpr const char* HANDLER = "orvelStartupTrace";

// A frame's paint follows its animation-frame callbacks within the same rendering step, so the
// first task after the first callback runs once the first frame is painted.
constexpr const char* PAGE_SCRIPT = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.orvelStartupTrace;
  const mark = (name) => channel.postMessage(name + ' ' + (performance.timeOrigin + performance.now()));
  requestAnimationFrame(() => setTimeout(() => mark('first-paint'), 0));
  window.addEventListener('load', () => mark('load'));
  const watch = new MutationObserver(() => {
    const status = document.getElementById('vault-load-status');
    if (status && status.textContent === 'Ready') {
      mark('ready');
      watch.disconnect();
    }
  });
  watch.observe(document, { subtree: true, childList: true, characterData: true });
})();
)JS";

void print(const char* mark, double epochMs) {
  std::fprintf(stderr, "orvel-startup %s %.3f\n", mark, epochMs);
  std::fflush(stderr);
}

gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
  print("mapped", static_cast<double>(g_get_real_time()) / 1000.0);
  return FALSE;
}

void onMark(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  char name[32] = {};
  double at = 0;
  if (std::sscanf(text, "%31s %lf", name, &at) == 2) print(name, at);
  g_free(text);
}

}  // namespace

void traceStartup(GtkWidget* window, WebKitUserContentManager* content) {
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, HANDLER);
  g_signal_connect(content, (std::string("script-message-received::") + HANDLER).c_str(),
                   G_CALLBACK(onMark), nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(PAGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace orvel::host
