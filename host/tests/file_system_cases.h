// The cases every FileSystem backend passes on a real folder. A backend's test supplies a traits
// type with what only its system can do, and instantiates the suite:
//
//   struct Traits {
//     using Files = ...;                        // the backend
//     static void makeReadOnly(const std::string& path);
//     // Runs `save` while the system will not let a save of `target` finish.
//     static std::optional<std::string> whileSavesFail(const std::string& target,
//                                                      const std::function<...>& save);
//     static constexpr bool READ_ONLY_TARGET_REPLACED;  // else refused, old file kept
//     static std::string missingFolder();               // the system's words
//     static std::string missingFile();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, FileSystemCases, Traits);
//
// Below them, the cases every way of saving passes (SaveCases): the window's save, the shared file
// code in each of its modes, and the tool's --output. A saver type says how it saves:
//
//   struct Saver {
//     static constexpr bool REPLACES;        // replaces an existing regular file, else refuses it
//     static constexpr bool FOLLOWS_LINKS;   // saves through a link to the file it points to
//     // Saves `content` at `target`: nothing, or the failure's text.
//     std::optional<std::string> save(const std::string& target, const std::string& content);
//     // What a save of `content` reads back as (the tool reads its vault's message).
//     std::string contentOf(const std::string& target);
//     std::string exists();                  // the refusal of an existing file
//     // POSIX: starts a save in another process, stopped after its temporary file is written,
//     // before the swap; returns the process once it is stopped there.
//     pid_t startStoppedSave(const std::string& target, const std::string& content);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, SaveCases, Saver);
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host_commands.h"

namespace orvel::host::testing {

namespace fs = std::filesystem;

// UTF-8 names, the host's own form, whatever the system's narrow code page.
inline fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::string readWhole(const std::string& utf8) {
  std::ifstream in(pathOf(utf8), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder of its own for each test.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("orvel-host-fs-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(dir_, ignored)) {
      // Never through a link: it may lead out of the folder.
      if (e.is_symlink(ignored)) continue;
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  std::string path(const std::string& name) const { return utf8Of(dir_) + "/" + name; }
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(pathOf(p), std::ios::binary) << bytes;
  }
  static std::string read(const std::string& p) { return readWhole(p); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(utf8Of(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

template <typename Traits>
class FileSystemCases : public ScratchFolder {
 protected:
  typename Traits::Files files_;
};

TYPED_TEST_SUITE_P(FileSystemCases);

TYPED_TEST_P(FileSystemCases, SavesReplaceExactlyAndLeaveNoTemporaryFile) {
  // A new file, a longer one replaced, names beyond ASCII, and a name as long as file systems
  // take (255), which leaves no room for a temporary name built from it.
  const struct {
    std::string name;
    const char* before;  // nullptr: no file yet
    std::string content;
  } cases[] = {
      {"new.vault.json", nullptr, "{\"v\":2}\n"},
      {"v.vault.json", "ooooooooooooooooooooooooooooooooooooooooooooooooo", "new\ncontent\n"},
      {"brev-\xC3\x85\xC3\x98 \xE6\x97\xA5\xE6\x9C\xAC.txt", "old", "sheet\r\nlines\n"},
      {"empty.txt", "something", ""},
      {std::string(251, 'n') + ".txt", "old", "near the limit"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    const std::string target = this->path(c.name);
    if (c.before) this->write(target, c.before);
    ASSERT_EQ(this->files_.replaceFile(target, c.content), std::nullopt) << c.name;
    EXPECT_EQ(this->read(target), c.content) << c.name;
    expected.push_back(c.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(this->entries(), expected) << "a temporary file was left";
}

TYPED_TEST_P(FileSystemCases, AFailingSaveLeavesTheOldFileAndNoTemporaryFile) {
  const std::string target = this->path("v.vault.json");
  this->write(target, "the old vault");
  const auto failure = TypeParam::whileSavesFail(
      target, [&] { return this->files_.replaceFile(target, std::string(8192, 'n')); });
  EXPECT_TRUE(failure.has_value());
  EXPECT_EQ(this->read(target), "the old vault");
  EXPECT_EQ(this->entries(), std::vector<std::string>{"v.vault.json"})
      << "a temporary file was left";
}

TYPED_TEST_P(FileSystemCases, AReadOnlyTargetIsReplacedOrKeptAsTheSystemRules) {
  const std::string target = this->path("locked.json");
  this->write(target, "old");
  TypeParam::makeReadOnly(target);
  const auto failure = this->files_.replaceFile(target, "new");
  if (TypeParam::READ_ONLY_TARGET_REPLACED) {
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(this->read(target), "new");
  } else {
    EXPECT_TRUE(failure.has_value());
    EXPECT_EQ(this->read(target), "old");
  }
  EXPECT_EQ(this->entries(), std::vector<std::string>{"locked.json"});
}

TYPED_TEST_P(FileSystemCases, SavingIntoAFolderThatIsGoneFails) {
  EXPECT_EQ(this->files_.replaceFile(this->path("gone/v.json"), "x"), TypeParam::missingFolder());
}

TYPED_TEST_P(FileSystemCases, ReadsWholeFilesAndRefusesWhatIsNoVault) {
  this->write(this->path("small"), "abc");
  this->write(this->path("\xC3\xA5pen \xE2\x82\xAC.txt"), "\xEF\xBB\xBF{}");
  // Sparse where the system allows, so the test costs little disk.
  this->write(this->path("large"), "");
  fs::resize_file(pathOf(this->path("large")), MAX_PICKED_FILE_BYTES + 1);
  fs::create_directory(pathOf(this->path("folder")));
  const struct {
    const char* name;
    bool ok;
    std::string expected;  // content, or the reason
  } cases[] = {
      {"small", true, "abc"},
      {"\xC3\xA5pen \xE2\x82\xAC.txt", true, "\xEF\xBB\xBF{}"},
      {"large", false, "the file is larger than 32 MiB, far more than any vault"},
      {"folder", false, "not a regular file"},
      {"missing", false, TypeParam::missingFile()},
      {"", false, "not a regular file"},
  };
  for (const auto& c : cases) {
    const ReadResult result = this->files_.readFile(this->path(c.name), MAX_PICKED_FILE_BYTES);
    EXPECT_EQ(result.ok, c.ok) << c.name;
    EXPECT_EQ(result.ok ? result.bytes : result.error, c.expected) << c.name;
  }
}

REGISTER_TYPED_TEST_SUITE_P(FileSystemCases, SavesReplaceExactlyAndLeaveNoTemporaryFile,
                            AFailingSaveLeavesTheOldFileAndNoTemporaryFile,
                            AReadOnlyTargetIsReplacedOrKeptAsTheSystemRules,
                            SavingIntoAFolderThatIsGoneFails,
                            ReadsWholeFilesAndRefusesWhatIsNoVault);

// --- every way of saving ---------------------------------------------------------------------

template <typename Saver>
class SaveCases : public ScratchFolder {
 protected:
  // The failure names what it refused (the tool's says more around it).
  static void expectRefusal(const std::optional<std::string>& failure, const std::string& named,
                            const std::string& what) {
    ASSERT_TRUE(failure.has_value()) << what << " was not refused";
    EXPECT_NE(failure->find(named), std::string::npos) << what << ": " << *failure;
  }

  Saver saver_;
};

TYPED_TEST_SUITE_P(SaveCases);

// New files under any name the file system takes (255 bytes leave no room for a temporary name
// built from them), an existing file replaced or refused, and temporary files left by an earlier
// crash neither reused nor removed.
TYPED_TEST_P(SaveCases, SavesWholeFilesAndLeavesNoTemporaryFile) {
  const std::vector<std::string> stale = {".orvel-abc123", ".v.vault.json.4242.tmp"};
  for (const auto& name : stale) this->write(this->path(name), "stale");
  const std::string existing = this->path("v.vault.json");
  this->write(existing, "the old vault");
  const std::string names[] = {
      "new.vault.json",
      "brev-\xC3\x85\xC3\x98 \xE6\x97\xA5\xE6\x9C\xAC.json",
      std::string(250, 'n') + ".json",
      std::string(249, 'n') + ".json",
  };
  std::vector<std::string> expected = stale;
  expected.push_back("v.vault.json");
  for (const auto& name : names) {
    const std::string target = this->path(name);
    ASSERT_EQ(this->saver_.save(target, "a message\n"), std::nullopt) << name.size();
    EXPECT_EQ(this->saver_.contentOf(target), "a message\n") << name.size();
    expected.push_back(name);
  }

  const auto failure = this->saver_.save(existing, "the new one");
  if (TypeParam::REPLACES) {
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(this->saver_.contentOf(existing), "the new one");
  } else {
    this->expectRefusal(failure, this->saver_.exists(), "an existing file");
    EXPECT_EQ(this->read(existing), "the old vault");
  }
  for (const auto& name : stale) EXPECT_EQ(this->read(this->path(name)), "stale") << name;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(this->entries(), expected) << "a temporary file was left";
}

#ifndef _WIN32
// Only a regular file is ever replaced: a folder, a named pipe, a device and (unless the saver
// saves through links) a symbolic link stay what they are, with or without leave to replace.
TYPED_TEST_P(SaveCases, RefusesToReplaceWhatIsNoRegularFile) {
  fs::create_directory(this->dir_ / "folder");
  ASSERT_EQ(mkfifo(this->path("pipe").c_str(), 0600), 0);
  // A device node of our own where we may make one (a null device, harmless to replace); else the
  // system's, which this process cannot replace anyway, so the refusal's words tell.
  std::string device = this->path("null");
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
  this->write(this->path("real.json"), "the old vault");
  fs::create_symlink(this->dir_ / "real.json", this->dir_ / "link.json");
  fs::create_symlink(this->dir_ / "nowhere.json", this->dir_ / "dangling.json");
  fs::create_symlink(device, this->dir_ / "device-link");
  const std::vector<std::string> before = this->entries();

  const std::string link = TypeParam::FOLLOWS_LINKS ? "a device" : "a symbolic link";
  const struct {
    std::string target;
    std::string named;  // in the refusal
  } cases[] = {
      {this->path("folder"), "a folder, not a regular file"},
      {this->path("pipe"), "a named pipe, not a regular file"},
      {device, "a device, not a regular file"},
      {this->path("device-link"),
       TypeParam::REPLACES ? link + ", not a regular file" : this->saver_.exists()},
      {this->path("dangling.json"),
       TypeParam::REPLACES || TypeParam::FOLLOWS_LINKS ? "a symbolic link" : this->saver_.exists()},
  };
  for (const auto& c : cases) {
    this->expectRefusal(this->saver_.save(c.target, "a message\n"), c.named, c.target);
  }

  // A link to a regular file: saved through, or refused and left as it is.
  const auto failure = this->saver_.save(this->path("link.json"), "the new one");
  if (TypeParam::FOLLOWS_LINKS) {
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(this->saver_.contentOf(this->path("real.json")), "the new one");
  } else {
    this->expectRefusal(
        failure,
        TypeParam::REPLACES ? "a symbolic link, not a regular file" : this->saver_.exists(),
        "a link to a file");
    EXPECT_EQ(this->read(this->path("real.json")), "the old vault");
  }

  struct stat st {};
  EXPECT_TRUE(lstat(this->path("pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_TRUE(lstat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode));
  for (const char* name : {"link.json", "dangling.json", "device-link"}) {
    EXPECT_TRUE(fs::is_symlink(this->dir_ / name)) << name;
  }
  EXPECT_EQ(this->entries(), before) << "a temporary file was left";
}

// A save ended by a signal after its temporary file was written and before the swap leaves the
// old file as it was and no temporary file.
TYPED_TEST_P(SaveCases, ASignalBeforeTheSwapLeavesNothingBehind) {
  const std::string existing = this->path("v.vault.json");
  this->write(existing, "the old vault");
  // A saver that keeps existing files is stopped on its way to a new one.
  const std::string target = TypeParam::REPLACES ? existing : this->path("new.vault.json");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t pid = this->saver_.startStoppedSave(target, "the new one");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": status " << status;
    EXPECT_EQ(this->read(existing), "the old vault") << sig;
    EXPECT_EQ(this->entries(), std::vector<std::string>{"v.vault.json"})
        << sig << ": a temporary file was left";
  }
}

REGISTER_TYPED_TEST_SUITE_P(SaveCases, SavesWholeFilesAndLeavesNoTemporaryFile,
                            RefusesToReplaceWhatIsNoRegularFile,
                            ASignalBeforeTheSwapLeavesNothingBehind);
#else
// Names that open a device in any folder, and names of a stream of another file: refused, and
// the file whose stream it would be is left as it was.
TYPED_TEST_P(SaveCases, RefusesDeviceNamesAndStreams) {
  this->write(this->path("v.json"), "the old vault");
  const struct {
    std::string name;
    std::string named;
  } cases[] = {
      {"aux.json", "a device, not a regular file"},
      {"NUL", "a device, not a regular file"},
      {"con .txt", "a device, not a regular file"},
      {"COM1.vault.json", "a device, not a regular file"},
      {"v.json:stream", "a stream of a file, not a regular file"},
  };
  for (const auto& c : cases) {
    this->expectRefusal(this->saver_.save(this->path(c.name), "a message\n"), c.named, c.name);
  }
  EXPECT_EQ(this->read(this->path("v.json")), "the old vault");
  EXPECT_EQ(this->entries(), std::vector<std::string>{"v.json"}) << "a temporary file was left";
}

REGISTER_TYPED_TEST_SUITE_P(SaveCases, SavesWholeFilesAndLeavesNoTemporaryFile,
                            RefusesDeviceNamesAndStreams);
#endif

}  // namespace orvel::host::testing
