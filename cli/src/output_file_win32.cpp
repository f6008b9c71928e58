// The output file on Windows: a temporary beside the target, flushed, then moved into place.
#include <windows.h>

#include <string>
#include <system_error>

#include "output.h"
#include "windows_text.h"

namespace orvel::tool {
namespace {

std::string systemText(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

}  // namespace

// Checked before the phrase is asked for, so that no work is wasted on a refused file; the
// move checks again, since the file may appear while the key is derived.
void OutputFile::refuseExisting() const {
  if (!force_ && GetFileAttributesW(widen(path_).c_str()) != INVALID_FILE_ATTRIBUTES)
    fail(OUTPUT_EXISTS);
}

void OutputFile::write(std::string_view bytes) const {
  const std::size_t slash = path_.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  const std::wstring temp =
      widen(folder + "." + name + "." + std::to_string(GetCurrentProcessId()) + ".tmp");
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(systemText(GetLastError()));
  DWORD error = 0;
  while (!error && !bytes.empty()) {
    DWORD wrote = 0;
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    if (!WriteFile(file, bytes.data(), chunk, &wrote, nullptr)) error = GetLastError();
    bytes.remove_prefix(wrote);
  }
  if (!error && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && !error) error = GetLastError();
  // Without --force the move refuses a file that appeared meanwhile.
  if (!error && !MoveFileExW(temp.c_str(), widen(path_).c_str(),
                             MOVEFILE_WRITE_THROUGH | (force_ ? MOVEFILE_REPLACE_EXISTING : 0)))
    error = GetLastError();
  if (error) {
    DeleteFileW(temp.c_str());
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) fail(OUTPUT_EXISTS);
    fail(systemText(error));
  }
}

}  // namespace orvel::tool
