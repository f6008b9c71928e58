// Start-up of the Windows host: Win32 and WebView2 around the start-up every platform shares, the
// document set made on a thread with an 8 MiB stack. A GUI program, so the options that print
// write to inherited handles or the parent's console, and start-up failures go to standard error
// with no dialog of its own.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line.h"
#include "platform/webview2_shell.h"
#include "platform/win32_clipboard.h"
#include "platform/win32_console.h"
#include "platform/win32_dialogs.h"
#include "platform/win32_file_system.h"
#include "platform/win32_questions.h"
#include "platform/win32_text.h"
#include "startup.h"

namespace orvel::host {
namespace {

constexpr SIZE_T CONTEXT_STACK_BYTES = 8u * 1024u * 1024u;
constexpr int CONTEXT_FAILED_STATUS = 101;

// Per-monitor awareness in the newest form the system has: version 2 (Windows 10 1703), then
// per-monitor (8.1), then system-wide (Vista).
void declareDpiAwareness() {
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  const auto setContext = reinterpret_cast<SetContextFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (setContext && (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
                     setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))) {
    return;
  }
  if (const HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    const auto setAwareness = reinterpret_cast<SetAwarenessFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    constexpr int PER_MONITOR_DPI_AWARE = 2;
    if (setAwareness && SUCCEEDED(setAwareness(PER_MONITOR_DPI_AWARE))) return;
  }
  SetProcessDPIAware();
}

// The arguments as the system holds them, UTF-16, each turned into UTF-8.
std::optional<std::vector<std::string>> arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::nullopt;
  std::vector<std::string> args;
  bool valid = true;
  for (int i = 1; i < count; ++i) {
    const std::optional<std::string> arg = toUtf8(wide[i]);
    valid = valid && arg.has_value();
    args.push_back(arg.value_or(std::string()));
  }
  LocalFree(wide);
  if (!valid) return std::nullopt;
  return args;
}

struct Context {
  std::optional<DocumentSet> documents;
  std::string failure;
};

DWORD WINAPI buildContext(void* data) {
  auto& context = *static_cast<Context*>(data);
  try {
    std::variant<DocumentSet, std::string> checked = checkedDocumentSet();
    if (auto* reason = std::get_if<std::string>(&checked)) {
      context.failure = *reason;
      return 0;
    }
    context.documents.emplace(std::get<DocumentSet>(std::move(checked)));
  } catch (const std::exception& e) {
    context.failure = e.what();
  }
  return 0;
}

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(HINSTANCE instance) : instance_(instance) {}

  bool write(std::string_view text, bool toError) override {
    return writeStream(toError ? Stream::Err : Stream::Out, text);
  }

  // Windows writes no core file of its own; its error reports are the system's to configure.
  void refuseCoreDumps() override {}

  // Awareness first: it must be declared before the process makes its first window, and the
  // clipboard makes one.
  std::optional<StartFailure> start() override {
    declareDpiAwareness();
    clipboard_.emplace();
    return std::nullopt;
  }

  // The application context is made on a thread of its own with an 8 MiB stack.
  std::variant<DocumentSet, StartFailure> documents() override {
    Context context;
    const HANDLE thread = CreateThread(nullptr, CONTEXT_STACK_BYTES, buildContext, &context,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
      writeStream(Stream::Err, "unable to create thread with 8MiB stack: " +
                                   systemMessage(GetLastError()) + "\n");
      std::abort();
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (!context.documents) {
      return StartFailure{"the application context was not created: " + context.failure + "\n",
                          CONTEXT_FAILED_STATUS};
    }
    return std::move(*context.documents);
  }

  Dialogs& dialogs() override { return dialogs_; }
  Clipboard& clipboard() override { return *clipboard_; }
  FileSystem& files() override { return files_; }
  Questions& questions() override { return questions_; }
  // Text on the Windows clipboard stays there once the program has ended.
  std::function<bool()> copiesOutliveOrvel() override { return {}; }

  std::optional<std::string> runWindow(const WindowSetup& setup) override {
    return runWebView2Window(instance_, setup, {dialogs_, questions_});
  }

 private:
  HINSTANCE instance_;
  Win32Dialogs dialogs_;
  std::optional<Win32Clipboard> clipboard_;
  Win32FileSystem files_;
  Win32Questions questions_;
};

int run(HINSTANCE instance) {
  const std::optional<std::vector<std::string>> args = arguments();
  if (!args) {
    writeStream(Stream::Err, "orvel: an argument is not valid Unicode\n");
    return USAGE_STATUS;
  }
  Win32Platform platform(instance);
  return runHost(std::vector<std::string_view>(args->begin(), args->end()), platform);
}

}  // namespace
}  // namespace orvel::host

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return orvel::host::run(instance);
}
