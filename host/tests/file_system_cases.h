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
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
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

template <typename Traits>
class FileSystemCases : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("orvel-host-fs-" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(dir_, ignored)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  std::string path(const std::string& name) const { return utf8Of(dir_) + "/" + name; }
  static void write(const std::string& p, const std::string& bytes) {
    std::ofstream(pathOf(p), std::ios::binary) << bytes;
  }
  static std::string read(const std::string& p) {
    std::ifstream in(pathOf(p), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(utf8Of(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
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
  const auto failure = TypeParam::whileSavesFail(target, [&] {
    return this->files_.replaceFile(target, std::string(8192, 'n'));
  });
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

}  // namespace orvel::host::testing
