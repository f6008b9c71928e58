// The real POSIX file system: the shared cases of every backend, then what only POSIX has
// (permissions, symbolic links, named pipes), in a scratch folder.
#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "file_system_cases.h"
#include "platform/atomic_file.h"

namespace orvel::host::testing {
namespace {

struct PosixTraits {
  using Files = PosixFileSystem;
  static void makeReadOnly(const std::string& path) { chmod(path.c_str(), 0444); }
  // A file size limit makes the write fail half-way, like a full disk.
  static std::optional<std::string> whileSavesFail(
      const std::string&, const std::function<std::optional<std::string>()>& save) {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return "cannot limit the file size";
    const auto failure = save();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(failure, "File too large");
    return failure;
  }
  // Renaming over a file needs write access to its folder, not to the file.
  static constexpr bool READ_ONLY_TARGET_REPLACED = true;
  static std::string missingFolder() { return "No such file or directory"; }
  static std::string missingFile() { return "No such file or directory"; }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Posix, FileSystemCases, PosixTraits);

namespace {

// A save in a child process, held by the file code's hook just before its swap until a signal
// ends it; returns the child once it is held there.
int gHeld[2] = {-1, -1};

void holdBeforeSwap() {
  const char held = 1;
  (void)!write(gHeld[1], &held, 1);
  for (;;) pause();
}

pid_t forkHeldSave(const std::function<void()>& save) {
  if (pipe(gHeld) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(gHeld[0]);
    files::testing::setBeforeSwap(holdBeforeSwap);
    save();
    _exit(0);
  }
  close(gHeld[1]);
  char held = 0;
  const bool reached = pid > 0 && read(gHeld[0], &held, 1) == 1;
  close(gHeld[0]);
  if (!reached && pid > 0) waitpid(pid, nullptr, 0);
  return reached ? pid : -1;
}

// The window's save.
struct HostSave {
  static constexpr bool REPLACES = true;
  static constexpr bool FOLLOWS_LINKS = true;
  std::optional<std::string> save(const std::string& target, const std::string& content) {
    return files.replaceFile(target, content);
  }
  std::string contentOf(const std::string& target) { return readWhole(target); }
  std::string exists() { return "File exists"; }
  pid_t startStoppedSave(const std::string& target, const std::string& content) {
    return forkHeldSave([&] { files.replaceFile(target, content); });
  }
  PosixFileSystem files;
};

// The shared code as the tool uses it for --output, without and with --force.
template <files::Existing EXISTING>
struct SharedCodeSave {
  static constexpr bool REPLACES = EXISTING == files::Existing::Replace;
  static constexpr bool FOLLOWS_LINKS = false;
  static files::ReplaceOptions options() { return {EXISTING, files::Links::Refuse, {}}; }
  std::optional<std::string> save(const std::string& target, const std::string& content) {
    const auto failure = files::replaceFile(target, content, options());
    if (!failure) return std::nullopt;
    // The early check agrees with the save.
    EXPECT_EQ(files::refusedTarget(target, options()).has_value(),
              failure->kind != files::Failure::Kind::System)
        << failure->reason;
    return failure->reason;
  }
  std::string contentOf(const std::string& target) { return readWhole(target); }
  std::string exists() { return "File exists"; }
  pid_t startStoppedSave(const std::string& target, const std::string& content) {
    return forkHeldSave([&] { files::replaceFile(target, content, options()); });
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(PosixHostSave, SaveCases, HostSave);
INSTANTIATE_TYPED_TEST_SUITE_P(SharedCodeKeepingFiles, SaveCases,
                               SharedCodeSave<files::Existing::Refuse>);
INSTANTIATE_TYPED_TEST_SUITE_P(SharedCodeReplacingFiles, SaveCases,
                               SharedCodeSave<files::Existing::Replace>);

namespace {

class PosixFileSystemTest : public FileSystemCases<PosixTraits> {};

TEST_F(PosixFileSystemTest, ASavedFileKeepsItsPermissions) {
  const std::string target = path("v.vault.json");
  write(target, std::string(5000, 'o'));
  chmod(target.c_str(), 0640);
  ASSERT_EQ(files_.replaceFile(target, "new\ncontent\n"), std::nullopt);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the saved file lost its permissions";
}

// The temporary file's name is short, so the longest name the file system takes can be saved.
TEST_F(PosixFileSystemTest, SavesUnderTheLongestNameTheFileSystemTakes) {
  const std::string target = path(std::string(250, 'n') + ".json");
  ASSERT_EQ(files_.replaceFile(target, "new"), std::nullopt);
  EXPECT_EQ(read(target), "new");
  EXPECT_EQ(entries().size(), 1u) << "a temporary file was left";
}

// Saving over a file keeps its permissions, but never a setuid or setgid bit.
TEST_F(PosixFileSystemTest, TheNewFileNeverGetsSetuidOrSetgid) {
  const std::string target = path("v.vault.json");
  write(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 06750), 0);
  ASSERT_EQ(files_.replaceFile(target, "new"), std::nullopt);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(PosixFileSystemTest, SavingThroughALinkReplacesTheFileItPointsTo) {
  const std::string target = path("real.json"), link = path("link.json");
  write(target, "old");
  fs::create_symlink(target, link);
  ASSERT_EQ(files_.replaceFile(link, "new"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(target), "new");
}

extern "C" void ownHandler(int) {}

// A save leaves the process's signal actions as it found them: its own handler, one ignored, the
// default.
TEST_F(PosixFileSystemTest, ASaveLeavesTheSignalActionsAsTheyWere) {
  struct sigaction own {
  }, ignored{}, before[3], after[3];
  own.sa_handler = ownHandler;
  ignored.sa_handler = SIG_IGN;
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &before[i]);
  sigaction(SIGINT, &own, nullptr);
  sigaction(SIGHUP, &ignored, nullptr);
  const auto failure = files_.replaceFile(path("v.json"), "new");
  for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &after[i]);
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(after[0].sa_handler, ownHandler);
  EXPECT_EQ(after[1].sa_handler, before[1].sa_handler);
  EXPECT_EQ(after[2].sa_handler, SIG_IGN);
}

TEST_F(PosixFileSystemTest, ANamedPipeIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const ReadResult result = files_.readFile(path("pipe"), MAX_PICKED_FILE_BYTES);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "not a regular file");
}

}  // namespace
}  // namespace orvel::host::testing
