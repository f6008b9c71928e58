// The real POSIX file system: the shared cases of every backend, then what only POSIX has
// (permissions, symbolic links, named pipes), in a scratch folder.
#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "file_system_cases.h"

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

TEST_F(PosixFileSystemTest, ANamedPipeIsRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const ReadResult result = files_.readFile(path("pipe"), MAX_PICKED_FILE_BYTES);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "not a regular file");
}

}  // namespace
}  // namespace orvel::host::testing
