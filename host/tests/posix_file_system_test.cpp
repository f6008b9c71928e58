// The real file system: atomic replacement and guarded whole-file reads, in a scratch folder.
#include "platform/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_commands.h"

namespace orvel::host {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvel-host-fs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, SavingOverALongerFileLeavesExactlyTheNewContent) {
  const std::string target = path("v.vault.json");
  write(target, std::string(5000, 'o'));
  chmod(target.c_str(), 0640);
  ASSERT_EQ(files_.replaceFile(target, "new\ncontent\n"), std::nullopt);
  EXPECT_EQ(read(target), "new\ncontent\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"v.vault.json"}) << "a temporary file was left";
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the saved file lost its permissions";
}

TEST_F(PosixFileSystemTest, AFailingSaveLeavesTheOldFileIntact) {
  const std::string target = path("v.vault.json");
  write(target, "the old vault");
  // A file size limit makes the write fail half-way, like a full disk.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto failure = files_.replaceFile(target, std::string(8192, 'n'));
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "File too large");
  EXPECT_EQ(read(target), "the old vault");
  EXPECT_EQ(entries(), std::vector<std::string>{"v.vault.json"}) << "a temporary file was left";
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

TEST_F(PosixFileSystemTest, SavingIntoAFolderThatIsGoneFails) {
  EXPECT_EQ(files_.replaceFile(path("gone/v.json"), "x"), "No such file or directory");
}

TEST_F(PosixFileSystemTest, SavingThroughALinkReplacesTheFileItPointsTo) {
  const std::string target = path("real.json"), link = path("link.json");
  write(target, "old");
  fs::create_symlink(target, link);
  ASSERT_EQ(files_.replaceFile(link, "new"), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(target), "new");
}

TEST_F(PosixFileSystemTest, ReadsWholeFilesAndRefusesWhatIsNoVault) {
  write(path("small"), "abc");
  // Sparse, so the test costs no disk.
  write(path("large"), "");
  fs::resize_file(path("large"), MAX_PICKED_FILE_BYTES + 1);
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    bool ok;
    const char* expected;  // content, or the reason
  } cases[] = {
      {"small", true, "abc"},
      {"large", false, "the file is larger than 32 MiB, far more than any vault"},
      {"pipe", false, "not a regular file"},
      {"missing", false, "No such file or directory"},
      {"", false, "not a regular file"},
  };
  for (const auto& c : cases) {
    const ReadResult result = files_.readFile(path(c.name), MAX_PICKED_FILE_BYTES);
    EXPECT_EQ(result.ok, c.ok) << c.name;
    EXPECT_EQ(result.ok ? result.bytes : result.error, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvel::host
