// The process on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <string>

#include "failure.h"
#include "platform/win32_text.h"
#include "process.h"

namespace orvel::tool {

void prepareProcess() {
  // Windows writes no core file by itself; no crash dialog is offered either.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  for (const int fd : {0, 1, 2}) ::_setmode(fd, O_BINARY);
}

// The arguments as the system holds them, UTF-16, rather than in the legacy code page. One that
// is not valid Unicode (a lone surrogate, which a Windows file name may hold) has no UTF-8 form:
// it is refused rather than read as some other name.
std::optional<std::vector<std::string>> commandLineArguments(int, char**) {
  int argc = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!wide) return std::nullopt;
  std::vector<std::string> args;
  std::optional<int> bad;
  for (int i = 0; i < argc; ++i) {
    std::optional<std::string> arg = host::toUtf8(wide[i]);
    if (!arg && !bad) bad = i;
    args.push_back(arg.value_or(std::string()));
  }
  LocalFree(wide);
  if (bad)
    throw UsageError{"argument " + std::to_string(*bad) +
                     " is not valid Unicode (see orvel-vault help)"};
  return args;
}

}  // namespace orvel::tool
