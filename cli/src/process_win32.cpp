// The process on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "process.h"
#include "windows_text.h"

namespace orvel::tool {

void prepareProcess() {
  // Windows writes no core file by itself; no crash dialog is offered either.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  for (const int fd : {0, 1, 2}) ::_setmode(fd, O_BINARY);
}

// The arguments as the system holds them, UTF-16, rather than in the legacy code page.
std::optional<std::vector<std::string>> commandLineArguments(int, char**) {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wide) return std::nullopt;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace orvel::tool
