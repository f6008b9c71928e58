// The floor of the start-up benchmark: a bare GTK window with a WebKitGTK view, sandboxed like
// the application's, loading an empty page from the same custom scheme, with the same marks.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "app_config.h"
#include "app_origin.h"
#include "platform/startup_trace.h"

namespace {

// Served for every request on the scheme, so loading the page adds almost nothing to the start-up
// being measured.
constexpr std::string_view EMPTY_PAGE = "<!DOCTYPE html><html><head><title></title></head></html>";

// Answers any path with the same page. No destroy function is passed, since the data is a static
// literal that outlives the stream.
void onRequest(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(EMPTY_PAGE.data(), EMPTY_PAGE.size(), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(EMPTY_PAGE.size()),
                                   "text/html");
  g_object_unref(stream);
}

}  // namespace

int main() {
  using namespace orvel::host;
  // Fails without a display, for example when no display server is available; the exit status is
  // then 1.
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), WINDOW_WIDTH, WINDOW_HEIGHT);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, std::string(WEBKIT_APP_ORIGIN.scheme).c_str(),
                                         onRequest, nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Attached before the view is created, so the trace sees the view's start-up from its beginning.
  traceStartup(window, content);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  // The view now holds the content manager and the context, so the local references are dropped.
  g_object_unref(content);
  g_object_unref(context);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, WEBKIT_APP_ORIGIN.startUri().c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
