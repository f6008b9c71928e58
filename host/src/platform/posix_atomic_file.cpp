// Whole files on POSIX. A save creates a temporary file with a short random name in the target's
// folder (only if new), writes and syncs it, renames it over the target and syncs the folder, so
// that a failed or interrupted save never truncates an existing vault. While the temporary file
// exists, SIGINT, SIGTERM and SIGHUP remove it before the signal takes its course.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "orvel/crypto.h"
#include "platform/atomic_file.h"

namespace orvel::files {
namespace {

void (*gBeforeSwap)() = nullptr;

std::string reason(int error) {
  return std::generic_category().message(error);
}

Failure systemFailure(int error) {
  return {Failure::Kind::System, reason(error)};
}

// --- temporary files removed on a signal ----------------------------------------------------
//
// Each save in progress holds one slot: its temporary file's path in a fixed buffer, so that a
// signal handler can unlink it without allocating. The handlers are installed while at least one
// slot is in use, on any thread, and the actions found before are put back after.

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int SIGNAL_COUNT = sizeof SIGNALS / sizeof SIGNALS[0];

enum SlotState : int { FREE, CLAIMED, ACTIVE };

struct Slot {
  std::atomic<int> state{FREE};
  char path[PATH_MAX];
};

Slot gSlots[8];
std::mutex gHandlersMutex;
int gSavesInProgress = 0;
struct sigaction gPrevious[SIGNAL_COUNT];
bool gInstalled[SIGNAL_COUNT];

extern "C" void removeTemporaries(int sig) {
  const int saved = errno;
  for (Slot& slot : gSlots) {
    if (slot.state.load(std::memory_order_acquire) == ACTIVE) unlink(slot.path);
  }
  // The signal's own course: the action found before (by default, ending the process), taken as
  // soon as this handler returns.
  for (int i = 0; i < SIGNAL_COUNT; ++i) {
    if (SIGNALS[i] == sig) sigaction(sig, &gPrevious[i], nullptr);
  }
  raise(sig);
  errno = saved;
}

void installHandlers() {
  const std::lock_guard<std::mutex> lock(gHandlersMutex);
  if (gSavesInProgress++ > 0) return;
  for (int i = 0; i < SIGNAL_COUNT; ++i) {
    gInstalled[i] = false;
    if (sigaction(SIGNALS[i], nullptr, &gPrevious[i]) != 0) continue;
    // A signal the process ignores (nohup, say) stays ignored.
    if (!(gPrevious[i].sa_flags & SA_SIGINFO) && gPrevious[i].sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = removeTemporaries;
    sigfillset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    gInstalled[i] = sigaction(SIGNALS[i], &ours, nullptr) == 0;
  }
}

void restoreHandlers() {
  const std::lock_guard<std::mutex> lock(gHandlersMutex);
  if (--gSavesInProgress > 0) return;
  for (int i = 0; i < SIGNAL_COUNT; ++i) {
    if (!gInstalled[i]) continue;
    struct sigaction current {};
    // Only if still ours: the handler itself may have put the old action back already.
    if (sigaction(SIGNALS[i], nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == removeTemporaries) {
      sigaction(SIGNALS[i], &gPrevious[i], nullptr);
    }
    gInstalled[i] = false;
  }
}

// The temporary file of one save: created only if new, removed unless it became the target.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd_ >= 0) close(fd_);
    if (!kept_ && !path_.empty()) unlink(path_.c_str());
    release();
  }

  // Creates `folder`/.orvel-XXXXXX with mode 0666 less the umask, as any new file; another name
  // is tried on a clash, as mkstemp does.
  std::optional<Failure> create(const std::string& folder) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = folder + "/.orvel-";
      for (int i = 0; i < 6; ++i) name += LETTERS[crypto::randomUniform(sizeof LETTERS - 1)];
      claim(name);
      // No signal handled on this thread between the file's creation and its slot's activation.
      sigset_t signals, previous;
      sigemptyset(&signals);
      for (const int sig : SIGNALS) sigaddset(&signals, sig);
      pthread_sigmask(SIG_BLOCK, &signals, &previous);
      fd_ = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      const int error = errno;
      if (fd_ >= 0) {
        path_ = name;
        if (slot_) slot_->state.store(ACTIVE, std::memory_order_release);
      }
      pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      if (fd_ >= 0) return std::nullopt;
      release();
      if (error != EEXIST) return systemFailure(error);
    }
    return systemFailure(EEXIST);
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::optional<Failure> closeFile() {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) return systemFailure(errno);
    return std::nullopt;
  }
  void keep() {
    kept_ = true;
    release();
  }

 private:
  // A slot for `path`, if one is free and the path fits; without one the save still works, only
  // a signal would leave its temporary file behind.
  void claim(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (Slot& slot : gSlots) {
      int expected = FREE;
      if (slot.state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acq_rel)) {
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot_ = &slot;
        installHandlers();
        return;
      }
    }
  }
  void release() {
    if (!slot_) return;
    slot_->state.store(FREE, std::memory_order_release);
    slot_ = nullptr;
    restoreHandlers();
  }

  int fd_ = -1;
  std::string path_;
  bool kept_ = false;
  Slot* slot_ = nullptr;
};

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

std::optional<std::string> kindName(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

Failure notAFile(const std::string& kind) {
  return {Failure::Kind::NotAFile, kind + ", not a regular file"};
}

// What is at the target, as the save will treat it.
struct Target {
  std::string path;  // where the new file goes: the link's end when a link is followed
  bool exists = false;
  mode_t mode = 0;
  std::optional<Failure> refusal;
};

Target judge(const std::string& path, const ReplaceOptions& options) {
  Target target;
  target.path = path;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return target;  // nothing there, or the save will say why
  if (S_ISLNK(st.st_mode)) {
    if (options.links == Links::Refuse) {
      target.exists = true;
      target.refusal = options.existing == Existing::Refuse
                           ? Failure{Failure::Kind::Exists, reason(EEXIST)}
                           : notAFile("a symbolic link");
      return target;
    }
    // Saving through a link replaces the file it points to, not the link.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
      target.refusal = notAFile("a symbolic link to nothing");
      return target;
    }
    target.path = resolved;
    std::free(resolved);
    if (lstat(target.path.c_str(), &st) != 0) return target;
  }
  target.exists = true;
  target.mode = st.st_mode;
  if (const auto kind = kindName(st.st_mode)) {
    target.refusal = notAFile(*kind);
  } else if (options.existing == Existing::Refuse) {
    target.refusal = Failure{Failure::Kind::Exists, reason(EEXIST)};
  }
  return target;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Renames without replacing anything that is at the target by now.
int renameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // A file system without that kind of rename: a hard link refuses an existing name too.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(from, to) != 0) return errno;
  unlink(from);
  return 0;
}

}  // namespace

std::optional<Failure> refusedTarget(const std::string& path, const ReplaceOptions& options) {
  return judge(path, options).refusal;
}

std::optional<Failure> replaceFile(const std::string& path, std::string_view bytes,
                                   const ReplaceOptions& options) {
  const Target target = judge(path, options);
  if (target.refusal) return target.refusal;
  const std::string folder = folderOf(target.path);

  Temporary temporary;
  if (auto failure = temporary.create(folder)) return failure;
  int error = 0;
  // An existing file's permissions, without setuid, setgid or sticky bits; a new file already has
  // the umask's.
  bool ok =
      !target.exists || fchmod(temporary.fd(), target.mode & 0777) == 0 || (error = errno, false);
  ok = ok && writeAll(temporary.fd(), bytes, &error);
  ok = ok && (fsync(temporary.fd()) == 0 || (error = errno, false));
  if (auto failure = temporary.closeFile(); failure && ok) return failure;
  if (!ok) return systemFailure(error);
  if (gBeforeSwap) gBeforeSwap();
  if (options.existing == Existing::Refuse) {
    if (const int failed = renameNoReplace(temporary.path().c_str(), target.path.c_str())) {
      if (failed == EEXIST) return Failure{Failure::Kind::Exists, reason(EEXIST)};
      return systemFailure(failed);
    }
  } else if (rename(temporary.path().c_str(), target.path.c_str()) != 0) {
    return systemFailure(errno);
  }
  temporary.keep();
  // Make the rename itself durable; the new content is already on disk. A folder that cannot be
  // opened for reading, or whose file system cannot sync folders (EINVAL), is left as it is.
  if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    const int synced = fsync(dir) == 0 ? 0 : errno;
    close(dir);
    if (synced != 0 && synced != EINVAL) return systemFailure(synced);
  }
  return std::nullopt;
}

ReadResult readFile(const std::string& path, std::size_t maxBytes) {
  // Non-blocking open so that a named pipe cannot hang the read; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {false, {}, reason(errno)};
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return {false, {}, reason(error)};
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return {false, {}, "not a regular file"};
  }
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    close(fd);
    return {false, {}, tooLargeText(maxBytes)};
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
      result = {false, {}, tooLargeText(maxBytes)};
      break;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return result;
}

bool namesDevice(const std::string&) {
  return false;
}

void testing::setBeforeSwap(void (*hook)()) {
  gBeforeSwap = hook;
}

}  // namespace orvel::files
