// The main window: size and DPI, the web view's environment and controller (made again when
// its processes end), the app origin's requests, the bridge's web messages, dropped files, the
// refusals (navigation away, new windows, downloads, permissions), the keyboard focus, the title
// bar's colours and the session's end. Everything here runs on the window's thread; answers from
// worker threads are posted back to it before they touch WebView2.
#include "platform/webview2_shell.h"

#include <WebView2.h>
#include <dwmapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_config.h"
#include "app_origin.h"
#include "bridge_message.h"
#include "bridge_script.h"
#include "close_guard.h"
#include "command_registry.h"
#include "host_commands.h"
#include "page_host.h"
#include "platform/webview2_messages.h"
#include "platform/win32_text.h"
#include "web_process_recovery.h"
#include "window_geometry.h"

namespace orvel::host {
namespace {

constexpr const AppOrigin& ORIGIN = WEBVIEW2_APP_ORIGIN;
constexpr UINT ANSWER_MESSAGE = WM_APP + 2;
constexpr UINT RUN_MESSAGE = WM_APP + 3;  // WM_APP + 4 is Win32Questions::QUESTION_MESSAGE
constexpr UINT PAGE_LOST_MESSAGE = WM_APP + 6;
constexpr UINT RESTART_MESSAGE = WM_APP + 7;
constexpr UINT FAILED_MESSAGE = WM_APP + 8;
constexpr int ICON_RESOURCE = 32512;
constexpr wchar_t WINDOW_CLASS[] = L"OrvelMainWindow";
constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";
// Not in every SDK's dwmapi.h: the attribute that gives a window a dark title bar.
constexpr DWORD IMMERSIVE_DARK_MODE_ATTRIBUTE = 20;

constexpr char PAGE_LOST_NOTICE[] =
    "The window's page stopped unexpectedly and was started again.\n\nA locked vault that was "
    "not saved was lost with it: the message locked in it is gone from memory as well, so it "
    "cannot be saved now. Lock the message again if you still have it.";
constexpr char BROWSER_LOST_NOTICE[] =
    "Orvel's web view stopped unexpectedly and could not be started again, so Orvel closes.";

// A COM event or completion handler around a function, for the WebView2 interfaces that take
// one: Interface's Invoke(Args...) calls it.
template <typename Interface, const IID& Iid, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  std::function<HRESULT(Args...)> function_;
  std::atomic<ULONG> references_{1};
};

// Hands a new handler to `subscribe` and drops this side's reference.
template <typename Interface, const IID& Iid, typename... Args, typename Subscribe>
HRESULT withHandler(Subscribe subscribe, std::function<HRESULT(Args...)> function) {
  auto* handler = new Handler<Interface, Iid, Args...>(std::move(function));
  const HRESULT hr = subscribe(handler);
  handler->Release();
  return hr;
}

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

std::string fromWide(LPWSTR text) {
  std::string out = text ? toUtf8(text).value_or(std::string()) : std::string();
  CoTaskMemFree(text);
  return out;
}

std::string describe(std::string_view what, HRESULT hr) {
  return std::string(what) + ": " + systemMessage(static_cast<unsigned long>(hr));
}

// --- DPI ---

UINT dpiOf(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi) return getDpi(window);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// What the frame adds around the client area at `dpi`.
FrameInsets frameInsets(HWND window, UINT dpi) {
  RECT rect{0, 0, 0, 0};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjustForDpi) {
    adjustForDpi(&rect, style, FALSE, exStyle, dpi);
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return {-rect.left, -rect.top, rect.right, rect.bottom};
}

ScreenRect workAreaOf(HWND window, DWORD fallback) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, fallback), &monitor);
  const RECT& area = monitor.rcWork;
  return {area.left, area.top, area.right, area.bottom};
}

void sizeAndCentre(HWND window) {
  const UINT dpi = dpiOf(window);
  const ScreenRect rect = initialWindowRect(workAreaOf(window, MONITOR_DEFAULTTOPRIMARY), dpi,
                                            frameInsets(window, dpi));
  SetWindowPos(window, nullptr, rect.left, rect.top, rect.width(), rect.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The title bar follows the system's light or dark setting for applications.
void followSystemColours(HWND window) {
  DWORD light = 1;
  DWORD size = sizeof light;
  RegGetValueW(HKEY_CURRENT_USER,
               L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  const BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, IMMERSIVE_DARK_MODE_ATTRIBUTE, &dark, sizeof dark);
}

// WebView2Loader.dll, found beside the program only and loaded when a window is to open, so
// that the options that print need no DLL and a missing one is reported in our own words.
using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::optional<std::string> loadWebView2Loader(CreateEnvironmentFn& create) {
  const HMODULE loader = LoadLibraryExW(
      LOADER_DLL, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!loader) {
    return "WebView2Loader.dll could not be loaded from the program's folder: " +
           systemMessage(GetLastError());
  }
  create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return "WebView2Loader.dll: " + systemMessage(GetLastError());
  return std::nullopt;
}

// --- the shell ---

struct Shell final : PageShell {
  const WindowSetup* setup = nullptr;
  std::optional<PageHost> page;
  HWND window = nullptr;
  CreateEnvironmentFn createEnvironment = nullptr;
  std::wstring profile;
  std::optional<std::string> failure;
  // Shown once the first web view exists, so a runtime that fails shows no empty window.
  bool shown = false;
  int remakes = 0;
  // Counts the web views made; a completion or event of one that was replaced is ignored.
  int generation = 0;
  // The dialogs and questions, which run on the window's thread from its own messages.
  Win32Dialogs* nativeDialogs = nullptr;
  Win32Questions* questions = nullptr;

  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* view = nullptr;

  void runScript(const std::string& script) override {
    if (view) view->ExecuteScript(toUtf16(script).value_or(L"").c_str(), nullptr);
  }

  // A message to the window, which Windows drops once the window is gone.
  ToWindowThread windowThread() override {
    return [target = window](std::function<void()> work) {
      auto* posted = new std::function<void()>(std::move(work));
      if (!PostMessageW(target, RUN_MESSAGE, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
    };
  }

  // Ends the window with `description` as the failure. Once the window is on screen, the user
  // is told first, in the window's own words (standard error is seen by none).
  void fail(std::string description, const char* notice = nullptr) {
    if (failure) return;
    failure = std::move(description);
    if (!shown) {
      DestroyWindow(window);
      return;
    }
    // Shown from the window's own message, not from inside a WebView2 event.
    if (!PostMessageW(window, FAILED_MESSAGE, 0, reinterpret_cast<LPARAM>(notice))) {
      DestroyWindow(window);
    }
  }
};

struct Answer {
  std::int64_t id;
  CommandAnswer answer;
};

// Minimised, the view is hidden rather than given no room: it then stops drawing and its page
// knows it is not seen.
void resizeView(Shell& shell) {
  if (!shell.controller) return;
  if (IsIconic(shell.window)) {
    shell.controller->put_IsVisible(FALSE);
    return;
  }
  RECT bounds{};
  GetClientRect(shell.window, &bounds);
  shell.controller->put_Bounds(bounds);
  shell.controller->put_IsVisible(TRUE);
}

// The keyboard goes to the page: on start, when the window is activated or gets the focus, and
// after each dialog and question. The top-level window itself takes no typing.
void focusView(Shell& shell) {
  if (!shell.controller || !IsWindow(shell.window) || IsIconic(shell.window)) return;
  shell.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// The system holds a logoff or shutdown while the close guard would ask, with its reason.
void followSessionEndDecision(Shell& shell) {
  const std::optional<std::string> reason = shell.setup->closeGuard.sessionEndBlockReason();
  if (reason) {
    ShutdownBlockReasonCreate(shell.window, toUtf16(*reason).value_or(L"").c_str());
  } else {
    ShutdownBlockReasonDestroy(shell.window);
  }
}

HRESULT serveRequest(Shell& shell, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ICoreWebView2WebResourceRequest* request = nullptr;
  if (FAILED(args->get_Request(&request))) return S_OK;
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  request->Release();
  const HttpResponse answer = shell.page->serve(fromWide(uri));
  std::string headers;
  for (const auto& [name, value] : answer.headers) headers += name + ": " + value + "\r\n";
  IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                    static_cast<UINT>(answer.body.size()));
  ICoreWebView2WebResourceResponse* response = nullptr;
  const std::wstring reason = answer.status == 200 ? L"OK" : L"Not Found";
  if (SUCCEEDED(shell.environment->CreateWebResourceResponse(body, answer.status, reason.c_str(),
                                                             toUtf16(headers).value_or(L"").c_str(),
                                                             &response))) {
    args->put_Response(response);
    response->Release();
  }
  if (body) body->Release();
  return S_OK;
}

// The path of the first object a message carries, when it is a file: nothing inside when its
// name has no UTF-8 form; nothing at all when there is no such file.
std::optional<std::optional<std::string>> firstFilePath(
    ICoreWebView2WebMessageReceivedEventArgs* args) {
  ICoreWebView2WebMessageReceivedEventArgs2* args2 = nullptr;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                  reinterpret_cast<void**>(&args2)))) {
    return std::nullopt;
  }
  ICoreWebView2ObjectCollectionView* objects = nullptr;
  IUnknown* object = nullptr;
  ICoreWebView2File* file = nullptr;
  LPWSTR path = nullptr;
  UINT32 count = 0;
  std::optional<std::optional<std::string>> found;
  if (SUCCEEDED(args2->get_AdditionalObjects(&objects)) && objects &&
      SUCCEEDED(objects->get_Count(&count)) && count > 0 &&
      SUCCEEDED(objects->GetValueAtIndex(0, &object)) && object &&
      SUCCEEDED(object->QueryInterface(IID_ICoreWebView2File, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->get_Path(&path)) && path) {
    found = toUtf8(path);
  }
  CoTaskMemFree(path);
  release(file);
  release(object);
  release(objects);
  release(args2);
  return found;
}

// A dropped file is read on a worker under the pick rules; the page hears the outcome.
void receiveDrop(Shell& shell, const WebDrop& drop,
                 ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (const std::optional<std::optional<std::string>> path = firstFilePath(args)) {
    shell.page->fileDropped(*path, drop);
  }
}

HRESULT receiveMessage(Shell& shell, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr, message = nullptr;
  args->get_Source(&source);
  const std::string from = fromWide(source);
  // Anything but a string is neither a bridge request nor a drop.
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;
  const HWND window = shell.window;
  WebMessageRoutes routes{
      [&shell, args](const WebDrop& drop) { receiveDrop(shell, drop, args); },
      [window](std::int64_t id, CommandAnswer answer) {
        auto* posted = new Answer{id, std::move(answer)};
        if (!PostMessageW(window, ANSWER_MESSAGE, 0, reinterpret_cast<LPARAM>(posted))) {
          delete posted;
        }
      }};
  receiveWebMessage(from, fromWide(message), shell.setup->commands, shell.setup->tasks, routes);
  return S_OK;
}

// An added script runs only in documents created after its completion, so each script waits for
// the one before it, and the first document is asked for only once the last is in: a page
// without its bridge would save nothing for the whole session.
void addScriptsThenNavigate(Shell& shell, std::shared_ptr<const std::vector<std::string>> scripts,
                            std::size_t next) {
  const HRESULT hr =
      withHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                  IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [&](auto* h) {
            return shell.view->AddScriptToExecuteOnDocumentCreated(
                toUtf16((*scripts)[next]).value_or(L"").c_str(), h);
          },
          std::function<HRESULT(HRESULT, LPCWSTR)>(
              [&shell, scripts, next, generation = shell.generation](HRESULT result, LPCWSTR) {
                if (generation != shell.generation) return S_OK;
                if (FAILED(result)) {
                  shell.fail(describe("the page's bridge could not be installed", result));
                } else if (next + 1 < scripts->size()) {
                  addScriptsThenNavigate(shell, scripts, next + 1);
                } else {
                  shell.view->Navigate(toUtf16(ORIGIN.startUri()).value_or(L"").c_str());
                }
                return S_OK;
              }));
  if (FAILED(hr)) shell.fail(describe("the page's bridge could not be installed", hr));
}

// The page that held the window's state is gone: so is what it told the close guard. A locked
// vault not yet saved went with it, and the user hears so, since nothing can bring it back.
void pageEnded(Shell& shell) {
  shell.page->pageGone();
  if (shell.setup->closeGuard.forgetPage()) PostMessageW(shell.window, PAGE_LOST_MESSAGE, 0, 0);
}

WebProcessFailure failureOf(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return WebProcessFailure::RendererEnded;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return WebProcessFailure::RendererNotAnswering;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return WebProcessFailure::BrowserEnded;
    default:
      return WebProcessFailure::OtherEnded;
  }
}

// The plan is carried out here; a view to be made again is made from the window's own message,
// outside the event of the view it replaces.
void processFailed(Shell& shell, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return;
  const WebRecoveryPlan plan = recoveryFor(failureOf(kind), shell.remakes);
  if (plan.pageGone) pageEnded(shell);
  switch (plan.action) {
    case WebRecovery::Reload:
      shell.view->Reload();
      break;
    case WebRecovery::Remake:
    case WebRecovery::GiveUp:
      ++shell.generation;  // nothing more from the old view
      PostMessageW(shell.window, RESTART_MESSAGE, plan.action == WebRecovery::GiveUp, 0);
      break;
    case WebRecovery::Nothing:
      break;
  }
}

void configureView(Shell& shell) {
  ICoreWebView2Settings* settings = nullptr;
  if (SUCCEEDED(shell.view->get_Settings(&settings))) {
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    ICoreWebView2Settings3* settings3 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                           reinterpret_cast<void**>(&settings3)))) {
      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
      settings3->Release();
    }
    // The phrase fields must never be offered for saving, nor filled in from a store.
    ICoreWebView2Settings4* settings4 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings4,
                                           reinterpret_cast<void**>(&settings4)))) {
      settings4->put_IsPasswordAutosaveEnabled(FALSE);
      settings4->put_IsGeneralAutofillEnabled(FALSE);
      settings4->Release();
    }
    ICoreWebView2Settings5* settings5 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                           reinterpret_cast<void**>(&settings5)))) {
      settings5->put_IsPinchZoomEnabled(FALSE);
      settings5->Release();
    }
    // The program asks the network for nothing; no address of ours goes to a reputation service.
    ICoreWebView2Settings8* settings8 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings8,
                                           reinterpret_cast<void**>(&settings8)))) {
      settings8->put_IsReputationCheckingRequired(FALSE);
      settings8->Release();
    }
    settings->Release();
  }

  ICoreWebView2* view = shell.view;
  EventRegistrationToken token{};

  const std::wstring filter = toUtf16(ORIGIN.pattern()).value_or(L"");
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  withHandler<ICoreWebView2WebResourceRequestedEventHandler,
              IID_ICoreWebView2WebResourceRequestedEventHandler>(
      [&](auto* h) { return view->add_WebResourceRequested(h, &token); },
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*)>(
          [&shell](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return serveRequest(shell, args);
          }));

  withHandler<ICoreWebView2WebMessageReceivedEventHandler,
              IID_ICoreWebView2WebMessageReceivedEventHandler>(
      [&](auto* h) { return view->add_WebMessageReceived(h, &token); },
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*)>(
          [&shell](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return receiveMessage(shell, args);
          }));

  withHandler<ICoreWebView2NavigationStartingEventHandler,
              IID_ICoreWebView2NavigationStartingEventHandler>(
      [&](auto* h) { return view->add_NavigationStarting(h, &token); },
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*)>(
          [&shell](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            if (!shell.page->isApp(fromWide(uri))) args->put_Cancel(TRUE);
            return S_OK;
          }));

  withHandler<ICoreWebView2NavigationCompletedEventHandler,
              IID_ICoreWebView2NavigationCompletedEventHandler>(
      [&](auto* h) { return view->add_NavigationCompleted(h, &token); },
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*)>(
          [&shell](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = FALSE;
            args->get_IsSuccess(&success);
            if (success) shell.page->pageLoaded();
            return S_OK;
          }));

  // No second window: a link or script that asks for one gets nothing.
  withHandler<ICoreWebView2NewWindowRequestedEventHandler,
              IID_ICoreWebView2NewWindowRequestedEventHandler>(
      [&](auto* h) { return view->add_NewWindowRequested(h, &token); },
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*)>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
          }));

  withHandler<ICoreWebView2PermissionRequestedEventHandler,
              IID_ICoreWebView2PermissionRequestedEventHandler>(
      [&](auto* h) { return view->add_PermissionRequested(h, &token); },
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*)>(
          [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          }));

  withHandler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
      [&](auto* h) { return view->add_ProcessFailed(h, &token); },
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*)>(
          [&shell, generation = shell.generation](ICoreWebView2*,
                                                  ICoreWebView2ProcessFailedEventArgs* args) {
            if (generation == shell.generation) processFailed(shell, args);
            return S_OK;
          }));

  ICoreWebView2_4* view4 = nullptr;
  if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(&view4)))) {
    withHandler<ICoreWebView2DownloadStartingEventHandler,
                IID_ICoreWebView2DownloadStartingEventHandler>(
        [&](auto* h) { return view4->add_DownloadStarting(h, &token); },
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*)>(
            [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
              args->put_Cancel(TRUE);
              args->put_Handled(TRUE);
              return S_OK;
            }));
    view4->Release();
  }

  std::vector<std::string> scripts = {bridgeScript(BridgeTransport::WebView2WebMessage),
                                      std::string(DROP_FORWARD_SCRIPT)};
  if (shell.setup->launchFile) scripts.emplace_back(START_ON_OPEN_SCRIPT);
  addScriptsThenNavigate(shell, std::make_shared<const std::vector<std::string>>(scripts), 0);
}

HRESULT onController(Shell& shell, HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    shell.fail(describe("the web view could not be created", result),
               shell.shown ? BROWSER_LOST_NOTICE : nullptr);
    return S_OK;
  }
  shell.controller = controller;
  controller->AddRef();
  if (FAILED(controller->get_CoreWebView2(&shell.view))) {
    shell.fail("the web view could not be created", shell.shown ? BROWSER_LOST_NOTICE : nullptr);
    return S_OK;
  }
  // The window appears only now that its view exists.
  if (!shell.shown) {
    shell.shown = true;
    ShowWindow(shell.window, SW_SHOWNORMAL);
    SetForegroundWindow(shell.window);
  }
  resizeView(shell);
  configureView(shell);
  focusView(shell);
  return S_OK;
}

HRESULT onEnvironment(Shell& shell, HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    shell.fail(describe("the WebView2 runtime could not be started", result),
               shell.shown ? BROWSER_LOST_NOTICE : nullptr);
    return S_OK;
  }
  shell.environment = environment;
  environment->AddRef();
  const HRESULT hr = withHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                 IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&](auto* h) { return environment->CreateCoreWebView2Controller(shell.window, h); },
      std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>(
          [&shell](HRESULT r, ICoreWebView2Controller* c) { return onController(shell, r, c); }));
  if (FAILED(hr)) {
    shell.fail(describe("the web view could not be created", hr),
               shell.shown ? BROWSER_LOST_NOTICE : nullptr);
  }
  return S_OK;
}

// Asks for the environment; its completion makes the controller. A failure here means no
// runtime at all.
HRESULT startEnvironment(Shell& shell) {
  ++shell.generation;
  return withHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                     IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [&](auto* h) {
        return shell.createEnvironment(
            nullptr, shell.profile.empty() ? nullptr : shell.profile.c_str(), nullptr, h);
      },
      std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>(
          [&shell](HRESULT r, ICoreWebView2Environment* e) { return onEnvironment(shell, r, e); }));
}

void closeView(Shell& shell) {
  if (shell.controller) shell.controller->Close();
  release(shell.view);
  release(shell.controller);
  release(shell.environment);
}

// After the browser process ended: a new environment and controller for the same window, unless
// it has ended too often.
void restartView(Shell& shell, bool giveUp) {
  closeView(shell);
  if (giveUp) {
    shell.fail("the WebView2 browser process kept ending", BROWSER_LOST_NOTICE);
    return;
  }
  ++shell.remakes;
  const HRESULT hr = startEnvironment(shell);
  if (FAILED(hr)) {
    shell.fail(describe("the WebView2 runtime could not be started again", hr),
               BROWSER_LOST_NOTICE);
  }
}

void showNotice(HWND window, const std::string& text) {
  MessageBoxW(window, toUtf16(text).value_or(L"").c_str(),
              toUtf16(PRODUCT_NAME).value_or(L"Orvel").c_str(), MB_OK | MB_ICONWARNING);
}

// The web view's profile: a normal persistent one in the user's local application data.
std::wstring profileFolder() {
  PWSTR local = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    folder = std::wstring(local) + L"\\" + toUtf16(APP_ID).value_or(L"Orvel") + L"\\EBWebView";
  }
  CoTaskMemFree(local);
  return folder;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* shell = reinterpret_cast<Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETMINMAXINFO: {
      const UINT dpi = dpiOf(window);
      const ScreenSize minimum = minimumWindowSize(workAreaOf(window, MONITOR_DEFAULTTONEAREST),
                                                   dpi, frameInsets(window, dpi));
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {minimum.width, minimum.height};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (shell) resizeView(*shell);
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      // The view places its own pop-ups and accessibility rectangles from the window's position.
      if (shell && shell->controller) shell->controller->NotifyParentWindowPositionChanged();
      break;
    case WM_ACTIVATE: {
      const LRESULT handled = DefWindowProcW(window, message, wParam, lParam);
      if (shell && LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) focusView(*shell);
      return handled;
    }
    case WM_SETFOCUS:
      if (shell) focusView(*shell);
      return 0;
    case WM_SETTINGCHANGE:
      if (lParam && lstrcmpW(reinterpret_cast<LPCWSTR>(lParam), L"ImmersiveColorSet") == 0) {
        followSystemColours(window);
      }
      break;
    case WM_QUERYENDSESSION:
      // Logoff, shutdown or a restart for an update: held, with the guard's reason, while a
      // close would ask; the system then lets the user decide.
      return shell && shell->setup->closeGuard.sessionEndBlockReason() ? FALSE : TRUE;
    case WM_ENDSESSION:
      // The session ends (wParam TRUE: nothing was unsaved, or the user chose to end it anyway)
      // or goes on. Ending, the window closes as it would at the user's own close, so that a
      // restart for an update finds the program gone; nothing is written, since a vault is only
      // ever written by the user's own save.
      if (wParam) DestroyWindow(window);
      return 0;
    case WM_CLOSE:
      // A vault that exists only on screen is not lost without asking.
      if (shell && !shell->setup->closeGuard.allowClose([window] { DestroyWindow(window); })) {
        return 0;
      }
      DestroyWindow(window);
      return 0;
    case Win32Questions::QUESTION_MESSAGE:
      if (shell && shell->questions) {
        shell->questions->runPosted(lParam);
        focusView(*shell);
      }
      return 0;
    case Win32Dialogs::DIALOG_MESSAGE:
      if (shell && shell->nativeDialogs) {
        shell->nativeDialogs->runPosted(lParam);
        focusView(*shell);
      }
      return 0;
    case PAGE_LOST_MESSAGE:
      if (shell) {
        showNotice(window, PAGE_LOST_NOTICE);
        focusView(*shell);
      }
      return 0;
    case RESTART_MESSAGE:
      if (shell) restartView(*shell, wParam != 0);
      return 0;
    case FAILED_MESSAGE:
      if (lParam) showNotice(window, reinterpret_cast<const char*>(lParam));
      DestroyWindow(window);
      return 0;
    case ANSWER_MESSAGE: {
      const std::unique_ptr<Answer> answer(reinterpret_cast<Answer*>(lParam));
      if (shell && shell->view) {
        const std::string json = bridgeAnswer(answer->id, answer->answer);
        shell->view->PostWebMessageAsJson(toUtf16(json).value_or(L"null").c_str());
      }
      return 0;
    }
    case RUN_MESSAGE: {
      const std::unique_ptr<std::function<void()>> work(
          reinterpret_cast<std::function<void()>*>(lParam));
      if (shell) (*work)();
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::optional<std::string> runWebView2Window(HINSTANCE instance, const WindowSetup& setup,
                                             const Win32Owned& owned) {
  Shell shell;
  shell.setup = &setup;
  if (auto missing = loadWebView2Loader(shell.createEnvironment)) return missing;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return describe("COM could not be initialised", com);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE),
                                                    IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  windowClass.hIconSm = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON,
                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  windowClass.lpszClassName = WINDOW_CLASS;
  if (!RegisterClassExW(&windowClass)) return "the window class: " + systemMessage(GetLastError());

  const std::wstring title = toUtf16(PRODUCT_NAME).value_or(L"Orvel");
  shell.window = CreateWindowExW(0, WINDOW_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 instance, &shell);
  if (!shell.window) return "the window: " + systemMessage(GetLastError());
  sizeAndCentre(shell.window);
  followSystemColours(shell.window);

  shell.nativeDialogs = &owned.dialogs;
  shell.questions = &owned.questions;
  owned.dialogs.setOwner(shell.window);
  owned.questions.setOwner(shell.window);
  setup.closeGuard.onChange([&shell] { followSessionEndDecision(shell); });

  shell.page.emplace(setup, ORIGIN, shell);
  shell.page->readLaunchFile();

  shell.profile = profileFolder();
  const HRESULT started = startEnvironment(shell);
  if (FAILED(started)) {
    setup.closeGuard.onChange(nullptr);
    DestroyWindow(shell.window);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    CoUninitialize();
    return describe("the WebView2 runtime could not be found", started);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  closeView(shell);
  setup.closeGuard.onChange(nullptr);
  CoUninitialize();
  return shell.failure;
}

}  // namespace orvel::host
