// The output file on POSIX systems: a temporary beside the target, synced, then renamed into place.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "output.h"

namespace orvel::tool {
namespace {

// Nothing on success, else why the temporary file could not become the target.
const char* moveIntoPlace(const std::string& temp, const std::string& target, bool replace) {
  if (replace) return ::rename(temp.c_str(), target.c_str()) == 0 ? nullptr : std::strerror(errno);
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
    return nullptr;
  // A file system without that kind of rename: a hard link refuses an existing name too.
  if (errno == EINVAL || errno == ENOSYS) {
    if (::link(temp.c_str(), target.c_str()) == 0) {
      ::unlink(temp.c_str());
      return nullptr;
    }
  }
  return errno == EEXIST ? OUTPUT_EXISTS.data() : std::strerror(errno);
}

}  // namespace

void OutputFile::refuseExisting() const {
  struct stat info {};
  if (!force_ && ::lstat(path_.c_str(), &info) == 0) fail(OUTPUT_EXISTS);
}

void OutputFile::write(std::string_view bytes) const {
  const std::filesystem::path target(path_);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(std::strerror(errno));
  // mkstemp makes the file private; a vault gets the mode any new file would.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const char* problem = nullptr;
  if (::fchmod(fd, 0666 & ~mask) != 0) problem = std::strerror(errno);
  while (!problem && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      problem = std::strerror(errno);
    else
      bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!problem && ::fsync(fd) != 0) problem = std::strerror(errno);
  if (::close(fd) != 0 && !problem) problem = std::strerror(errno);
  if (!problem) problem = moveIntoPlace(temp, path_, force_);
  if (problem) {
    ::unlink(temp.c_str());
    fail(problem);
  }
}

}  // namespace orvel::tool
