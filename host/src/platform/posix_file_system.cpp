// The host's file system on POSIX: the shared file code (atomic_file.h) for reads and saves. A
// save replaces an existing file after the save dialog asked, and goes through a symbolic link to
// the file it points to.
#include "platform/posix_file_system.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/atomic_file.h"

namespace orvel::host {

std::optional<std::string> PosixFileSystem::environment(const std::string& name) const {
  // An empty value names no folder at all; treat it like an unset variable.
  const char* value = std::getenv(name.c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool PosixFileSystem::isDirectory(const std::string& path) const {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> PosixFileSystem::replaceFile(const std::string& path,
                                                        std::string_view bytes) {
  const auto failure =
      files::replaceFile(path, bytes, {files::Existing::Replace, files::Links::Follow, {}});
  if (!failure) return std::nullopt;
  return failure->reason;
}

ReadResult PosixFileSystem::readFile(const std::string& path, std::size_t maxBytes) {
  files::ReadResult read = files::readFile(path, maxBytes);
  return {read.ok, std::move(read.bytes), std::move(read.error)};
}

}  // namespace orvel::host
