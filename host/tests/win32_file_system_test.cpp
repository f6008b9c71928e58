// The real Windows file system (under Wine in the cross build): the shared cases of every
// backend, in a scratch folder.
#include "platform/win32_file_system.h"

#include <windows.h>

#include "file_system_cases.h"
#include "platform/atomic_file.h"
#include "platform/win32_text.h"

namespace orvel::host::testing {
namespace {

struct Win32Traits {
  using Files = Win32FileSystem;
  static void makeReadOnly(const std::string& path) {
    SetFileAttributesW(toUtf16(path).value().c_str(), FILE_ATTRIBUTE_READONLY);
  }
  // The old file held open without leave to delete or rename it, as an editor might: the swap
  // cannot happen, after the temporary file was written in full.
  static std::optional<std::string> whileSavesFail(
      const std::string& target, const std::function<std::optional<std::string>()>& save) {
    const HANDLE held = CreateFileW(toUtf16(target).value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE) return "cannot hold the file open";
    const auto failure = save();
    CloseHandle(held);
    return failure;
  }
  // The read-only attribute is the user's "do not change"; Windows programs refuse to save.
  static constexpr bool READ_ONLY_TARGET_REPLACED = false;
  // The system's own words, which differ between Windows and Wine.
  static std::string missingFolder() { return systemMessage(ERROR_PATH_NOT_FOUND); }
  static std::string missingFile() { return systemMessage(ERROR_FILE_NOT_FOUND); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, FileSystemCases, Win32Traits);

namespace {

// The window's save.
struct HostSave {
  static constexpr bool REPLACES = true;
  static constexpr bool FOLLOWS_LINKS = false;
  std::optional<std::string> save(const std::string& target, const std::string& content) {
    return files.replaceFile(target, content);
  }
  std::string contentOf(const std::string& target) { return readWhole(target); }
  std::string exists() { return systemMessage(ERROR_FILE_EXISTS); }
  Win32FileSystem files;
};

// The shared code as the tool uses it for --output, without and with --force.
template <files::Existing EXISTING>
struct SharedCodeSave {
  static constexpr bool REPLACES = EXISTING == files::Existing::Replace;
  static constexpr bool FOLLOWS_LINKS = false;
  std::optional<std::string> save(const std::string& target, const std::string& content) {
    const auto failure = files::replaceFile(target, content, {EXISTING, files::Links::Refuse, {}});
    if (!failure) return std::nullopt;
    return failure->reason;
  }
  std::string contentOf(const std::string& target) { return readWhole(target); }
  std::string exists() { return systemMessage(ERROR_FILE_EXISTS); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Win32HostSave, SaveCases, HostSave);
INSTANTIATE_TYPED_TEST_SUITE_P(SharedCodeKeepingFiles, SaveCases,
                               SharedCodeSave<files::Existing::Refuse>);
INSTANTIATE_TYPED_TEST_SUITE_P(SharedCodeReplacingFiles, SaveCases,
                               SharedCodeSave<files::Existing::Replace>);

namespace {

class Win32FileSystemTest : public FileSystemCases<Win32Traits> {};

TEST_F(Win32FileSystemTest, PathsBeyondTheClassicLengthLimitWork) {
  std::string folder = utf8Of(dir_);
  for (int i = 0; i < 3; ++i) {
    folder += "\\" + std::string(100, static_cast<char>('a' + i));
    ASSERT_TRUE(CreateDirectoryW(toSystemPath(folder).value().c_str(), nullptr)) << i;
  }
  const std::string target = folder + "\\v.vault.json";
  ASSERT_GT(target.size(), static_cast<std::size_t>(MAX_PATH));
  ASSERT_EQ(files_.replaceFile(target, "long"), std::nullopt);
  const ReadResult result = files_.readFile(target, MAX_PICKED_FILE_BYTES);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bytes, "long");
  EXPECT_TRUE(files_.isDirectory(folder));
}

// A scanner that opens the old file, without leave to delete it, for a moment: the save waits it
// out and succeeds. The first wait lets go of the file, so the test needs no timing.
TEST_F(Win32FileSystemTest, ASaveWaitsOutAProgramHoldingTheFileForAMoment) {
  const std::string target = path("v.vault.json");
  write(target, "the old vault");
  HANDLE held = CreateFileW(toUtf16(target).value().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<int> waits;
  Win32FileSystem files([&](int milliseconds) {
    waits.push_back(milliseconds);
    if (waits.size() == 2) {
      CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
    }
  });
  EXPECT_EQ(files.replaceFile(target, "the new vault"), std::nullopt);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  EXPECT_EQ(read(target), "the new vault");
  EXPECT_EQ(waits.size(), 2u) << "the swap was not tried again while the file was held";
  EXPECT_EQ(entries(), std::vector<std::string>{"v.vault.json"}) << "a temporary file was left";
}

// Held for longer than the retries last: the last error, the old file and no temporary file.
TEST_F(Win32FileSystemTest, ASaveGivesUpOnAFileHeldForGood) {
  const std::string target = path("v.vault.json");
  write(target, "the old vault");
  const HANDLE held = CreateFileW(toUtf16(target).value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int waited = 0;
  Win32FileSystem files([&](int milliseconds) { waited += milliseconds; });
  const std::optional<std::string> failure = files.replaceFile(target, "the new vault");
  CloseHandle(held);
  EXPECT_TRUE(failure.has_value());
  EXPECT_GE(waited, 500) << "gave up without waiting";
  EXPECT_EQ(read(target), "the old vault");
  EXPECT_EQ(entries(), std::vector<std::string>{"v.vault.json"}) << "a temporary file was left";
}

// "Z:v.json" names v.json in drive Z's current folder: the temporary file goes there too, not
// into a stream of a file called "Z" or into another folder.
TEST_F(Win32FileSystemTest, ADriveRelativeNameSavesIntoThatDrivesCurrentFolder) {
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(toSystemPath(utf8Of(dir_)).value().c_str()));
  const std::string drive = utf8Of(dir_).substr(0, 2);
  const auto failure = files_.replaceFile(drive + "v.json", "new");
  SetCurrentDirectoryW(before);
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(read(path("v.json")), "new");
  EXPECT_EQ(entries(), std::vector<std::string>{"v.json"}) << "a temporary file was left";
}

// A relative name that is short by itself but long in full is saved and read in the long form.
TEST_F(Win32FileSystemTest, ARelativePathLongInFullWorks) {
  std::string folder = utf8Of(dir_);
  for (int i = 0; i < 3; ++i) {
    folder += "\\" + std::string(80, static_cast<char>('a' + i));
    ASSERT_TRUE(CreateDirectoryW(toSystemPath(folder).value().c_str(), nullptr)) << i;
  }
  const std::string relative = std::string(80, 'c') + "\\" + std::string(60, 'v') + ".json";
  const std::string base = folder.substr(0, folder.size() - 81);
  ASSERT_GT(base.size() + 1 + relative.size(), static_cast<std::size_t>(MAX_PATH));
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(toSystemPath(base).value().c_str()));
  const auto failure = files_.replaceFile(relative, "long");
  const ReadResult result = files_.readFile(relative, MAX_PICKED_FILE_BYTES);
  SetCurrentDirectoryW(before);
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.bytes, "long");
}

// A device is refused by name, never opened: reading AUX could block for good.
TEST_F(Win32FileSystemTest, ReadingADeviceNameIsRefused) {
  for (const char* name : {"aux.json", "NUL", "com1.txt", "CONIN$"}) {
    EXPECT_TRUE(files::namesDevice(path(name))) << name;
    const ReadResult result = files_.readFile(path(name), MAX_PICKED_FILE_BYTES);
    EXPECT_FALSE(result.ok) << name;
    EXPECT_EQ(result.error, "not a regular file") << name;
  }
  for (const char* name : {"auxiliary.json", "v.json", "com10.txt", "lpt0"}) {
    EXPECT_FALSE(files::namesDevice(path(name))) << name;
  }
}

TEST_F(Win32FileSystemTest, EnvironmentIsReadAsUtf8AndEmptyCountsAsUnset) {
  SetEnvironmentVariableW(L"ORVEL_TEST_HOME", L"C:\\Users\\\u00C5se");
  SetEnvironmentVariableW(L"ORVEL_TEST_EMPTY", L"");
  EXPECT_EQ(files_.environment("ORVEL_TEST_HOME"), "C:\\Users\\\xC3\x85se");
  EXPECT_EQ(files_.environment("ORVEL_TEST_EMPTY"), std::nullopt);
  EXPECT_EQ(files_.environment("ORVEL_TEST_UNSET"), std::nullopt);
}

TEST(Win32TextTest, LongPathsTakeTheExtendedForm) {
  const std::string longName(300, 'n');
  const std::wstring wideName(300, L'n');
  const struct {
    std::string path;
    std::wstring system;
  } cases[] = {
      {"C:\\short\\v.json", L"C:\\short\\v.json"},
      {"C:/" + longName + "/v.json", L"\\\\?\\C:\\" + wideName + L"\\v.json"},
      {"\\\\server\\share\\v.json", L"\\\\server\\share\\v.json"},
      {"\\\\server\\share/" + longName, L"\\\\?\\UNC\\server\\share\\" + wideName},
      {"//server/share/" + longName, L"\\\\?\\UNC\\server\\share\\" + wideName},
      // Already in an extended or device form, or relative: left as it is.
      {"\\\\?\\C:\\" + longName, L"\\\\?\\C:\\" + wideName},
      {"\\\\?\\UNC\\server\\share\\" + longName, L"\\\\?\\UNC\\server\\share\\" + wideName},
      {"\\\\.\\pipe\\" + longName, L"\\\\.\\pipe\\" + wideName},
      {"folder\\" + longName, L"folder\\" + wideName},
  };
  for (const auto& c : cases) EXPECT_EQ(toSystemPath(c.path), c.system) << c.path;
}

TEST(Win32TextTest, ConversionsAreStrict) {
  EXPECT_EQ(toUtf16("\xC3\xA5\xF0\x9F\x94\x92"), std::wstring(L"\u00E5\U0001F512"));
  EXPECT_EQ(toUtf16("a\xFF"), std::nullopt);
  EXPECT_EQ(toUtf16("\xED\xA0\x80"), std::nullopt) << "an encoded surrogate is not UTF-8";
  EXPECT_EQ(toUtf8(L"\u00E5\U0001F512"), "\xC3\xA5\xF0\x9F\x94\x92");
  EXPECT_EQ(toUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), std::nullopt);
}

}  // namespace
}  // namespace orvel::host::testing
