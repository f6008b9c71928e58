// orvel-vault's --output through the case table every way of saving passes (the window's save and
// the shared file code run it too): the real program, run as a user would, without and with
// --force.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "file_system_cases.h"

extern char** environ;

namespace orvel::host::testing {
namespace {

// What a run of the tool printed, and how it ended.
struct Run {
  int status = -1;
  std::string out, err;
};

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
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

std::vector<char*> argvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

Run runTool(std::vector<std::string> args) {
  args.insert(args.begin(), ORVEL_TOOL);
  ToolFolder scratch;
  const std::string out = scratch.path("out"), err = scratch.path("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = argvOf(args);
  pid_t pid = -1;
  Run run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &run.status, 0);
  posix_spawn_file_actions_destroy(&actions);
  run.out = readWhole(out);
  run.err = readWhole(err);
  return run;
}

template <bool FORCE>
struct ToolSave {
  static constexpr bool REPLACES = FORCE;
  static constexpr bool FOLLOWS_LINKS = false;

  std::vector<std::string> lockArgs(const std::string& target, const std::string& content) {
    const std::string message = folder.path("message.txt");
    std::ofstream(message, std::ios::binary) << content;
    std::vector<std::string> args = {
        "lock", "--preset", "quick", "--passphrase-file", folder.path("phrase.txt"), "-o", target};
    if (FORCE) args.push_back("--force");
    args.push_back(message);
    return args;
  }

  std::optional<std::string> save(const std::string& target, const std::string& content) {
    const Run run = runTool(lockArgs(target, content));
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) return std::nullopt;
    return run.err.empty() ? "status " + std::to_string(run.status) : run.err;
  }

  // The vault's message, opened again.
  std::string contentOf(const std::string& target) {
    return runTool({"open", "--passphrase-file", folder.path("phrase.txt"), target}).out;
  }

  std::string exists() { return "the file exists; add --force to replace it"; }

  // The tool with its renames held (hold_before_rename.c): it stops once its temporary file is
  // written and synced, and says so on a pipe.
  pid_t startStoppedSave(const std::string& target, const std::string& content) {
    int held[2];
    if (pipe(held) != 0) return -1;
    std::vector<std::string> args = lockArgs(target, content);
    args.insert(args.begin(), ORVEL_TOOL);
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + ORVEL_HOLD_LIBRARY,
                                    "ORVEL_HOLD_FD=" + std::to_string(held[1])};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv = argvOf(args), envp = argvOf(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, held[0]);
    pid_t pid = -1;
    const bool started =
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(held[1]);
    char byte = 0;
    const bool reached = started && read(held[0], &byte, 1) == 1;
    close(held[0]);
    if (started && !reached) waitpid(pid, nullptr, 0);
    return reached ? pid : -1;
  }

  ToolFolder folder;
};

}  // namespace

// The table of file system backends is the host's; this binary has none.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FileSystemCases);
INSTANTIATE_TYPED_TEST_SUITE_P(ToolKeepingFiles, SaveCases, ToolSave<false>);
INSTANTIATE_TYPED_TEST_SUITE_P(ToolReplacingFiles, SaveCases, ToolSave<true>);

}  // namespace orvel::host::testing
