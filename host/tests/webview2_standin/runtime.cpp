// A stand-in for the WebView2 runtime, for tests of the real orvel.exe under Wine, where the
// runtime cannot run. Built as WebView2Loader.dll and put beside the program in a test folder
// only. It keeps the documented contract strictly where the shell could get it wrong:
// - completions and events come from the calling thread's message loop, never inside a call;
// - a script added with AddScriptToExecuteOnDocumentCreated applies only to navigations started
//   after its completion handler ran;
// - the page is a child window: typed keys reach it only once MoveFocus (or a click) gave it the
//   focus; keys that reach the top-level window are lost;
// - a navigation asks NavigationStarting, then the host's WebResourceRequested handler for the
//   document, whose answer is checked (status, type, policy header);
// - ORVEL_STANDIN_RUNTIME=old refuses every interface newer than the first of its kind;
//   ORVEL_STANDIN_ENVIRONMENT=fail makes the environment's creation fail in its completion.
// It acts as the page on request: the test sends the page window a WM_COPYDATA command (see
// runCommand). What happens is logged, one line per event, to the file ORVEL_STANDIN_LOG names.
#include <shlwapi.h>

#include <memory>
#include <regex>
#include <sstream>

#include "standin.h"

namespace standin {
namespace {

// Messages with numbers above WM_APP are private to the application, so these cannot collide with
// system messages. TASK_MESSAGE carries a heap std::function in lParam; post() sends it to the
// task window, and taskProc takes ownership of it and deletes it.
constexpr UINT TASK_MESSAGE = WM_APP + 1;
// The page window posts COMMAND_MESSAGE to itself from its WM_COPYDATA case, with a heap
// std::string in lParam that the COMMAND_MESSAGE case then owns and deletes.
constexpr UINT COMMAND_MESSAGE = WM_APP + 2;
constexpr wchar_t TASK_CLASS[] = L"OrvelStandInTasks";
// keyWatch also uses PAGE_CLASS to recognise the page by its class name, so no other window of the
// process may register this name.
constexpr wchar_t PAGE_CLASS[] = L"OrvelStandInPage";
// GONE is what calls return once the browser behind an object has ended or its view or controller
// was closed.
const HRESULT GONE = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// start() records this thread id, and ownThread compares against it. Until start runs it is zero,
// so ownThread is false on every thread.
DWORD uiThread = 0;
// Only browser-exit commands write this flag. createEnvironment reads it inside its posted task,
// so a creation that was queued before the command also fails.
bool environmentsFail = false;  // set when the browser process is to fail for good
// The message-only window that receives posted work. start() also treats a non-null value as
// "already started".
HWND taskWindow = nullptr;
// The hook handle is kept only so that keyWatch can pass each message on with CallNextHookEx.
HHOOK keyHook = nullptr;

std::string yesNo(bool b) {
  return b ? "yes" : "no";
}

// Runs work queued by post() on the thread that called start(). Because work only ever runs from
// here, a completion or event never fires inside the API call that caused it.
LRESULT CALLBACK taskProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == TASK_MESSAGE) {
    // The unique_ptr takes ownership of the heap function, so it is freed once the call returns.
    // Any further post() inside the work only queues another message.
    const std::unique_ptr<std::function<void()>> work(
        reinterpret_cast<std::function<void()>*>(lParam));
    (*work)();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Keys that the message loop hands to any window but the page are lost to the page.
LRESULT CALLBACK keyWatch(int code, WPARAM wParam, LPARAM lParam) {
  // A WH_GETMESSAGE hook sees each message as the loop takes it, before it is dispatched, so it
  // names the window that the key really went to.
  const auto* msg = reinterpret_cast<MSG*>(lParam);
  // Only PM_REMOVE counts, so a message that is peeked without removal and then fetched again is
  // not logged twice.
  if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_CHAR) {
    // GetClassNameW truncates to the 64-character buffer, which is longer than either class name
    // registered here.
    wchar_t name[64] = L"";
    GetClassNameW(msg->hwnd, name, 64);
    // For example, a WM_CHAR for 'a' delivered to the host's top-level window logs "key a lost: it
    // reached <its class>, not the page", while the same key on the page window is logged by
    // pageProc instead.
    if (std::wstring(name) != PAGE_CLASS) {
      log("key " + narrow(std::wstring(1, static_cast<wchar_t>(msg->wParam)).c_str()) +
          " lost: it reached " + narrow(name) + ", not the page");
    }
  }
  // The hook always passes the message on, so it only observes and never swallows a key.
  return CallNextHookEx(keyHook, code, wParam, lParam);
}

// Calls made from any thread other than the one that started the runtime answer RPC_E_WRONG_THREAD
// before they change any state.
bool ownThread() {
  return GetCurrentThreadId() == uiThread;
}

}  // namespace

void log(const std::string& line) {
  // The file is opened once, on the first call, because a function-local static is initialised
  // only once. If the variable is unset or the open fails, the pointer stays null and every call
  // after that does nothing.
  static FILE* file = [] {
    wchar_t path[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(L"ORVEL_STANDIN_LOG", path, MAX_PATH)) return (FILE*)nullptr;
    return _wfopen(path, L"a");
  }();
  // When no log file is configured, logging is silently skipped.
  if (!file) return;
  fprintf(file, "%s\n", line.c_str());
  // Each line is flushed at once, so the log keeps every event written before the process is
  // killed or crashes.
  fflush(file);
}

// Ownership of the heap copy passes to the posted message. If posting fails, the copy is deleted
// here and the work never runs; the failure leaves only a log line.
void post(std::function<void()> work) {
  auto* posted = new std::function<void()>(std::move(work));
  if (!PostMessageW(taskWindow, TASK_MESSAGE, 0, reinterpret_cast<LPARAM>(posted))) {
    log("a completion could not be posted");
    delete posted;
  }
}

bool oldRuntime() {
  wchar_t value[16] = L"";
  GetEnvironmentVariableW(L"ORVEL_STANDIN_RUNTIME", value, 16);
  // The value is compared exactly and case-sensitively, and it is read again on every call, so
  // only the text "old" selects the first-interface-only behaviour.
  return std::wstring(value) == L"old";
}

std::string narrow(const wchar_t* text) {
  if (!text) return {};
  // The first pass returns the size including the terminator, for example 3 for "ab". The string
  // gets size - 1 characters, and the second pass writes the terminator into the string's own null
  // slot.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // Null input gives an empty result early. An empty string gives size 1 and skips the second
  // pass.
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// This mirrors narrow(): two passes, with the length taken without the terminator.
std::wstring wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(size > 0 ? size - 1 : 0, L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

// The result is allocated with CoTaskMemAlloc because COM out-strings are freed by the caller with
// CoTaskMemFree. On allocation failure it returns null, and nothing is copied.
LPWSTR taskString(const std::string& text) {
  const std::wstring w = wide(text);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
  if (out) memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
  return out;
}

namespace {

// --- deferrals: an event's outcome is read once the handlers returned and every deferral they
// took is complete, from the message loop ---

struct Outcome {
  // outstanding counts the deferrals taken on this event that are not yet complete.
  int outstanding = 0;
  // raised is set only after every handler has returned, so a deferral completed inside a handler
  // cannot settle the event early.
  bool raised = false;
  // then holds the reader of the event's arguments and is run at most once.
  std::function<void()> then;
  void settle() {
    // The reader is posted only when all three conditions hold. For example, with two deferrals
    // taken: the raise ends with outstanding at 2 and nothing happens, the first Complete brings
    // it to 1, and the second brings it to 0 and posts the reader.
    if (raised && outstanding == 0 && then) {
      post(std::move(then));
      // A moved-from std::function has an unspecified state, so it is cleared explicitly. That
      // makes any later settle call a no-op.
      then = nullptr;
    }
  }
};

// Each Deferral adds one to its event's outstanding count when it is built, and removes one on its
// first Complete.
class Deferral final : public Com<ICoreWebView2DeferralStub> {
 public:
  explicit Deferral(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {
    ++outcome_->outstanding;
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    // A second Complete returns GONE without decrementing again, so outstanding cannot drop below
    // the number of deferrals still open.
    if (done_) return GONE;
    done_ = true;
    --outcome_->outstanding;
    outcome_->settle();
    return S_OK;
  }

 private:
  // The object reports only the deferral interface ID as accepted.
  bool accepts(REFIID riid) const override { return IsEqualIID(riid, IID_ICoreWebView2Deferral); }
  std::shared_ptr<Outcome> outcome_;
  bool done_ = false;
};

// The four deferrable argument types all share this helper, so every deferral taken on one event's
// arguments counts toward that event's single Outcome.
HRESULT deferral(const std::shared_ptr<Outcome>& outcome, ICoreWebView2Deferral** out) {
  if (!out) return E_POINTER;
  *out = new Deferral(outcome);
  return S_OK;
}

// Raises an event whose outcome may be deferred, then reads it with `then`.
template <typename Args>
void raiseThen(std::shared_ptr<Outcome> outcome, Ref<Args> args, std::function<void()> raise,
               std::function<void(Args&)> then) {
  // The order matters. Handlers run while raised is false and then is empty, so completing a
  // deferral inside a handler only lowers the count. The reader is installed afterwards, and
  // settle posts it at once if no deferral is left open.
  raise();
  // The lambda holds a Ref to the arguments, which keeps them alive until the posted reader has
  // read them.
  outcome->then = [args, then] { then(*args.get()); };
  outcome->raised = true;
  outcome->settle();
}

// --- requests and responses ---

class Request final : public Com<ICoreWebView2WebResourceRequestStub> {
 public:
  // A request always reports GET with no body, and its URI is the one being navigated to.
  explicit Request(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = taskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = taskString("GET");
    return S_OK;
  }
  // There is never a request body, so the stream comes back null with S_OK.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    return S_OK;
  }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebResourceRequest);
  }
  std::string uri_;
};

class Response final : public Com<ICoreWebView2WebResourceResponseStub> {
 public:
  // The headers are kept as the single string the host passed in, and header() parses it only when
  // asked.
  Response(IStream* content, int status, std::string reason, std::string headers)
      : content_(share(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(std::move(headers)) {}
  // The caller gets its own reference through AddRef. A response created without content returns
  // null.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = content_.get();
    if (*content) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override {
    *reason = taskString(reason_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    reason_ = narrow(reason);
    return S_OK;
  }

  // "Name: value" lines as the host gave them, names matched without regard to case.
  std::string header(const std::string& name) const {
    // A line can match only if its colon sits exactly at name.size(), so "Content-Type-Extra:"
    // never matches "Content-Type". The name is compared case-insensitively.
    std::istringstream lines(headers_);
    std::string line;
    while (std::getline(lines, line)) {
      const auto colon = line.find(':');
      if (colon == std::string::npos || colon != name.size()) continue;
      if (_strnicmp(line.c_str(), name.c_str(), name.size()) != 0) continue;
      // For example, "content-type: text/html\r" for the name "Content-Type" yields "text/html". A
      // header that is missing and one whose value is empty both return an empty string.
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      return value;
    }
    return {};
  }
  // The body is read from the start of the host's stream, which moves the stream's position.
  std::string body() const {
    std::string out;
    if (!content_) return out;
    LARGE_INTEGER zero{};
    // Seeking first means a stream the host has just written, with its position at the end, is
    // still read from the start.
    content_->Seek(zero, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG read = 0;
    // Reading stops at the first read that fails or returns 0 bytes, in 4 KB chunks. Whatever was
    // read up to that point is the body.
    while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &read)) && read > 0) {
      out.append(buffer, read);
    }
    return out;
  }
  int status() const { return status_; }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebResourceResponse);
  }
  Ref<IStream> content_;
  int status_;
  std::string reason_;
  std::string headers_;
};

// --- event arguments ---

class ResourceArgs final : public Com<ICoreWebView2WebResourceRequestedEventArgsStub> {
 public:
  // A fresh Request is built for each event. The shared Outcome lets the host's deferrals delay
  // loadDocument.
  ResourceArgs(std::string uri, std::shared_ptr<Outcome> outcome)
      : request_(new Request(std::move(uri))), outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  // The response stays null until the host calls put_Response, and loadDocument treats null as
  // "not answered".
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
    *response = response_.get();
    if (*response) (*response)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = share(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    return deferral(outcome_, out);
  }
  // This event is raised here only for document navigations, so the context is always DOCUMENT.
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* c) override {
    *c = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  // The raw pointer is returned without AddRef. It stays valid only while these arguments are
  // alive.
  ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebResourceRequestedEventArgs);
  }
  Ref<Request> request_;
  Ref<ICoreWebView2WebResourceResponse> response_;
  std::shared_ptr<Outcome> outcome_;
};

// byPage is reported as IsUserInitiated. It is true only for navigations the test's commands
// start.
class NavigationStartingArgs final : public Com<ICoreWebView2NavigationStartingEventArgsStub> {
 public:
  NavigationStartingArgs(std::string uri, UINT64 id, bool byPage)
      : uri_(std::move(uri)), id_(id), byPage_(byPage) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = taskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = byPage_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }
  // startNavigation reads this flag right after the handlers return. NavigationStarting offers no
  // deferral here.
  bool cancelled() const { return cancel_; }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NavigationStartingEventArgs);
  }
  std::string uri_;
  UINT64 id_;
  bool byPage_;
  BOOL cancel_ = FALSE;
};

class NavigationCompletedArgs final : public Com<ICoreWebView2NavigationCompletedEventArgsStub> {
 public:
  NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : id_(id), success_(success), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    *value = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NavigationCompletedEventArgs);
  }
  UINT64 id_;
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// The source is the URI reported as the sender: the document's URI for the page's own messages, or
// "origin/" for messages from a foreign origin.
class MessageArgs final : public Com<ICoreWebView2WebMessageReceivedEventArgsStub> {
 public:
  MessageArgs(std::string source, std::string message)
      : source_(std::move(source)), message_(std::move(message)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = taskString(source_);
    return S_OK;
  }
  // The message is wrapped as a JSON string literal, escaping only quotes and backslashes. For
  // example, {"id":1} becomes "{\"id\":1}".
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    std::string json = "\"";
    for (const char c : message_) {
      if (c == '"' || c == '\\') json += '\\';
      json += c;
    }
    *value = taskString(json + "\"");
    return S_OK;
  }
  // The text is returned as it is, since every message sent here is a string.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    *value = taskString(message_);
    return S_OK;
  }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebMessageReceivedEventArgs);
  }
  std::string source_, message_;
};

// IsUserInitiated is always TRUE, and a deferral on these arguments delays newWindow's log line.
class NewWindowArgs final : public Com<ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  NewWindowArgs(std::string uri, std::shared_ptr<Outcome> outcome)
      : uri_(std::move(uri)), outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = taskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    newWindow_ = share(view);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override {
    *view = newWindow_.get();
    if (*view) (*view)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    return deferral(outcome_, out);
  }
  // A new window the host supplied takes precedence over Handled. For example, Handled TRUE with
  // no window gives "refused", and neither set gives "opened by the runtime".
  std::string outcome() const {
    if (newWindow_) return "shown in a web view of the host's";
    return handled_ ? "refused" : "opened by the runtime";
  }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs);
  }
  std::string uri_;
  std::shared_ptr<Outcome> outcome_;
  Ref<ICoreWebView2> newWindow_;
  BOOL handled_ = FALSE;
};

// The URI is that of the document on screen when the command ran. The state starts at DEFAULT
// until a handler sets it.
class PermissionArgs final : public Com<ICoreWebView2PermissionRequestedEventArgsStub> {
 public:
  PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind,
                 std::shared_ptr<Outcome> outcome)
      : uri_(std::move(uri)), kind_(kind), outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = taskString(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    return deferral(outcome_, out);
  }
  // DEFAULT, or any state other than DENY or ALLOW, is logged as "put to the user".
  std::string outcome() const {
    switch (state_) {
      case COREWEBVIEW2_PERMISSION_STATE_DENY:
        return "denied";
      case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
        return "allowed";
      default:
        return "put to the user";
    }
  }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2PermissionRequestedEventArgs);
  }
  std::string uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::shared_ptr<Outcome> outcome_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// Only Cancel is read back for the log. Handled is stored but never consulted.
class DownloadArgs final : public Com<ICoreWebView2DownloadStartingEventArgsStub> {
 public:
  explicit DownloadArgs(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  // The result path is fixed, and put_ResultFilePath accepts any path without storing it.
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    *path = taskString("C:\\users\\Public\\Downloads\\download");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    return deferral(outcome_, out);
  }
  bool cancelled() const { return cancel_; }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2DownloadStartingEventArgs);
  }
  std::shared_ptr<Outcome> outcome_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

// The process-failed arguments report a fixed reason (crashed), exit code 1 and an empty
// description. Only the kind varies.
class ProcessFailedArgs final : public Com<ICoreWebView2ProcessFailedEventArgs2Stub> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* k) override {
    *k = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override {
    *reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override {
    *code = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* text) override {
    *text = taskString("");
    return S_OK;
  }

 private:
  // The second version of this interface is refused when ORVEL_STANDIN_RUNTIME=old, so a host that
  // needs it has to cope with the first version alone.
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ProcessFailedEventArgs) ||
           (!oldRuntime() && IsEqualIID(riid, IID_ICoreWebView2ProcessFailedEventArgs2));
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// --- settings: stored, and those the page honours read back ---

#define BOOL_SETTING(Name, initial)                            \
 public:                                                       \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    *value = Name##_;                                          \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    Name##_ = value;                                           \
    return S_OK;                                               \
  }                                                            \
  BOOL Name##_ = initial;

// Every setting is stored through put_ and read back through get_. Only the fields used by
// summary() and IsWebMessageEnabled_ (checked in invoke) change what the page does or logs.
class Settings final : public Com<ICoreWebView2Settings8Stub> {
  // Each line expands to a get_/put_ pair plus a public field whose name ends in an underscore,
  // with the given initial value. All of them start TRUE except password autosave.
  BOOL_SETTING(IsScriptEnabled, TRUE)
  BOOL_SETTING(IsWebMessageEnabled, TRUE)
  BOOL_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  BOOL_SETTING(IsStatusBarEnabled, TRUE)
  BOOL_SETTING(AreDevToolsEnabled, TRUE)
  BOOL_SETTING(AreDefaultContextMenusEnabled, TRUE)
  BOOL_SETTING(AreHostObjectsAllowed, TRUE)
  BOOL_SETTING(IsZoomControlEnabled, TRUE)
  BOOL_SETTING(IsBuiltInErrorPageEnabled, TRUE)
  BOOL_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
  BOOL_SETTING(IsPasswordAutosaveEnabled, FALSE)
  BOOL_SETTING(IsGeneralAutofillEnabled, TRUE)
  BOOL_SETTING(IsPinchZoomEnabled, TRUE)
  BOOL_SETTING(IsSwipeNavigationEnabled, TRUE)
  BOOL_SETTING(IsReputationCheckingRequired, TRUE)

 public:
  // What the page is allowed beyond showing itself: all "off" in a locked-down view.
  std::string summary() const {
    // For example, a view with only developer tools disabled begins "developer-tools=off
    // context-menus=on".
    const auto state = [](BOOL on) { return on ? "on" : "off"; };
    return std::string("developer-tools=") + state(AreDevToolsEnabled_) +
           " context-menus=" + state(AreDefaultContextMenusEnabled_) +
           " zoom=" + state(IsZoomControlEnabled_) + " status-bar=" + state(IsStatusBarEnabled_) +
           " host-objects=" + state(AreHostObjectsAllowed_) +
           " accelerator-keys=" + state(AreBrowserAcceleratorKeysEnabled_) +
           " password-autosave=" + state(IsPasswordAutosaveEnabled_) +
           " autofill=" + state(IsGeneralAutofillEnabled_) +
           " pinch-zoom=" + state(IsPinchZoomEnabled_) +
           " reputation-checking=" + state(IsReputationCheckingRequired_);
  }

 private:
  // The base Settings interface is always accepted. Settings2 to Settings8 are accepted only when
  // the old-runtime setting is not selected.
  bool accepts(REFIID riid) const override {
    if (IsEqualIID(riid, IID_ICoreWebView2Settings)) return true;
    if (oldRuntime()) return false;
    return IsEqualIID(riid, IID_ICoreWebView2Settings2) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings3) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings4) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings5) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings6) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings7) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings8);
  }
};

// --- the browser: one per environment; a browser process failure ends it ---

struct Browser {
  // One Browser is shared by an environment and every view created from it. A browser-exit command
  // clears alive, and from then on they all answer GONE.
  bool alive = true;
};

class Environment;

// The page, as far as the shell can see it: the documents it loads, the scripts each got, the
// messages it sends, and the keys it receives.
class View final : public Com<ICoreWebView2_4Stub> {
 public:
  View(std::shared_ptr<Browser> browser, ICoreWebView2Environment* environment, HWND parent)
      : browser_(std::move(browser)), environment_(share(environment)), settings_(new Settings) {
    // The page is a child of the host's window, created at zero size until put_Bounds runs.
    // Passing this as the creation parameter lets pageProc store the View at WM_NCCREATE.
    page_ = CreateWindowExW(0, PAGE_CLASS, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                            parent, nullptr, GetModuleHandleW(nullptr), this);
    if (page_) AddRef();  // the window's reference, dropped at WM_NCDESTROY
  }

  HWND page() const { return page_; }
  // A view is alive only while its browser runs and its controller has not closed it.
  bool alive() const { return browser_->alive && !closed_; }
  // closed_ is set before the window goes, so alive() is already false during the WM_NCDESTROY
  // that DestroyWindow sends synchronously.
  void close() {
    closed_ = true;
    if (page_) DestroyWindow(page_);
  }
  // Called from WM_NCDESTROY, this drops the reference the constructor took for the window, which
  // may be the last one left.
  void pageWindowGone() {
    page_ = nullptr;
    Release();
  }

  // --- ICoreWebView2 ---
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    // The same Settings object is handed out every time, so whatever the host puts is what later
    // summaries and invoke read.
    if (!alive()) return GONE;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  // Before any navigation the URI is empty, and about:blank is reported instead.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = taskString(document_.uri.empty() ? "about:blank" : document_.uri);
    return S_OK;
  }
  // Navigate returns before anything is raised. navigate() only logs, takes its snapshot of
  // scripts and posts the work.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!ownThread()) return RPC_E_WRONG_THREAD;
    if (!alive()) return GONE;
    navigate(narrow(uri), "the host");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (!ownThread()) return RPC_E_WRONG_THREAD;
    if (!alive()) return GONE;
    // Reload repeats the current document's URI. Before any navigation that is the empty string.
    navigate(document_.uri, "the host's reload");
    return S_OK;
  }
  // Stop does nothing except report whether the view is still alive.
  HRESULT STDMETHODCALLTYPE Stop() override { return alive() ? S_OK : GONE; }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!ownThread()) return RPC_E_WRONG_THREAD;
    if (!alive()) return GONE;
    const int id = ++lastScript_;
    const std::string text = narrow(script);
    // A script counts as the bridge when its text contains "__ORVEL__". It starts not ready, so a
    // Navigate issued before its completion runs does not take it.
    scripts_.push_back({id, text.find("__ORVEL__") != std::string::npos, false});
    log("script #" + std::to_string(id) + " added" +
        (scripts_.back().bridge ? " (the bridge)" : ""));
    Ref<View> self = share(this);
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done = share(handler);
    // The posted completion marks the script ready before invoking the handler, so a Navigate made
    // inside the handler already takes it. For example: Add gives #1, Navigate is logged "with
    // scripts none", and a Navigate after "script #1 ready" is logged "with scripts #1".
    post([self, done, id] {
      for (auto& s : self->scripts_) {
        if (s.id == id) s.ready = true;
      }
      log("script #" + std::to_string(id) + " ready");
      // The handler receives the script id as decimal text, for example L"1". That is also the
      // form RemoveScriptToExecuteOnDocumentCreated parses.
      if (done) done->Invoke(S_OK, wide(std::to_string(id)).c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    // The id is parsed as a decimal number. An id that matches no script is ignored, and S_OK is
    // still returned.
    const int n = std::stoi(narrow(id));
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      if (it->id == n) {
        scripts_.erase(it);
        break;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!ownThread()) return RPC_E_WRONG_THREAD;
    if (!alive()) return GONE;
    // No script actually runs: the length is logged, and the posted completion reports the JSON
    // result "null". Without a handler, nothing is posted.
    log("script run in the page (" + std::to_string(wcslen(script)) + " characters)");
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> done = share(handler);
    if (done) post([done] { done->Invoke(S_OK, L"null"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (!ownThread()) return RPC_E_WRONG_THREAD;
    if (!alive()) return GONE;
    const std::string text = narrow(json);
    std::smatch id, ok, error;
    // The fields are found by regex on the raw text rather than by parsing JSON, so they match
    // only with no space after the colon. A field that is not found is logged as "?".
    std::regex_search(text, id, std::regex("\"id\":([0-9]+)"));
    std::regex_search(text, ok, std::regex("\"ok\":(true|false)"));
    std::string line = "answer id=" + (id.empty() ? std::string("?") : id[1].str()) +
                       " ok=" + (ok.empty() ? std::string("?") : ok[1].str());
    // For example, {"id":3,"ok":false,"error":"denied"} logs answer id=3 ok=false error="denied".
    if (std::regex_search(text, error, std::regex("\"error\":(\"[^\"]*\")"))) {
      line += " error=" + error[1].str();
    }
    // The answer is logged even when no served document is on screen, marked so that a test can
    // see it would have been lost.
    if (!document_.loaded) line += " (no page to take it)";
    log(line);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override {
    if (!alive()) return GONE;
    log("a string message posted to the page");
    return S_OK;
  }
  // The browser process id reported is the host's own process, since the whole runtime runs inside
  // it.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    *title = taskString("Orvel");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    log("developer tools opened");
    return S_OK;
  }
  // The resource context is ignored. Patterns are kept in the order they were added, and
  // duplicates are kept too.
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    if (!alive()) return GONE;
    filters_.push_back(narrow(uri));
    return S_OK;
  }
  // Only the first exact string match is removed. A pattern that was never added gives
  // E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE
  RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
      if (*it == narrow(uri)) {
        filters_.erase(it);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override {
    environment_->AddRef();
    *environment = environment_.get();
    return S_OK;
  }

// Each use expands to add_/remove_ methods that forward to an Event member named with a trailing
// underscore. The View raises eight of them in this file; the others are only stored.
#define EVENT(Name, Handler)                                                                       \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return Name##_.add(handler, token);                                                            \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return Name##_.remove(token);                                                                  \
  }                                                                                                \
  Event<Handler> Name##_;

  EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
  EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
  EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
#undef EVENT

  // --- the page's side, on the test's request ---
  void runCommand(const std::string& command);

 private:
  // bridge marks a script whose text contains the marker. ready becomes true once the script's
  // completion has run and never goes back to false.
  struct Script {
    int id;
    bool bridge;
    bool ready;
  };
  // uri is the document the last navigation reached, whether or not the host served it.
  struct Document {
    std::string uri;
    bool loaded = false;  // a document the host served is on screen, and its renderer runs
    bool bridge = false;
  };

  // ICoreWebView2 is always accepted. _2 to _4 are accepted only when the old-runtime setting is
  // not selected.
  bool accepts(REFIID riid) const override {
    if (IsEqualIID(riid, IID_ICoreWebView2)) return true;
    if (oldRuntime()) return false;
    return IsEqualIID(riid, IID_ICoreWebView2_2) || IsEqualIID(riid, IID_ICoreWebView2_3) ||
           IsEqualIID(riid, IID_ICoreWebView2_4);
  }

  bool filtered(const std::string& uri) const {
    for (const auto& filter : filters_) {
      if (PathMatchSpecA(uri.c_str(), filter.c_str())) return true;
    }
    return false;
  }

  // A navigation takes the scripts that are ready when it starts.
  void navigate(const std::string& uri, const std::string& by) {
    // The ready scripts are captured now, when the navigation is asked for, not when it starts.
    // This is what confines a script to navigations begun after its completion ran.
    std::vector<int> ready;
    std::string list;
    for (const auto& s : scripts_) {
      if (!s.ready) continue;
      ready.push_back(s.id);
      list += (list.empty() ? "#" : ", #") + std::to_string(s.id);
    }
    // Navigation ids start at 1 for each view and are reported by both the starting and the
    // completed event arguments.
    const UINT64 id = ++lastNavigation_;
    log("navigation to " + uri + " started by " + by + " with scripts " +
        (list.empty() ? "none" : list));
    Ref<View> self = share(this);
    // Only the exact text "the page" marks a navigation as started by the user. A host Navigate or
    // Reload never does.
    const bool byPage = by == "the page";
    post([self, uri, ready, id, byPage] { self->startNavigation(uri, ready, id, byPage); });
  }

  void startNavigation(const std::string& uri, const std::vector<int>& ready, UINT64 id,
                       bool byPage) {
    // The browser may have ended, or the view may have closed, between the post and this call; in
    // that case no events are raised at all.
    if (!alive()) return;
    Ref<NavigationStartingArgs> starting(new NavigationStartingArgs(uri, id, byPage));
    NavigationStarting_.raise(this, starting.get());
    // A cancelled navigation still completes, failing with OPERATION_CANCELED, and the current
    // document is left unchanged.
    if (starting->cancelled()) {
      log("navigation to " + uri + " cancelled");
      completeNavigation(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      return;
    }
    // An unmatched URI replaces the document with one that is not loaded and has no bridge. Later
    // invoke commands are therefore refused until a served navigation succeeds.
    if (!filtered(uri)) {
      document_ = {uri, false, false};
      log("document " + uri + " loaded from outside the app");
      completeNavigation(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
      return;
    }
    // A matched URI asks the host's WebResourceRequested handlers. loadDocument runs only after
    // they return and every deferral they took is complete.
    auto outcome = std::make_shared<Outcome>();
    Ref<ResourceArgs> args(new ResourceArgs(uri, outcome));
    Ref<View> self = share(this);
    raiseThen<ResourceArgs>(
        outcome, args, [self, args] { self->WebResourceRequested_.raise(self.get(), args.get()); },
        [self, uri, ready, id](ResourceArgs& a) { self->loadDocument(uri, ready, id, a); });
  }

  void loadDocument(const std::string& uri, const std::vector<int>& ready, UINT64 id,
                    ResourceArgs& args) {
    // This repeats the liveness check, because deferrals can delay loading past a browser exit or
    // a close.
    if (!alive()) return;
    // Only a Response made by CreateWebResourceResponse here is recognised. Any other object, or
    // no response, counts as unanswered.
    auto* response = dynamic_cast<Response*>(args.response());
    if (!response) {
      document_ = {uri, false, false};
      log("document " + uri + " not answered by the host");
      completeNavigation(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
      return;
    }
    // The bridge is present if any script in the snapshot is still added and is a bridge script. A
    // script removed since the snapshot does not count.
    bool bridge = false;
    for (const auto& s : scripts_) {
      for (const int r : ready) bridge = bridge || (s.id == r && s.bridge);
    }
    const std::string body = response->body();
    // The type must begin with "text/html", compared case-sensitively, and the body must contain
    // "<html". For example, "text/html; charset=utf-8" passes, but "Text/HTML" does not.
    const bool html = response->header("Content-Type").rfind("text/html", 0) == 0 &&
                      body.find("<html") != std::string::npos;
    // The policy header is only logged as present or absent. It has no effect on whether the
    // document counts as served.
    const bool policy = !response->header("Content-Security-Policy").empty();
    // For example, a 404 carrying an HTML body is not served, and the navigation fails with
    // SERVER_UNREACHABLE.
    const bool served = response->status() == 200 && html;
    document_ = {uri, served, served && bridge};
    log("settings " + settings_->summary());
    // The scripts field shows ready/total, where total counts every script currently added,
    // including those still pending.
    log("document " + uri + " status=" + std::to_string(response->status()) + " html=" +
        yesNo(html) + " policy=" + yesNo(policy) + " scripts=" + std::to_string(ready.size()) +
        "/" + std::to_string(scripts_.size()) + " bridge=" + yesNo(served && bridge));
    completeNavigation(id, served,
                       served ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                              : COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE);
  }

  // NavigationCompleted is raised synchronously with the same id that NavigationStarting carried.
  void completeNavigation(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    Ref<NavigationCompletedArgs> args(new NavigationCompletedArgs(id, success, status));
    NavigationCompleted_.raise(this, args.get());
  }

  // The page's own request through the bridge: {"id", "cmd", "args"}, as the bridge script
  // posts it; from a foreign origin, the same message from a document of that origin.
  void invoke(const std::string& origin, const std::string& cmd, const std::string& args) {
    // The checks run in this order: a served document, then a bridge (only for the page's own
    // origin), then web messages being enabled. A message from a foreign origin skips the bridge
    // check.
    if (!document_.loaded) {
      log("the page cannot call " + cmd + ": no page");
      return;
    }
    const bool own = origin.empty();
    if (own && !document_.bridge) {
      log("the page cannot call " + cmd + ": its document has no bridge");
      return;
    }
    if (!settings_->IsWebMessageEnabled_) {
      log("the page cannot call " + cmd + ": web messages are off");
      return;
    }
    // Ids are counted per view from 1, and only for calls that pass every check.
    const int id = ++lastInvoke_;
    const std::string source = own ? document_.uri : origin + "/";
    // The arguments are inserted as raw text, so they must already be JSON. For example, "invoke
    // ping" builds {"id":1,"cmd":"ping","args":null}.
    const std::string message = "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + cmd +
                                "\",\"args\":" + (args.empty() ? "null" : args) + "}";
    Ref<MessageArgs> m(new MessageArgs(source, message));
    // The raise is synchronous, so anything the handlers log appears before the "the page called"
    // line.
    WebMessageReceived_.raise(this, m.get());
    log("the page called " + cmd + " id=" + std::to_string(id) + " from " + source);
  }

  // The outcome is logged from the message loop once the handlers and their deferrals are done,
  // using NewWindowArgs::outcome().
  void newWindow(const std::string& uri) {
    auto outcome = std::make_shared<Outcome>();
    Ref<NewWindowArgs> args(new NewWindowArgs(uri, outcome));
    Ref<View> self = share(this);
    raiseThen<NewWindowArgs>(
        outcome, args, [self, args] { self->NewWindowRequested_.raise(self.get(), args.get()); },
        [uri](NewWindowArgs& a) { log("new window for " + uri + " " + a.outcome()); });
  }

  void permission(const std::string& name) {
    // Only these five names are accepted. Any other name is logged and no event is raised.
    static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
        {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
        {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
        {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
        {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
        {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
    };
    const auto kind = kinds.find(name);
    if (kind == kinds.end()) {
      log("no permission called " + name);
      return;
    }
    auto outcome = std::make_shared<Outcome>();
    Ref<PermissionArgs> args(new PermissionArgs(document_.uri, kind->second, outcome));
    Ref<View> self = share(this);
    raiseThen<PermissionArgs>(
        outcome, args, [self, args] { self->PermissionRequested_.raise(self.get(), args.get()); },
        [name](PermissionArgs& a) { log("permission " + name + " " + a.outcome()); });
  }

  void download(const std::string& uri) {
    // With no handler registered, the download is logged as saved and no event arguments are
    // built.
    if (DownloadStarting_.empty()) {
      log("download of " + uri + " saved: no one asked");
      return;
    }
    auto outcome = std::make_shared<Outcome>();
    Ref<DownloadArgs> args(new DownloadArgs(outcome));
    Ref<View> self = share(this);
    raiseThen<DownloadArgs>(
        outcome, args, [self, args] { self->DownloadStarting_.raise(self.get(), args.get()); },
        [uri](DownloadArgs& a) {
          log("download of " + uri + (a.cancelled() ? " cancelled" : " saved"));
        });
  }

  void processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    Ref<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
    // A browser exit ends every view that shares this Browser, clears the document and destroys
    // the page window. Destroying the window releases the window's reference through WM_NCDESTROY.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      log("the browser process ended");
      browser_->alive = false;
      document_ = {};
      if (page_) DestroyWindow(page_);
    } else {
      // A renderer exit keeps the URI but drops loaded and bridge until the next served
      // navigation.
      log("the renderer process ended");
      document_.loaded = false;
      document_.bridge = false;
    }
    // The event is raised after the state has changed, so handlers calling back into the view
    // after a browser exit get GONE.
    ProcessFailed_.raise(this, args.get());
  }

  std::shared_ptr<Browser> browser_;
  Ref<ICoreWebView2Environment> environment_;
  Ref<Settings> settings_;
  // page_ becomes null once the window is destroyed, and the Controller checks for that before
  // moving or showing the window.
  HWND page_ = nullptr;
  bool closed_ = false;
  // Scripts are kept in the order they were added. Removing one erases it and leaves the other ids
  // unchanged.
  std::vector<Script> scripts_;
  // Script ids only ever increase, so an id is never reused after a removal.
  int lastScript_ = 0;
  std::vector<std::string> filters_;
  Document document_;
  UINT64 lastNavigation_ = 0;
  int lastInvoke_ = 0;
};

// Commands, one a line, each a word and its arguments:
//   invoke CMD [ARGS-JSON]       the page calls the bridge
//   invoke-from ORIGIN CMD [ARGS-JSON]   a document of another origin posts the same message
//   navigate URI | reload | new-window URI | download URI | permission KIND
//   renderer-exit | browser-exit | browser-exit-for-good (no environment can be made after it)
void View::runCommand(const std::string& command) {
  // The first word is the command and the second is its first argument. rest is the remainder
  // after whitespace, which is the JSON for invoke or "CMD [ARGS-JSON]" for invoke-from.
  std::istringstream in(command);
  std::string word, a, b;
  in >> word >> a;
  std::string rest;
  std::getline(in >> std::ws, rest);
  // Every command is logged before the liveness check, so commands sent to a dead page still show
  // up in the log.
  log("test asks: " + command);
  if (!alive()) {
    log("the page is gone");
  } else if (word == "invoke") {
    invoke("", a, rest);
  } else if (word == "invoke-from") {
    std::istringstream r(rest);
    r >> b;
    std::string args;
    std::getline(r >> std::ws, args);
    invoke(a, b, args);
  } else if (word == "navigate") {
    navigate(a, "the page");
  } else if (word == "reload") {
    navigate(document_.uri, "the page");
  } else if (word == "new-window") {
    newWindow(a);
  } else if (word == "download") {
    download(a);
  } else if (word == "permission") {
    permission(a);
  } else if (word == "renderer-exit") {
    processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  } else if (word == "browser-exit" || word == "browser-exit-for-good") {
    // A plain browser-exit sets the flag back to false, so it allows new environments again even
    // after an earlier browser-exit-for-good.
    environmentsFail = word == "browser-exit-for-good";
    processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  } else {
    log("unknown command");
  }
}

LRESULT CALLBACK pageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The View pointer is null before WM_NCCREATE stores it and after WM_NCDESTROY clears it, so
  // every case that uses it checks for null.
  auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    // WM_NCCREATE is the first message to carry the creation parameters. The break lets
    // DefWindowProcW return TRUE so that creation goes on.
    case WM_NCCREATE:
      SetWindowLongPtrW(
          window, GWLP_USERDATA,
          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
      break;
    // The view is told first, which may release its last reference, and the stored pointer is then
    // cleared so that no later message can reach the freed View.
    case WM_NCDESTROY:
      if (view) view->pageWindowGone();
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    // A typed key reaches this case only when the page window has the focus, whether from
    // MoveFocus or a click.
    case WM_CHAR:
      log("page key " + narrow(std::wstring(1, static_cast<wchar_t>(wParam)).c_str()));
      return 0;
    // A click gives the page the focus without going through MoveFocus, as a click on a real page
    // does.
    case WM_LBUTTONDOWN:
      SetFocus(window);
      return 0;
    case WM_COPYDATA: {
      // Answered at once; the command runs from the message loop, as the page's own events do.
      const auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
      // The sender's data is valid only during the send, so it is copied as cbData bytes, with no
      // terminator needed. A command of "navigate x" needs cbData set to 10.
      auto* command = new std::string(static_cast<const char*>(data->lpData), data->cbData);
      // If the post fails, the copy is freed and the command is dropped. TRUE is still returned.
      if (!PostMessageW(window, COMMAND_MESSAGE, 0, reinterpret_cast<LPARAM>(command))) {
        delete command;
      }
      return TRUE;
    }
    case COMMAND_MESSAGE: {
      const std::unique_ptr<std::string> command(reinterpret_cast<std::string*>(lParam));
      if (view) {
        // The extra reference keeps the View alive through commands such as browser-exit, which
        // destroy the page window and drop the window's reference during runCommand.
        Ref<View> keep = share(view);
        view->runCommand(*command);
      }
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class Controller final : public Com<ICoreWebView2ControllerStub> {
 public:
  // The controller holds the View for as long as it lives. The parent window is stored as given
  // and only reported back.
  Controller(Ref<View> view, HWND parent) : view_(std::move(view)), parent_(parent) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = visible_;
    return S_OK;
  }
  // Showing and hiding are logged only when the state changes. SW_SHOWNA shows the page without
  // activating it.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (!view_->alive()) return GONE;
    if (visible != visible_) log(visible ? "view shown" : "view hidden");
    visible_ = visible;
    if (view_->page()) ShowWindow(view_->page(), visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = bounds_;
    return S_OK;
  }
  // For example, the bounds {10,20,110,220} place the page at (10,20) with a size of 100x200. The
  // bounds are stored even when the page window is already gone.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (!view_->alive()) return GONE;
    bounds_ = bounds;
    if (view_->page()) {
      MoveWindow(view_->page(), bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    *zoom = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (!ownThread()) return RPC_E_WRONG_THREAD;
    if (!view_->alive()) return GONE;
    // SetFocus may not take effect, so the log line checks GetFocus afterwards and notes when the
    // page did not receive the focus.
    if (view_->page()) SetFocus(view_->page());
    log("focus moved into the page (reason " + std::to_string(static_cast<int>(reason)) + ")" +
        (GetFocus() == view_->page() ? "" : " but the page does not have it"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (!view_->alive()) return GONE;
    log("told that the window moved");
    return S_OK;
  }
  // Close can be called more than once. Only the first call logs and closes the view; later calls
  // return S_OK and do nothing.
  HRESULT STDMETHODCALLTYPE Close() override {
    if (closed_) return S_OK;
    closed_ = true;
    log("web view closed");
    view_->close();
    return S_OK;
  }
  // Each successful call hands the caller its own reference to the same View.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (closed_ || !view_->alive()) return GONE;
    view_->AddRef();
    *view = view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = parent_;
    return S_OK;
  }

// These controller events are stored so that add and remove work as expected, but nothing in this
// file raises them.
#define STORED_EVENT(Name, Handler)                                                                \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    return Name##_.add(handler, token);                                                            \
  }                                                                                                \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                 \
    return Name##_.remove(token);                                                                  \
  }                                                                                                \
  Event<Handler> Name##_;
  STORED_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  STORED_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  STORED_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  STORED_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  STORED_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
#undef STORED_EVENT

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2Controller);
  }
  Ref<View> view_;
  HWND parent_;
  BOOL visible_ = TRUE;
  RECT bounds_{};
  bool closed_ = false;
};

class Environment final : public Com<ICoreWebView2EnvironmentStub> {
 public:
  // Each environment gets its own Browser. A browser-exit therefore ends only the views made from
  // this environment, and the environment itself.
  Environment() : browser_(std::make_shared<Browser>()) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // The synchronous checks return errors directly, and nothing is posted when any of them fails.
    if (!ownThread()) return RPC_E_WRONG_THREAD;
    if (!browser_->alive) return GONE;
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    Ref<Environment> self = share(this);
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done = share(handler);
    // The posted task checks the browser and the parent window again, because either may be gone
    // by the time it runs. In that case the handler receives GONE and a null controller.
    post([self, done, parent] {
      if (!self->browser_->alive || !IsWindow(parent)) {
        done->Invoke(GONE, nullptr);
        return;
      }
      // The View holds the Browser and the environment, the Controller holds the View, and the
      // handler receives the controller while these local Refs are still held.
      Ref<View> view(new View(self->browser_, self.get(), parent));
      Ref<Controller> controller(new Controller(view, parent));
      log(std::string("web view created in a ") + (IsWindowVisible(parent) ? "visible" : "hidden") +
          " window");
      done->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  // This call has no thread or liveness check. The content may be null, and the reason and headers
  // are stored as UTF-8.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    *response = new Response(content, status, narrow(reason), narrow(headers));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = taskString("120.0.0.0 stand-in");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                                 EventRegistrationToken* token) override {
    return NewBrowserVersionAvailable_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) override {
    return NewBrowserVersionAvailable_.remove(token);
  }

 private:
  bool accepts(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2Environment);
  }
  std::shared_ptr<Browser> browser_;
  Event<ICoreWebView2NewBrowserVersionAvailableEventHandler> NewBrowserVersionAvailable_;
};

// The calling thread becomes the runtime's: its message loop delivers everything.
bool start() {
  // A repeated call succeeds only on the thread that started the runtime, so createEnvironment
  // from any other thread returns RPC_E_WRONG_THREAD.
  if (taskWindow) return ownThread();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW tasks{};
  tasks.cbSize = sizeof tasks;
  tasks.lpfnWndProc = taskProc;
  tasks.hInstance = instance;
  tasks.lpszClassName = TASK_CLASS;
  WNDCLASSEXW page{};
  page.cbSize = sizeof page;
  page.lpfnWndProc = pageProc;
  page.hInstance = instance;
  page.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  // System colour brushes are given as the colour index plus one.
  page.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  page.lpszClassName = PAGE_CLASS;
  if (!RegisterClassExW(&tasks) || !RegisterClassExW(&page)) return false;
  // HWND_MESSAGE makes a window that is never shown and exists only to receive posted work.
  taskWindow =
      CreateWindowExW(0, TASK_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  // The thread id is recorded even if the window could not be made. The return value reports that
  // failure.
  uiThread = GetCurrentThreadId();
  // The hook is installed with a null module because it watches only this thread's own message
  // loop.
  keyHook = SetWindowsHookExW(WH_GETMESSAGE, keyWatch, nullptr, uiThread);
  log(std::string("runtime started") + (oldRuntime() ? " (old: first interfaces only)" : ""));
  return taskWindow != nullptr;
}

}  // namespace
}  // namespace standin

using namespace standin;

namespace {

// The outcome is decided inside the posted task, so success and failure alike reach the handler
// from the message loop. The call itself fails only for a null handler or the wrong thread.
HRESULT createEnvironment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (!start()) return RPC_E_WRONG_THREAD;
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done = share(handler);
  post([done] {
    wchar_t fails[8] = L"";
    // Either a previous browser-exit-for-good or ORVEL_STANDIN_ENVIRONMENT set exactly to "fail"
    // makes every creation from here on fail with ERROR_ACCESS_DENIED.
    if (environmentsFail || (GetEnvironmentVariableW(L"ORVEL_STANDIN_ENVIRONMENT", fails, 8) &&
                             wide("fail") == fails)) {
      log("environment failed");
      done->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
      return;
    }
    Ref<Environment> environment(new Environment);
    log("environment created");
    done->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

// The version text is fixed, and the environment's get_BrowserVersionString reports the same text.
HRESULT browserVersion(LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = taskString("120.0.0.0 stand-in");
  return S_OK;
}

}  // namespace

// The loader's exports. (The SDK header declares them as imports; each calls only the helpers
// above, so that the library does not import from itself.)
extern "C" HRESULT WINAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The browser folder, user data folder and options are ignored. Both creation exports behave the
  // same way.
  return createEnvironment(handler);
}

extern "C" HRESULT WINAPI
CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return createEnvironment(handler);
}

extern "C" HRESULT WINAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  return browserVersion(version);
}

extern "C" HRESULT WINAPI GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR, ICoreWebView2EnvironmentOptions*, LPWSTR* version) {
  return browserVersion(version);
}

// Versions are compared as plain strings with wcscmp, so "9.0" ranks above "10.0". Only the sign
// of the result is kept, as -1, 0 or 1.
extern "C" HRESULT WINAPI CompareBrowserVersions(PCWSTR a, PCWSTR b, int* result) {
  if (!a || !b || !result) return E_POINTER;
  *result = wcscmp(a, b) < 0 ? -1 : (wcscmp(a, b) > 0 ? 1 : 0);
  return S_OK;
}
