// Opening an input on Windows: the path as UTF-16, the file binary and not inherited.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "input.h"
#include "windows_text.h"

namespace orvel::tool {

int openForReading(const std::string& path) {
  const int fd = ::_wopen(widen(path).c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
  // Windows will not open a folder as a file; say what it is, as elsewhere.
  if (fd < 0 && errno == EACCES) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      errno = EISDIR;
  }
  return fd;
}

}  // namespace orvel::tool
