// Start-up of the Windows host: the command line, the application context on a thread with an
// 8 MiB stack, then the window until it closes. A GUI program, so the options that print write
// to inherited handles or the parent's console, and start-up failures go to standard error with
// no dialog of its own.
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "embedded_documents.h"
#include "integrity.h"
#include "platform/webview2_shell.h"
#include "platform/win32_console.h"
#include "platform/win32_text.h"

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
    DocumentSet documents = embeddedDocumentSet();
    if (!documents.find("/index.html")) {
      context.failure = "the window document is not embedded";
      return 0;
    }
    context.documents.emplace(std::move(documents));
  } catch (const std::exception& e) {
    context.failure = e.what();
  }
  return 0;
}

int run(HINSTANCE instance) {
  const std::optional<std::vector<std::string>> args = arguments();
  if (!args) {
    writeStream(Stream::Err, "orvel: an argument is not valid Unicode\n");
    return USAGE_STATUS;
  }
  const std::vector<std::string_view> views(args->begin(), args->end());
  const Invocation invocation = parseCommandLine(views);
  switch (invocation.action) {
    case Invocation::Action::PrintHelp:
      return writeStream(Stream::Out, helpText()) ? EXIT_SUCCESS : EXIT_FAILURE;
    case Invocation::Action::PrintVersion:
      return writeStream(Stream::Out, versionText()) ? EXIT_SUCCESS : EXIT_FAILURE;
    case Invocation::Action::PrintIntegrity:
      return writeStream(Stream::Out, integrityListing(embeddedDocumentSet())) ? EXIT_SUCCESS
                                                                              : EXIT_FAILURE;
    case Invocation::Action::Refuse:
      writeStream(Stream::Err, "orvel: " + invocation.problem +
                                   "\nTry 'orvel --help' for more information.\n");
      return USAGE_STATUS;
    case Invocation::Action::OpenWindow:
      break;
  }

  declareDpiAwareness();
  Context context;
  const HANDLE thread = CreateThread(nullptr, CONTEXT_STACK_BYTES, buildContext, &context,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    writeStream(Stream::Err,
                "unable to create thread with 8MiB stack: " + systemMessage(GetLastError()) + "\n");
    std::abort();
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (!context.documents) {
    writeStream(Stream::Err, "the application context was not created: " + context.failure + "\n");
    return CONTEXT_FAILED_STATUS;
  }

  const std::optional<std::string> failure =
      runWebView2Window(instance, {*context.documents, invocation.file});
  if (failure) {
    writeStream(Stream::Err, "error while running Orvel: " + *failure + "\n");
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace orvel::host

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return orvel::host::run(instance);
}
