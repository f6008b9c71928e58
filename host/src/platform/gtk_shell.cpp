// The main window: web view set-up, the app origin's scheme handler, the bridge's message
// handler, navigation and zoom refusals, file drops, and the session's end. Everything here runs
// on the main thread; answers from worker threads are brought back to it before they touch
// WebKit.
#include "platform/gtk_shell.h"

#include <gdk/gdkkeysyms.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "app_config.h"
#include "app_origin.h"
#include "bridge_message.h"
#include "bridge_script.h"
#include "page_host.h"
#include "platform/gtk_appearance.h"
#include "platform/gtk_file_drop.h"
#include "platform/startup_trace.h"

namespace orvel::host {
namespace {

gboolean runOnWindowThread(gpointer data) {
  const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (*work)();
  return G_SOURCE_REMOVE;
}

struct Shell final : PageShell {
  const WindowSetup* setup = nullptr;
  std::optional<PageHost> page;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The drag over the view and its URI list, kept until its drop.
  GdkDragContext* dragContext = nullptr;
  std::string dragUris;
  bool dropPending = false;  // dropped before its data arrived
  int dropX = 0, dropY = 0;

  void runScript(const std::string& script) override {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // The default main context runs only while the window's loop does.
  ToWindowThread windowThread() override {
    return [](std::function<void()> work) {
      g_main_context_invoke(nullptr, runOnWindowThread, new std::function<void()>(std::move(work)));
    };
  }
};

constexpr const AppOrigin& ORIGIN = WEBKIT_APP_ORIGIN;

// --- the app origin ---

void onAppRequest(WebKitURISchemeRequest* request, gpointer data) {
  const Shell& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  HttpResponse answer = shell.page->serve(uri ? uri : "");
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // The header set replaces the content type, so the content type travels inside it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- the invoke bridge ---

// A request's reply, held until its command answers. Released on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;  // the context of the request, on which the answer is built
  std::int64_t id;
};

struct Delivery {
  std::shared_ptr<PendingReply> pending;
  CommandAnswer answer;
};

gboolean deliverAnswer(gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  PendingReply& pending = *delivery->pending;
  if (!pending.reply) return G_SOURCE_REMOVE;
  const std::string json = bridgeAnswer(pending.id, delivery->answer);
  JSCValue* value = jsc_value_new_from_json(pending.context, json.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
  pending = {nullptr, nullptr, 0};
  return G_SOURCE_REMOVE;
}

gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer data) {
  const Shell& shell = *static_cast<Shell*>(data);
  const char* page = webkit_web_view_get_uri(shell.view);
  if (!page || !shell.page->isApp(page)) {
    webkit_script_message_reply_return_error_message(reply, "the bridge serves the app only");
    return TRUE;
  }
  std::optional<BridgeRequest> call;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    if (std::optional<nlohmann::json> parsed = parseBridgeJson(text)) {
      call = bridgeRequestOf(std::move(*parsed));
    }
    g_free(text);
  }
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, "malformed bridge request");
    return TRUE;
  }
  auto pending = std::make_shared<PendingReply>(
      PendingReply{webkit_script_message_reply_ref(reply),
                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), call->id});
  // Answers may come from a worker thread; WebKit is only touched back on the main thread.
  shell.setup->commands.dispatchParsed(call->request, [pending](CommandAnswer answer) {
    g_main_context_invoke(nullptr, deliverAnswer, new Delivery{pending, std::move(answer)});
  });
  return TRUE;
}

// --- window behaviour ---

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (uri && static_cast<Shell*>(data)->page->isApp(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Anything the view cannot show would become a download; there are none in this app.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
  return TRUE;
}

// Destroyed rather than asked to close: while a modal file dialog holds the input, GTK ignores a
// close request for the window beneath it, and a close from the view must still end the program.
void onViewClose(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(static_cast<Shell*>(data)->window);
}

// Every way of closing the window (its close button, the window manager, Ctrl+Q, Ctrl+W) arrives
// here; the guard asks first while closing would lose the user's work.
gboolean onDeleteEvent(GtkWidget* window, GdkEvent*, gpointer data) {
  const Shell& shell = *static_cast<Shell*>(data);
  const bool closeNow =
      shell.setup->closeGuard.allowClose([window] { gtk_widget_destroy(window); });
  return closeNow ? FALSE : TRUE;
}

gboolean onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
  switch (gdk_keyval_to_lower(event->keyval)) {
    // The usual shortcuts for closing the one window, and with it the application.
    case GDK_KEY_q:
    case GDK_KEY_w:
      gtk_window_close(GTK_WINDOW(window));
      return TRUE;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
      return TRUE;
    default:
      return FALSE;
  }
}

// WebKitGTK zooms on none of these today; the level is pinned in case a later version does.
void onZoomChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// --- dropped files ---

void startDropLoad(Shell& shell, const std::string& uriList, int x, int y) {
  if (const std::optional<std::string> path = firstLocalFile(uriList)) {
    shell.page->fileDropped(path, {x, y});
  }
}

void forgetDragData(Shell& shell) {
  if (shell.dragContext) g_object_unref(shell.dragContext);
  shell.dragContext = nullptr;
  shell.dragUris.clear();
  shell.dropPending = false;
}

// The web view fetches a drag's data while the pointer moves over it, usually before the drop,
// so the URI list is kept per drag and used when the drop comes.
gboolean onDragDrop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (context == shell.dragContext && !shell.dragUris.empty()) {
    startDropLoad(shell, shell.dragUris, x, y);
    forgetDragData(shell);
  } else {
    forgetDragData(shell);
    shell.dragContext = GDK_DRAG_CONTEXT(g_object_ref(context));
    shell.dropPending = true;
    shell.dropX = x;
    shell.dropY = y;
  }
  return FALSE;  // the web view still performs its own drop
}

void onDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint,
                        GtkSelectionData* selection, guint, guint, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (gtk_selection_data_get_data_type(selection) !=
      gdk_atom_intern_static_string("text/uri-list")) {
    return;
  }
  const gint length = gtk_selection_data_get_length(selection);
  std::string uris;
  if (length > 0) {
    uris.assign(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)),
                static_cast<std::size_t>(length));
  }
  if (context == shell.dragContext && shell.dropPending) {
    startDropLoad(shell, uris, shell.dropX, shell.dropY);
    forgetDragData(shell);
    return;
  }
  if (context != shell.dragContext) {
    forgetDragData(shell);
    shell.dragContext = GDK_DRAG_CONTEXT(g_object_ref(context));
  }
  shell.dragUris = std::move(uris);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  static_cast<Shell*>(data)->page->pageLoaded();
}

// --- the session's end ---

// A logout waits, with the close guard's reason, while closing the window would ask first: the
// session manager hears of it through GTK's application inhibit. The application is registered
// for that alone, not as unique, so a second start still opens a second window.
struct SessionInhibit {
  GtkApplication* application = nullptr;
  guint cookie = 0;
  std::string reason;  // what the held inhibitor says
};

// A new reason is held before the old one is let go, so the logout is never free in between.
void followSessionEndDecision(SessionInhibit& inhibit, GtkWindow* window, const CloseGuard& guard) {
  const std::optional<std::string> reason = guard.sessionEndBlockReason();
  if (reason && inhibit.cookie && *reason == inhibit.reason) return;
  const guint held = std::exchange(inhibit.cookie, 0);
  inhibit.reason.clear();
  if (reason) {
    inhibit.cookie = gtk_application_inhibit(inhibit.application, window,
                                             GTK_APPLICATION_INHIBIT_LOGOUT, reason->c_str());
    if (inhibit.cookie) inhibit.reason = *reason;
  }
  if (held) gtk_application_uninhibit(inhibit.application, held);
}

// --- automation, for the end-to-end tests ---

WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(PRODUCT_NAME).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), data);
}

WebKitWebView* createView(Shell& shell) {
  const bool automation = shell.setup->allowAutomation;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  const std::string scheme(ORIGIN.scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), onAppRequest, &shell, nullptr);
  // A secure context gives the page its clipboard object, which the bridge glue replaces.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), &shell);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string handler(BRIDGE_HANDLER);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(),
                                                                         nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(onBridgeMessage), &shell);
  const std::string appPages = ORIGIN.pattern();
  const char* allow[] = {appPages.c_str(), nullptr};
  WebKitUserScript* bridge =
      webkit_user_script_new(bridgeScript(BridgeTransport::WebKitMessageHandler).c_str(),
                             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  WebKitUserScript* dropGuard = webkit_user_script_new(
      std::string(DROP_GUARD_SCRIPT).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, dropGuard);
  webkit_user_script_unref(dropGuard);
  if (shell.setup->launchFile) {
    WebKitUserScript* startOpen = webkit_user_script_new(
        std::string(START_ON_OPEN_SCRIPT).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, startOpen);
    webkit_user_script_unref(startOpen);
  }
  if (shell.setup->traceStartup) traceStartup(shell.window, content);

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", FALSE, "enable-javascript", TRUE,
               "javascript-can-access-clipboard", FALSE,
               "javascript-can-open-windows-automatically", FALSE,
               "enable-write-console-messages-to-stdout", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "allow-file-access-from-file-urls",
               FALSE, "allow-universal-access-from-file-urls", FALSE, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  return view;
}

}  // namespace

std::optional<std::string> runGtkWindow(const WindowSetup& setup, const GtkOwned& owned) {
  Shell shell;
  shell.setup = &setup;
  shell.page.emplace(setup, ORIGIN, shell);
  followDesktopColorScheme();

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_window_set_title(window, std::string(PRODUCT_NAME).c_str());
  gtk_window_set_default_size(window, WINDOW_WIDTH, WINDOW_HEIGHT);
  GdkGeometry limits{};
  limits.min_width = WINDOW_MIN_WIDTH;
  limits.min_height = WINDOW_MIN_HEIGHT;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/app/orvel/icons/16.png", nullptr)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  SessionInhibit inhibit;
  inhibit.application = gtk_application_new(std::string(APP_ID).c_str(), G_APPLICATION_NON_UNIQUE);
  if (g_application_register(G_APPLICATION(inhibit.application), nullptr, nullptr)) {
    gtk_window_set_application(window, inhibit.application);
    setup.closeGuard.onChange([&inhibit, window, guard = &setup.closeGuard] {
      followSessionEndDecision(inhibit, window, *guard);
    });
  }
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(shell.window, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(onDeleteEvent), &shell);
  owned.dialogs.setOwner(window);
  owned.questions.setOwner(window);

  shell.view = createView(shell);
  GtkWidget* viewWidget = GTK_WIDGET(shell.view);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(onDecidePolicy), &shell);
  g_signal_connect(shell.view, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
  g_signal_connect(shell.view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(shell.view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
  g_signal_connect(shell.view, "close", G_CALLBACK(onViewClose), &shell);
  g_signal_connect(shell.view, "notify::zoom-level", G_CALLBACK(onZoomChanged), nullptr);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(onLoadChanged), &shell);
  g_signal_connect(viewWidget, "drag-drop", G_CALLBACK(onDragDrop), &shell);
  g_signal_connect(viewWidget, "drag-data-received", G_CALLBACK(onDragDataReceived), &shell);

  gtk_container_add(GTK_CONTAINER(shell.window), viewWidget);
  shell.page->readLaunchFile();
  webkit_web_view_load_uri(shell.view, ORIGIN.startUri().c_str());
  gtk_widget_show_all(shell.window);
  gtk_window_present(window);
  gtk_main();
  setup.closeGuard.onChange(nullptr);
  g_object_unref(inhibit.application);
  return std::nullopt;
}

}  // namespace orvel::host
