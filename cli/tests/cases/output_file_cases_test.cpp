// orvel-vault's --output through the case table every way of saving passes (the window's save and
// the shared file code run it too): the real program, run as a user would, without and with
// --force.
#include <optional>
#include <string>
#include <vector>

#include "file_system_cases.h"
#include "run_tool.h"

namespace orvel::host::testing {
namespace {

using tool::testing::runTool;

// The phrase and the message live in a folder of their own, outside the one the table lists.
class ToolFolder {
 public:
  ToolFolder() {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("orvel-vault-cases-" + std::to_string(random()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "phrase.txt") << "bark-desk-coin-drum-42\n";
  }
  ~ToolFolder() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return utf8Of(dir_ / name); }

 private:
  fs::path dir_;
};

template <bool FORCE>
struct ToolSave {
  static constexpr bool REPLACES = FORCE;
  static constexpr bool FOLLOWS_LINKS = false;

  std::vector<std::string> lockArgs(const std::string& target, const std::string& content) {
    const std::string message = folder.path("message.txt");
    std::ofstream(pathOf(message), std::ios::binary) << content;
    std::vector<std::string> args = {
        "lock", "--preset", "quick", "--passphrase-file", folder.path("phrase.txt"), "-o", target};
    if (FORCE) args.push_back("--force");
    args.push_back(message);
    return args;
  }

  std::optional<std::string> save(const std::string& target, const std::string& content) {
    const tool::testing::ToolRun run = runTool(lockArgs(target, content));
    if (run.succeeded) return std::nullopt;
    return run.err.empty() ? std::string("failed, saying nothing") : run.err;
  }

  // The vault's message, opened again.
  std::string contentOf(const std::string& target) {
    return runTool({"open", "--passphrase-file", folder.path("phrase.txt"), target}).out;
  }

  std::string exists() { return "the file exists; add --force to replace it"; }

#ifndef _WIN32
  // The tool held before its rename by hold_before_rename.c.
  pid_t startStoppedSave(const std::string& target, const std::string& content) {
    return tool::testing::startHeldTool(lockArgs(target, content));
  }
#endif

  ToolFolder folder;
};

}  // namespace

// The table of file system backends is the host's; this binary has none.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FileSystemCases);
INSTANTIATE_TYPED_TEST_SUITE_P(ToolKeepingFiles, SaveCases, ToolSave<false>);
INSTANTIATE_TYPED_TEST_SUITE_P(ToolReplacingFiles, SaveCases, ToolSave<true>);

}  // namespace orvel::host::testing
