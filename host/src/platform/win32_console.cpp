// Output of the GUI program: inherited handles first, then the parent's console.
#include "platform/win32_console.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32_text.h"

namespace orvel::host {
namespace {

HANDLE streamHandle(Stream stream) {
  const DWORD which = stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  HANDLE handle = GetStdHandle(which);
  if (handle && handle != INVALID_HANDLE_VALUE) return handle;
  // Started from a console without redirection: write to that console.
  static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
  if (!attached) return nullptr;
  handle = GetStdHandle(which);
  if (handle && handle != INVALID_HANDLE_VALUE) return handle;
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

}  // namespace

bool writeStream(Stream stream, std::string_view text) {
  const HANDLE handle = streamHandle(stream);
  if (!handle || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows UTF-16 whatever its code page.
    const std::optional<std::wstring> wide = toUtf16(text);
    if (!wide) return false;
    DWORD wrote = 0;
    return WriteConsoleW(handle, wide->data(), static_cast<DWORD>(wide->size()), &wrote, nullptr) !=
           0;
  }
  while (!text.empty()) {
    DWORD wrote = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr)) {
      return false;
    }
    text.remove_prefix(wrote);
  }
  return true;
}

}  // namespace orvel::host
