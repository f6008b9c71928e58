// Running the tool on POSIX systems: posix_spawn, its output in files of a scratch folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "run_tool.h"

extern char** environ;

namespace orvel::tool::testing {
namespace {

// The pointers point into `strings`, which must outlive them and must not grow; the null at the
// end closes the list, as posix_spawn requires of argv and envp.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads the whole file as bytes, then deletes it, so a run leaves no scratch file behind.
std::string readAndRemove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ORVEL_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::random_device random;
  const std::string base =
      (std::filesystem::temp_directory_path() / ("orvel-vault-run-" + std::to_string(random())))
          .string();
  // Both file names come from one random number; standard input is /dev/null, so anything the tool
  // reads there meets the end of input at once.
  const std::string out = base + ".out", err = base + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> pointers = pointersTo(argv);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  // Success only when the child exited normally with code 0; ended by a signal counts as failure.
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, readAndRemove(out), readAndRemove(err)};
}

pid_t startHeldTool(const std::vector<std::string>& args) {
  int held[2];
  if (pipe(held) != 0) return -1;
  std::vector<std::string> argv = {ORVEL_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  // LD_PRELOAD puts hold_before_rename.c's rename, renameat2 and link ahead of libc's, and
  // ORVEL_HOLD_FD names the inherited pipe end it writes to; both are placed before the copied
  // environment.
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + ORVEL_HOLD_LIBRARY,
                                  "ORVEL_HOLD_FD=" + std::to_string(held[1])};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> argp = pointersTo(argv), envp = pointersTo(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The child closes the read end, so only the parent reads from the pipe.
  posix_spawn_file_actions_addclose(&actions, held[0]);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end before reading, so when the child exits without holding, no
  // write end is left and read returns 0 instead of blocking.
  close(held[1]);
  char byte = 0;
  const bool reached = started && read(held[0], &byte, 1) == 1;
  close(held[0]);
  // A child that never got to the rename is reaped here; a held one is left for the caller to
  // signal and wait on.
  if (started && !reached) waitpid(pid, nullptr, 0);
  return reached ? pid : -1;
}

}  // namespace orvel::tool::testing
