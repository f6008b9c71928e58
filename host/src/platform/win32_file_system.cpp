// The host's file system on Windows: the shared file code (atomic_file.h) for reads and saves,
// and the environment through the wide functions.
#include "platform/win32_file_system.h"

#include <windows.h>

#include "platform/atomic_file.h"
#include "platform/win32_text.h"

namespace orvel::host {

// The default wait really sleeps the calling thread through Sleep, so a save pauses between the
// tries of its final swap; the int milliseconds are cast to DWORD.
Win32FileSystem::Win32FileSystem()
    : Win32FileSystem([](int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }) {}

Win32FileSystem::Win32FileSystem(std::function<void(int milliseconds)> wait)
    : wait_(std::move(wait)) {}

std::optional<std::string> Win32FileSystem::environment(const std::string& name) const {
  const std::optional<std::wstring> wideName = toUtf16(name);
  if (!wideName) return std::nullopt;
  // A first buffer of 256 wide characters serves most values in one call; longer ones are handled
  // by the loop below.
  std::wstring value(256, L'\0');
  // GetEnvironmentVariableW returns the length without the terminator when the value fits, or the
  // size it needs including the terminator when it does not. For a 300-character value, the first
  // call returns 301 and the buffer grows to 301. The next call returns 300, which is below 301,
  // so the buffer is cut to 300. The loop also copes with a value that grows between calls.
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wideName->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return std::nullopt;  // unset, or set but empty: no folder either way
    if (n < value.size()) {
      value.resize(n);
      // A value holding a lone surrogate fails toUtf8, so the variable reads as unset.
      return toUtf8(value);
    }
    value.resize(n);
  }
}

bool Win32FileSystem::isDirectory(const std::string& path) const {
  // toSystemPath gives long absolute paths the extended prefix; a name that is not valid UTF-8 is
  // never a directory.
  const std::optional<std::wstring> wide = toSystemPath(path);
  if (!wide) return false;
  const DWORD attributes = GetFileAttributesW(wide->c_str());
  // A missing path or one whose attributes cannot be read gives INVALID_FILE_ATTRIBUTES, which
  // counts as not a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> Win32FileSystem::replaceFile(const std::string& path,
                                                        std::string_view bytes) {
  // An existing target is replaced and links are followed. This object's wait_ is passed down, so
  // a test's wait also governs the swap's retries.
  const auto failure =
      files::replaceFile(path, bytes, {files::Existing::Replace, files::Links::Follow, wait_});
  // No failure means the save succeeded; otherwise only the failure's reason text goes back to the
  // caller.
  if (!failure) return std::nullopt;
  return failure->reason;
}

ReadResult Win32FileSystem::readFile(const std::string& path, std::size_t maxBytes) {
  files::ReadResult read = files::readFile(path, maxBytes);
  // The shared result is converted field by field, and the bytes and the error are moved rather
  // than copied.
  return {read.ok, std::move(read.bytes), std::move(read.error)};
}

}  // namespace orvel::host
