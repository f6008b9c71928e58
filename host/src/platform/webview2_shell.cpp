// The main window: size and DPI, the web view's environment and controller, the app origin's
// requests, the bridge's web messages, dropped files, and the refusals (navigation away, new
// windows, downloads, permissions). Everything here runs on the window's thread; answers from
// worker threads are posted back to it before they touch WebView2.
#include "platform/webview2_shell.h"

#include <WebView2.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app_config.h"
#include "bridge_script.h"
#include "close_guard.h"
#include "command_registry.h"
#include "host_commands.h"
#include "platform/win32_clipboard.h"
#include "platform/win32_dialogs.h"
#include "platform/win32_file_system.h"
#include "platform/win32_questions.h"
#include "platform/win32_text.h"
#include "single_dialog.h"
#include "task_runner.h"
#include "web_message_bridge.h"

namespace orvel::host {
namespace {

constexpr UINT ANSWER_MESSAGE = WM_APP + 2;
constexpr UINT LAUNCH_FILE_MESSAGE = WM_APP + 3;
constexpr UINT DROP_MESSAGE = WM_APP + 5;  // WM_APP + 4 is Win32Questions::QUESTION_MESSAGE
constexpr int ICON_RESOURCE = 32512;
constexpr wchar_t WINDOW_CLASS[] = L"OrvelMainWindow";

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

// The outer size of a window whose client area is width × height logical pixels.
SIZE outerSize(HWND window, int width, int height) {
  const UINT dpi = dpiOf(window);
  RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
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
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void sizeAndCentre(HWND window) {
  const SIZE size = outerSize(window, WINDOW_WIDTH, WINDOW_HEIGHT);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  const int x = area.left + ((area.right - area.left) - size.cx) / 2;
  const int y = area.top + ((area.bottom - area.top) - size.cy) / 2;
  SetWindowPos(window, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- the shell ---

struct Shell {
  const WindowSetup* setup = nullptr;
  HWND window = nullptr;
  std::optional<std::string> failure;
  // Facilities and commands, made once the window exists (the dialogs need it as their owner).
  std::unique_ptr<Win32Dialogs> nativeDialogs;
  std::unique_ptr<SingleDialog> dialogs;
  std::unique_ptr<Win32Clipboard> clipboard;
  Win32FileSystem files;
  std::unique_ptr<HostServices> services;
  std::unique_ptr<Win32Questions> questions;
  std::unique_ptr<CloseGuard> closeGuard;
  CommandRegistry commands;
  // Declared after everything its tasks use, so it is destroyed first: its destructor finishes
  // the tasks still queued while the facilities and services they reach are alive.
  std::unique_ptr<ThreadPoolRunner> tasks;

  ICoreWebView2Environment* environment = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* view = nullptr;
  // The file named on the command line: handed over once it is read and the page has loaded.
  std::optional<CommandAnswer> launchAnswer;
  bool pageLoaded = false;
  bool launchDelivered = false;

  void fail(std::string description) {
    if (!failure) failure = std::move(description);
    DestroyWindow(window);
  }
};

struct Answer {
  std::int64_t id;
  CommandAnswer answer;
};

struct DropAnswer {
  WebDrop drop;
  CommandAnswer answer;
};

void runPageScript(Shell& shell, const std::string& script) {
  if (shell.view) shell.view->ExecuteScript(toUtf16(script).value_or(L"").c_str(), nullptr);
}

void resizeView(Shell& shell) {
  if (!shell.controller) return;
  RECT bounds{};
  GetClientRect(shell.window, &bounds);
  shell.controller->put_Bounds(bounds);
}

void deliverLaunchFile(Shell& shell) {
  if (shell.launchDelivered || !shell.pageLoaded || !shell.launchAnswer || !shell.view) return;
  shell.launchDelivered = true;
  runPageScript(shell, launchFileScript(*shell.launchAnswer));
}

HRESULT serveRequest(Shell& shell, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ICoreWebView2WebResourceRequest* request = nullptr;
  if (FAILED(args->get_Request(&request))) return S_OK;
  LPWSTR uri = nullptr;
  request->get_Uri(&uri);
  request->Release();
  const std::optional<std::string> path = appOriginPath(fromWide(uri));
  HttpResponse answer;
  if (path) {
    answer = shell.setup->documents.serve(*path, newStyleNonce);
  } else {
    answer.status = 404;
    answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    answer.body = "not found";
  }
  std::string headers;
  for (const auto& [name, value] : answer.headers) headers += name + ": " + value + "\r\n";
  IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                    static_cast<UINT>(answer.body.size()));
  ICoreWebView2WebResourceResponse* response = nullptr;
  const std::wstring reason = answer.status == 200 ? L"OK" : L"Not Found";
  if (SUCCEEDED(shell.environment->CreateWebResourceResponse(
          body, answer.status, reason.c_str(), toUtf16(headers).value_or(L"").c_str(),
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
  const std::optional<std::optional<std::string>> path = firstFilePath(args);
  if (!path) return;
  const HWND window = shell.window;
  Win32FileSystem* files = &shell.files;
  shell.tasks->post([window, files, drop, path = *path] {
    auto* posted = new DropAnswer{drop, loadDroppedFile(*files, path)};
    if (!PostMessageW(window, DROP_MESSAGE, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
  });
}

HRESULT receiveMessage(Shell& shell, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr, message = nullptr;
  args->get_Source(&source);
  const std::string from = fromWide(source);
  // Anything but a string is neither a bridge request nor a drop.
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;
  const std::string text = fromWide(message);
  if (const std::optional<WebDrop> drop = parseDropMessage(from, text)) {
    receiveDrop(shell, *drop, args);
    return S_OK;
  }
  const std::optional<WebMessageCall> call = parseWebMessage(from, text);
  if (!call) return S_OK;
  const HWND window = shell.window;
  const std::int64_t id = call->id;
  shell.commands.dispatch(call->request, [window, id](CommandAnswer answer) {
    auto* posted = new Answer{id, std::move(answer)};
    if (!PostMessageW(window, ANSWER_MESSAGE, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
  });
  return S_OK;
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
    settings->Release();
  }

  ICoreWebView2* view = shell.view;
  EventRegistrationToken token{};
  view->AddScriptToExecuteOnDocumentCreated(toUtf16(BRIDGE_SCRIPT).value_or(L"").c_str(), nullptr);
  view->AddScriptToExecuteOnDocumentCreated(toUtf16(DROP_FORWARD_SCRIPT).value_or(L"").c_str(),
                                            nullptr);
  if (shell.setup->launchFile) {
    view->AddScriptToExecuteOnDocumentCreated(toUtf16(START_ON_OPEN_SCRIPT).value_or(L"").c_str(),
                                              nullptr);
  }

  const std::wstring filter = toUtf16(WEB_APP_REQUEST_FILTER).value_or(L"");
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
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            if (!mayNavigateTo(fromWide(uri))) args->put_Cancel(TRUE);
            return S_OK;
          }));

  withHandler<ICoreWebView2NavigationCompletedEventHandler,
              IID_ICoreWebView2NavigationCompletedEventHandler>(
      [&](auto* h) { return view->add_NavigationCompleted(h, &token); },
      std::function<HRESULT(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*)>(
          [&shell](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            BOOL success = FALSE;
            args->get_IsSuccess(&success);
            if (success) {
              shell.pageLoaded = true;
              deliverLaunchFile(shell);
            }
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

  view->Navigate(toUtf16(WEB_APP_START_URI).value_or(L"").c_str());
}

HRESULT onController(Shell& shell, HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    shell.fail(describe("the web view could not be created", result));
    return S_OK;
  }
  shell.controller = controller;
  controller->AddRef();
  if (FAILED(controller->get_CoreWebView2(&shell.view))) {
    shell.fail("the web view could not be created");
    return S_OK;
  }
  resizeView(shell);
  configureView(shell);
  return S_OK;
}

HRESULT onEnvironment(Shell& shell, HRESULT result, ICoreWebView2Environment* environment) {
  if (FAILED(result) || !environment) {
    shell.fail(describe("the WebView2 runtime could not be started", result));
    return S_OK;
  }
  shell.environment = environment;
  environment->AddRef();
  const HRESULT hr =
      withHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          [&](auto* h) { return environment->CreateCoreWebView2Controller(shell.window, h); },
          std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>(
              [&shell](HRESULT r, ICoreWebView2Controller* c) { return onController(shell, r, c); }));
  if (FAILED(hr)) shell.fail(describe("the web view could not be created", hr));
  return S_OK;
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
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETMINMAXINFO: {
      const SIZE minimum = outerSize(window, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {minimum.cx, minimum.cy};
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
    case WM_CLOSE:
      // A vault that exists only on screen is not lost without asking.
      if (shell && shell->closeGuard &&
          !shell->closeGuard->allowClose([window] { DestroyWindow(window); })) {
        return 0;
      }
      DestroyWindow(window);
      return 0;
    case Win32Questions::QUESTION_MESSAGE:
      if (shell && shell->questions) shell->questions->runPosted(lParam);
      return 0;
    case Win32Dialogs::DIALOG_MESSAGE:
      if (shell && shell->nativeDialogs) shell->nativeDialogs->runPosted(lParam);
      return 0;
    case ANSWER_MESSAGE: {
      const std::unique_ptr<Answer> answer(reinterpret_cast<Answer*>(lParam));
      if (shell && shell->view) {
        const std::string json = webMessageAnswer(answer->id, answer->answer);
        shell->view->PostWebMessageAsJson(toUtf16(json).value_or(L"null").c_str());
      }
      return 0;
    }
    case DROP_MESSAGE: {
      const std::unique_ptr<DropAnswer> answer(reinterpret_cast<DropAnswer*>(lParam));
      if (shell) runPageScript(*shell, dropAnswerScript(answer->drop, answer->answer));
      return 0;
    }
    case LAUNCH_FILE_MESSAGE: {
      const std::unique_ptr<CommandAnswer> answer(reinterpret_cast<CommandAnswer*>(lParam));
      if (shell) {
        shell->launchAnswer = std::move(*answer);
        deliverLaunchFile(*shell);
      }
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::optional<std::string> runWebView2Window(HINSTANCE instance, const WindowSetup& setup) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return describe("COM could not be initialised", com);

  Shell shell;
  shell.setup = &setup;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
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

  // The facilities, in the order the commands depend on them: dialogs, then the clipboard.
  shell.nativeDialogs = std::make_unique<Win32Dialogs>(shell.window);
  shell.dialogs = std::make_unique<SingleDialog>(*shell.nativeDialogs);
  shell.clipboard = std::make_unique<Win32Clipboard>();
  shell.tasks = std::make_unique<ThreadPoolRunner>();
  shell.services = std::make_unique<HostServices>(
      HostServices{*shell.dialogs, *shell.clipboard, shell.files, *shell.tasks});
  registerHostCommands(shell.commands, *shell.services);
  shell.questions = std::make_unique<Win32Questions>(shell.window);
  shell.closeGuard = std::make_unique<CloseGuard>(*shell.questions);
  registerCloseGuardCommand(shell.commands, *shell.closeGuard);

  if (setup.launchFile) {
    const HWND window = shell.window;
    Win32FileSystem* files = &shell.files;
    shell.tasks->post([window, files, path = *setup.launchFile] {
      auto* answer = new CommandAnswer(loadLaunchFile(*files, path));
      if (!PostMessageW(window, LAUNCH_FILE_MESSAGE, 0, reinterpret_cast<LPARAM>(answer))) {
        delete answer;
      }
    });
  }

  const std::wstring profile = profileFolder();
  const HRESULT started =
      withHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                  IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [&](auto* h) {
            return CreateCoreWebView2EnvironmentWithOptions(
                nullptr, profile.empty() ? nullptr : profile.c_str(), nullptr, h);
          },
          std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>(
              [&shell](HRESULT r, ICoreWebView2Environment* e) {
                return onEnvironment(shell, r, e);
              }));
  if (FAILED(started)) {
    DestroyWindow(shell.window);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    CoUninitialize();
    return describe("the WebView2 runtime could not be found", started);
  }

  if (!shell.failure) {
    ShowWindow(shell.window, SW_SHOWNORMAL);
    SetForegroundWindow(shell.window);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (shell.controller) shell.controller->Close();
  release(shell.view);
  release(shell.controller);
  release(shell.environment);
  CoUninitialize();
  return shell.failure;
}

}  // namespace orvel::host
