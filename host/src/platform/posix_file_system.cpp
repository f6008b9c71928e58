// Whole-file reads and atomic replacement: a save writes a temporary file beside the target,
// flushes it and renames it over the target, so a failed save never truncates an existing vault.
#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace orvel::host {
namespace {

std::string reason(int error) {
  return std::generic_category().message(error);
}

// The process's umask, read without changing it (umask(2) can only read by writing).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// Saving through a symbolic link replaces the file it points to, not the link.
std::string resolveTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

bool writeAll(int fd, std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    const ssize_t wrote = write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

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
  const std::filesystem::path target = resolveTarget(path);
  // A short temporary name, so that any name the file system takes can be saved.
  std::string tempPath = (target.parent_path() / ".orvel-XXXXXX").string();
  const int fd = mkostemp(tempPath.data(), O_CLOEXEC);
  if (fd < 0) return reason(errno);

  struct stat existing {};
  const mode_t mode = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)
                          ? existing.st_mode & 0777
                          : 0666 & ~currentUmask();
  int error = 0;
  bool ok = fchmod(fd, mode) == 0 || (error = errno, false);
  ok = ok && writeAll(fd, bytes, &error);
  ok = ok && (fsync(fd) == 0 || (error = errno, false));
  ok = (close(fd) == 0 || (error = error ? error : errno, false)) && ok;
  ok = ok && (rename(tempPath.c_str(), target.c_str()) == 0 || (error = errno, false));
  if (!ok) {
    unlink(tempPath.c_str());
    return reason(error);
  }
  // Make the rename itself durable; the new content is already on disk. A folder that cannot be
  // opened for reading, or whose file system cannot sync folders (EINVAL), is left as it is.
  if (const int dir = open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    const int synced = fsync(dir) == 0 ? 0 : errno;
    close(dir);
    if (synced != 0 && synced != EINVAL) return reason(synced);
  }
  return std::nullopt;
}

ReadResult PosixFileSystem::readFile(const std::string& path, std::size_t maxBytes) {
  // Non-blocking open so that a named pipe cannot hang the read; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {false, {}, reason(errno)};
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return {false, {}, reason(error)};
  }
  const std::string tooLarge =
      "the file is larger than " + std::to_string(maxBytes >> 20) + " MiB, far more than any vault";
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return {false, {}, "not a regular file"};
  }
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    close(fd);
    return {false, {}, tooLarge};
  }
  ReadResult result{true, {}, {}};
  result.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      result = {false, {}, reason(errno)};
      break;
    }
    if (got == 0) break;
    // The file may have grown since it was measured.
    if (result.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      result = {false, {}, tooLarge};
      break;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return result;
}

}  // namespace orvel::host
