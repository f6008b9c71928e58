// Opening an input on Windows: the path as strict UTF-16 (in its long form where it needs one),
// the file binary and not inherited. A name that opens a device wherever it is (AUX, COM1.txt) is
// refused unopened: a read of it could wait for ever. Pipes are read as on any system.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "input.h"
#include "platform/atomic_file.h"
#include "platform/win32_text.h"

namespace orvel::tool {

int openForReading(const std::string& path, std::string& why) {
  if (files::namesDevice(path)) {
    why = "a device, not a regular file";
    return -1;
  }
  const std::optional<std::wstring> wide = host::toFullSystemPath(path);
  if (!wide) {
    why = std::strerror(EINVAL);
    return -1;
  }
  const int fd = ::_wopen(wide->c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
  if (fd < 0) {
    int error = errno;
    // Windows will not open a folder as a file; say what it is, as elsewhere.
    if (error == EACCES) {
      const DWORD attributes = GetFileAttributesW(wide->c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        error = EISDIR;
    }
    why = std::strerror(error);
    return -1;
  }
  return fd;
}

}  // namespace orvel::tool
