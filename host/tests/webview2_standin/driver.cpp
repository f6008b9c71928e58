// Drives the real orvel.exe over the stand-in WebView2 runtime, as a user and a page would: it
// starts the program from FOLDER (orvel.exe with the stand-in as WebView2Loader.dll), asks the
// stand-in's page to act (WM_COPYDATA to its window), types keys, switches windows, closes,
// answers the close question and asks about the end of the session; what the shell did is read
// from the stand-in's log. Prints one line per check and ends with status 1 when any failed.
//   standin_driver.exe SCENARIO FOLDER [old]
// With "old", the stand-in refuses every interface newer than the first of its kind.
#include <windows.h>
// (after windows.h, which it needs)
#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr DWORD HANG_GUARD_MS = 60000;  // only against a hang: every passing step is far quicker
constexpr char APP[] = "http://orvel.localhost/index.html";

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  std::fflush(stdout);
  if (!ok) ++failures;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Waits for `done`, keeping this thread's own windows answered meanwhile.
bool waitUntil(const std::function<bool()>& done, DWORD limit = HANG_GUARD_MS) {
  const ULONGLONG end = GetTickCount64() + limit;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(20);
  }
  return true;
}

std::string className(HWND window) {
  char name[128] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

struct Found {
  DWORD process;
  std::string cls;
  HWND window;
};

// A visible top-level window of the process with the class.
HWND topWindow(DWORD process, const std::string& cls) {
  Found found{process, cls, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == f->process && IsWindowVisible(w) && className(w) == f->cls) {
          f->window = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

HWND childWindow(HWND parent, const std::string& cls) {
  Found found{0, cls, nullptr};
  EnumChildWindows(
      parent,
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        if (className(w) == f->cls) {
          f->window = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

std::string texts(HWND window) {
  std::string all;
  EnumChildWindows(
      window,
      [](HWND w, LPARAM p) -> BOOL {
        char text[512] = "";
        GetWindowTextA(w, text, sizeof text);
        if (*text) *reinterpret_cast<std::string*>(p) += std::string(text) + " | ";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

// A window of the driver's own, to take the activation away from the program.
HWND otherWindow() {
  static HWND window = [] {
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"OrvelStandInOther";
    RegisterClassW(&c);
    return CreateWindowExW(0, c.lpszClassName, L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           10, 10, 300, 200, nullptr, nullptr, c.hInstance, nullptr);
  }();
  return window;
}

class Program {
 public:
  Program(const std::string& folder, bool old, bool environmentFails = false)
      : folder_(folder), log_(folder + "\\standin.log") {
    SetEnvironmentVariableA("ORVEL_STANDIN_LOG", log_.c_str());
    SetEnvironmentVariableA("ORVEL_STANDIN_RUNTIME", old ? "old" : "");
    SetEnvironmentVariableA("ORVEL_STANDIN_ENVIRONMENT", environmentFails ? "fail" : "");
    std::string command = "\"" + folder + "\\orvel.exe\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.c_str(), &startup, &process_);
    check(started_, "orvel.exe starts from the test folder");
    if (!started_ || environmentFails) return;
    waitUntil([&] { return (window_ = topWindow(process_.dwProcessId, "OrvelMainWindow")); });
    check(window_ != nullptr, "its window appears");
  }
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
      std::printf("(orvel.exe was still running at the end and was ended)\n");
    }
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  bool ready() const { return window_ != nullptr; }
  HWND window() const { return window_; }
  DWORD id() const { return process_.dwProcessId; }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  size_t mark() const { return lines().size(); }

  // The first line from `from` on that matches; empty when none came.
  std::string waitLine(size_t from, const std::string& pattern) const {
    const std::regex re(pattern);
    std::string found;
    waitUntil([&] {
      const auto all = lines();
      for (size_t i = from; i < all.size(); ++i) {
        if (std::regex_search(all[i], re)) {
          found = all[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Asks the stand-in's page to act.
  bool page(const std::string& command) {
    HWND page = nullptr;
    waitUntil([&] { return (page = childWindow(window_, "OrvelStandInPage")); });
    if (!page) return false;
    COPYDATASTRUCT data{0, static_cast<DWORD>(command.size()), const_cast<char*>(command.data())};
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(page, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG, HANG_GUARD_MS, &result) &&
           result;
  }

  // Whether a line from `from` on matches, now.
  bool hasLine(size_t from, const std::string& pattern) const {
    const std::regex re(pattern);
    const auto all = lines();
    for (size_t i = from; i < all.size(); ++i) {
      if (std::regex_search(all[i], re)) return true;
    }
    return false;
  }

  // A document of the app origin, served from `from` on: its log line.
  std::string document(size_t from) const {
    return waitLine(from, std::string("^document ") + APP + " ");
  }

  // The page reloads itself, so that the scripts added at start-up apply whatever their order.
  bool reloadWithBridge() {
    const size_t m = mark();
    page("reload");
    return contains(document(m), "bridge=yes");
  }

  // The page calls the bridge; the answer's line, or empty.
  std::string invoke(const std::string& cmd, const std::string& args) {
    const size_t m = mark();
    page("invoke " + cmd + " " + args);
    std::smatch id;
    const std::string called = waitLine(m, "^(the page called " + cmd + " id=|the page cannot)");
    if (!std::regex_search(called, id, std::regex("id=([0-9]+)"))) return called;
    return waitLine(m, "^answer id=" + id[1].str() + " ");
  }

  HWND question() const { return topWindow(process_.dwProcessId, "#32770"); }
  bool ended() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
  DWORD status() const {
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  // Closes the window: the question, when one comes, answered with `button`; true when it came.
  bool close(int button) {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    HWND asked = nullptr;
    waitUntil([&] { return ended() || (asked = question()); });
    if (asked) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(asked, TDM_CLICK_BUTTON, button, 0, SMTO_ABORTIFHUNG, HANG_GUARD_MS,
                          &ignored);
      waitUntil([&] { return !IsWindow(asked); });
    }
    return asked != nullptr;
  }

  // Whether the program answers a message now (it is alive and not stuck in a question).
  bool responsive() const {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, HANG_GUARD_MS, &ignored);
  }

  // The answer to the system's question at logoff: nonzero lets the session end.
  LRESULT queryEndSession() const {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                             HANG_GUARD_MS, &result)) {
      return -1;
    }
    return static_cast<LRESULT>(result);
  }

  // The system's word that the session ends (true) or goes on after all (false).
  void endSession(bool ending) const {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window_, WM_ENDSESSION, ending, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                        HANG_GUARD_MS, &ignored);
  }

  bool foreground(HWND window) {
    SetForegroundWindow(window);
    return waitUntil([&] { return GetForegroundWindow() == window; });
  }

  // Types lower-case letters as keys pressed and released; true when the page received each.
  bool type(const std::string& letters) {
    const size_t m = mark();
    for (const char c : letters) {
      INPUT keys[2]{};
      keys[0].type = keys[1].type = INPUT_KEYBOARD;
      keys[0].ki.wVk = keys[1].ki.wVk = static_cast<WORD>(c - 'a' + 'A');
      keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
      SendInput(2, keys, sizeof(INPUT));
    }
    bool all = true;
    for (const char c : letters) {
      const std::string k(1, c);
      all = contains(waitLine(m, "^(page key " + k + "|key " + k + " lost)"), "page key") && all;
    }
    return all;
  }

  void dumpLog() const {
    std::printf("--- the stand-in's log ---\n");
    for (const auto& line : lines()) std::printf("%s\n", line.c_str());
  }

 private:
  std::string folder_, log_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  HWND window_ = nullptr;
};

// The first document the host serves: status 200, HTML, its policy header, and the bridge.
// What the page reports of its work: a locked vault kept nowhere else, or nothing to lose.
const char* const UNSAVED_VAULT = R"({"vault":"unsaved","message":false,"busy":false})";
const char* const NOTHING_UNSAVED = R"({"vault":"none","message":false,"busy":false})";

void bridge(Program& p) {
  const std::string first = p.document(0);
  check(
      contains(first, "status=200") && contains(first, "html=yes") && contains(first, "policy=yes"),
      "the first document is served with status 200 and the policy header: " + first);
  check(contains(first, "bridge=yes"), "the first document has the bridge: " + first);
  check(contains(p.invoke("set_unsaved_work", NOTHING_UNSAVED), "ok=true"),
        "a call through the bridge is answered");
  // A foreign document's message is not a call: no answer, and the vault stays as it was.
  const size_t m = p.mark();
  p.page(std::string("invoke-from http://example.com set_unsaved_work ") + UNSAVED_VAULT);
  const std::string sent = p.waitLine(m, "^the page called set_unsaved_work id=");
  // The page's next call is answered after anything the foreign message could have caused.
  check(contains(p.invoke("no_such_command", "null"), "ok=false"),
        "an unknown command is answered with an error");
  std::smatch id;
  const bool answered = std::regex_search(sent, id, std::regex("id=([0-9]+)")) &&
                        p.hasLine(m, "^answer id=" + id[1].str() + " ");
  check(!sent.empty() && !answered, "a message from another origin gets no answer");
  check(!p.close(IDOK) && waitUntil([&] { return p.ended(); }),
        "the window closes without a question: the foreign message changed nothing");
}

// Everything that would take the page elsewhere or reach outside it is refused.
void refusals(Program& p, bool old) {
  p.document(0);
  struct Case {
    std::string command, outcome, expected;
  };
  const std::string away = "http://example.com/";
  // A navigation ends cancelled, or with a document from elsewhere.
  const auto navigated = [](const std::string& uri) {
    return "^(navigation to " + uri + " cancelled|document " + uri + " )";
  };
  const std::vector<Case> cases = {
      {"navigate " + away, navigated(away), "cancelled"},
      {"navigate http://orvel.localhost.example.com/",
       navigated("http://orvel.localhost.example.com/"), "cancelled"},
      {"navigate file:///C:/windows/win.ini", navigated("file:///C:/windows/win.ini"), "cancelled"},
      {"new-window " + away, "^new window for " + away + " ", "refused"},
      {std::string("new-window ") + APP, std::string("^new window for ") + APP + " ", "refused"},
      {"permission camera", "^permission camera ", "denied"},
      {"permission microphone", "^permission microphone ", "denied"},
      {"permission geolocation", "^permission geolocation ", "denied"},
      {"permission notifications", "^permission notifications ", "denied"},
      {"permission clipboard-read", "^permission clipboard-read ", "denied"},
      // A runtime without the download event cannot be asked; a newer one must cancel.
      {old ? "" : "download http://orvel.localhost/vault.json",
       "^download of http://orvel.localhost/vault.json ", "cancelled"},
  };
  for (const Case& c : cases) {
    if (c.command.empty()) continue;
    const size_t m = p.mark();
    p.page(c.command);
    const std::string outcome = p.waitLine(m, c.outcome);
    check(contains(outcome, c.expected), c.command + ": " + outcome);
  }
  // The app origin itself stays reachable.
  const size_t m = p.mark();
  p.page(std::string("navigate ") + APP);
  check(contains(p.document(m), "status=200"), "a navigation within the app origin loads");
  check(!p.close(IDOK) && waitUntil([&] { return p.ended(); }), "the window closes");
}

// Typed keys reach the page after start, after the window was left and activated again, and
// after the close question was answered with Cancel.
void focus(Program& p) {
  p.document(0);
  check(waitUntil([&] { return GetForegroundWindow() == p.window(); }),
        "the window is in the foreground after start");
  check(p.type("ab"), "keys typed after start reach the page");
  check(p.foreground(otherWindow()) && p.foreground(p.window()),
        "the window is left for another and activated again");
  check(p.type("cd"), "keys typed after activation reach the page");
  check(p.reloadWithBridge() && contains(p.invoke("set_unsaved_work", UNSAVED_VAULT), "ok=true"),
        "a locked vault is reported unsaved");
  check(p.close(IDCANCEL) && p.responsive(), "the close question is answered Cancel");
  check(waitUntil([&] { return GetForegroundWindow() == p.window(); }) && p.type("ef"),
        "keys typed after the question reach the page");
  check(contains(p.invoke("set_unsaved_work", NOTHING_UNSAVED), "ok=true") && !p.close(IDOK) &&
            waitUntil([&] { return p.ended(); }),
        "the window closes once the vault is saved");
}

// A renderer that ended: the shell loads the document again, with the bridge. The page's state
// went with it: with nothing unsaved nobody is told; a locked vault not yet saved is reported
// lost in a notice, and no longer holds the window or the session.
void rendererFailure(Program& p) {
  p.document(0);
  size_t m = p.mark();
  p.page("renderer-exit");
  const std::string again = p.document(m);
  check(contains(again, "status=200") && contains(again, "bridge=yes"),
        "after the renderer ended the document is loaded again with the bridge: " + again);
  check(!p.question(), "with nothing unsaved, no notice");
  check(contains(p.invoke("set_unsaved_work", UNSAVED_VAULT), "ok=true"),
        "the reloaded page's calls are answered; a locked vault is reported unsaved");
  m = p.mark();
  p.page("renderer-exit");
  HWND notice = nullptr;
  check(waitUntil([&] { return (notice = p.question()); }) &&
            contains(texts(notice), "was lost with it"),
        "with an unsaved vault, a notice says it was lost: " + (notice ? texts(notice) : ""));
  if (notice) {
    PostMessageW(notice, WM_COMMAND, IDOK, 0);
    waitUntil([&] { return !IsWindow(notice); });
  }
  check(contains(p.document(m), "bridge=yes"), "the document is loaded again");
  check(waitUntil([&] { return GetForegroundWindow() == p.window(); }) && p.type("gh"),
        "keys typed after the notice reach the page");
  check(p.queryEndSession() != 0, "the lost vault does not hold the session");
  check(!p.close(IDOK) && waitUntil([&] { return p.ended(); }), "the window closes unasked");
}

// The browser process ended: a new environment, a new web view, the document with the bridge.
// When no new one can be made: a notice in the window's words, then the end with status 1.
void browserFailure(Program& p) {
  p.document(0);
  size_t m = p.mark();
  p.page("browser-exit");
  check(!p.waitLine(m, "^environment created").empty(), "a new environment is made");
  const std::string again = p.document(m);
  check(contains(again, "status=200") && contains(again, "bridge=yes"),
        "the document is loaded in the new web view with the bridge: " + again);
  check(contains(p.invoke("set_unsaved_work", NOTHING_UNSAVED), "ok=true"),
        "the new page's calls are answered");
  m = p.mark();
  p.page("browser-exit-for-good");
  HWND notice = nullptr;
  check(waitUntil([&] { return (notice = p.question()); }) &&
            contains(texts(notice), "could not be started again"),
        "when no new web view can be made, a notice says so: " + (notice ? texts(notice) : ""));
  if (notice) PostMessageW(notice, WM_COMMAND, IDOK, 0);
  check(waitUntil([&] { return p.ended(); }) && p.status() == 1,
        "then the program ends with status 1");
}

// The window around the view: shown only once the view exists, the view told when the window
// moves, hidden while it is minimised; the view locked down.
void window(Program& p, bool old) {
  check(contains(p.waitLine(0, "^web view created"), "hidden window"),
        "the web view is made before the window is shown");
  const std::string settings = p.waitLine(0, "^settings ");
  std::vector<std::string> off = {"developer-tools", "context-menus", "zoom", "status-bar",
                                  "host-objects"};
  if (!old) {
    off.insert(off.end(), {"accelerator-keys", "password-autosave", "autofill", "pinch-zoom",
                           "reputation-checking"});
  }
  for (const auto& name : off) check(contains(settings, name + "=off"), name + " off");
  RECT r{};
  GetWindowRect(p.window(), &r);
  size_t m = p.mark();
  SetWindowPos(p.window(), nullptr, r.left + 20, r.top + 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  check(!p.waitLine(m, "^told that the window moved").empty(), "the view is told the window moved");
  m = p.mark();
  ShowWindow(p.window(), SW_MINIMIZE);
  check(!p.waitLine(m, "^view hidden").empty(), "minimised, the view is hidden");
  m = p.mark();
  ShowWindow(p.window(), SW_RESTORE);
  check(!p.waitLine(m, "^view shown").empty(), "restored, the view is shown");
  check(!p.close(IDOK) && waitUntil([&] { return p.ended(); }), "the window closes");
}

// An environment that fails to come up: the program says so and ends, and never shows a window.
void environmentFailure(Program& p) {
  bool shown = false;
  waitUntil([&] {
    shown = shown || topWindow(p.id(), "OrvelMainWindow");
    return p.ended();
  });
  check(p.ended() && p.status() == 1, "the program ends with status 1");
  check(!shown, "no window was shown");
}

// The close question: asked while a locked vault is unsaved; Cancel keeps the window, Close ends
// the program.
void closeQuestion(Program& p) {
  p.document(0);
  check(p.reloadWithBridge(), "the page has the bridge");
  check(contains(p.invoke("set_unsaved_work", UNSAVED_VAULT), "ok=true"),
        "a locked vault is reported unsaved");
  PostMessageW(p.window(), WM_CLOSE, 0, 0);
  HWND asked = nullptr;
  check(waitUntil([&] { return (asked = p.question()); }), "closing asks a question");
  if (asked) {
    check(contains(texts(asked), "Close without saving the locked vault?"),
          "it asks about the unsaved vault: " + texts(asked));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(asked, TDM_CLICK_BUTTON, IDCANCEL, 0, SMTO_ABORTIFHUNG, HANG_GUARD_MS,
                        &ignored);
    check(waitUntil([&] { return !IsWindow(asked); }) && p.responsive() && !p.ended(),
          "Cancel keeps the window");
  }
  check(p.close(IDOK) && waitUntil([&] { return p.ended(); }) && p.status() == 0,
        "asked again, Close ends the program with status 0");
}

// The end of the session: refused while a locked vault is unsaved, allowed when none is.
void sessionEnd(Program& p) {
  p.document(0);
  check(p.reloadWithBridge(), "the page has the bridge");
  check(p.queryEndSession() != 0, "with nothing unsaved the session may end");
  check(contains(p.invoke("set_unsaved_work", UNSAVED_VAULT), "ok=true"),
        "a locked vault is reported unsaved");
  check(p.queryEndSession() == 0, "with an unsaved vault the session end is refused");
  check(p.responsive() && !p.ended(), "and the program goes on");
  check(contains(p.invoke("set_unsaved_work", NOTHING_UNSAVED), "ok=true"),
        "the vault is reported saved");
  check(p.queryEndSession() != 0, "once it is saved the session may end");
  p.endSession(false);
  check(p.responsive() && !p.ended(), "a session end called off leaves the program running");
  p.endSession(true);
  bool asked = false;
  check(waitUntil([&] {
          asked = asked || p.question();
          return p.ended();
        }) &&
            !asked && p.status() == 0,
        "the session's end closes the program, unasked, with status 0");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: standin_driver SCENARIO FOLDER [old]\n");
    return 2;
  }
  const std::string scenario = argv[1];
  const std::string runtime = argc > 3 ? argv[3] : "";
  const bool old = runtime == "old";
  const std::vector<std::pair<std::string, std::function<void(Program&)>>> scenarios = {
      {"bridge", bridge},
      {"refusals", [old](Program& p) { refusals(p, old); }},
      {"focus", focus},
      {"renderer-failure", rendererFailure},
      {"browser-failure", browserFailure},
      {"close-question", closeQuestion},
      {"session-end", sessionEnd},
      {"window", [old](Program& p) { window(p, old); }},
      {"environment-failure", environmentFailure},
  };
  for (const auto& [name, run] : scenarios) {
    if (name != scenario) continue;
    const bool fails = scenario == "environment-failure";
    Program program(argv[2], old, fails);
    if (program.ready() || fails) run(program);
    if (failures) program.dumpLog();
    return failures ? 1 : 0;
  }
  std::fprintf(stderr, "standin_driver: no scenario %s\n", scenario.c_str());
  return 2;
}
