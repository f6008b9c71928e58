// What a command line asks of the program, and what its exiting options print.
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::host {
namespace {

using Action = Invocation::Action;

// Each row is the arguments after the program name, the action expected and the file to open, if
// any.
TEST(CommandLine, ParsesFilesOptionsAndMistakes) {
  const struct {
    std::vector<std::string_view> args;
    Action action;
    std::optional<std::string> file;
  } cases[] = {
      {{}, Action::OpenWindow, std::nullopt},
      {{"box.vault.json"}, Action::OpenWindow, "box.vault.json"},
      {{"/tmp/my box.vault.json"}, Action::OpenWindow, "/tmp/my box.vault.json"},
      {{"-"}, Action::OpenWindow, "-"},
      {{"--", "--help"}, Action::OpenWindow, "--help"},
      {{"--", "-x.json"}, Action::OpenWindow, "-x.json"},
      {{"--help"}, Action::PrintHelp, std::nullopt},
      {{"-h"}, Action::PrintHelp, std::nullopt},
      {{"--version"}, Action::PrintVersion, std::nullopt},
      {{"--integrity"}, Action::PrintIntegrity, std::nullopt},
      // The first exiting option wins, whatever follows it.
      {{"box.vault.json", "--version"}, Action::PrintVersion, std::nullopt},
      {{"--help", "--version", "--bogus"}, Action::PrintHelp, std::nullopt},
      {{"--bogus", "--help"}, Action::Refuse, std::nullopt},
      {{"--help=yes"}, Action::Refuse, std::nullopt},
      {{"-V"}, Action::Refuse, std::nullopt},
      {{"a.json", "b.json"}, Action::Refuse, std::nullopt},
      {{"a.json", "--", "b.json"}, Action::Refuse, std::nullopt},
  };
  // line only labels failures and keeps a trailing space.
  for (const auto& c : cases) {
    std::string line;
    for (auto arg : c.args) line += std::string(arg) + " ";
    // After "--" a dash-led word is a file. A second file, with or without "--", refuses. An
    // unknown option before an exiting one refuses, but after one it is never reached.
    const Invocation got = parseCommandLine(c.args);
    EXPECT_EQ(got.action, c.action) << line;
    EXPECT_EQ(got.file, c.file) << line;
    // problem is filled exactly when the action is Refuse.
    EXPECT_EQ(got.problem.empty(), c.action != Action::Refuse) << line;
  }
}

TEST(CommandLine, RefusalsSayWhatWasWrong) {
  const std::vector<std::string_view> unknown{"--bogus"}, two{"a.json", "b.json"};
  // The refusal names the unknown option as typed.
  EXPECT_EQ(parseCommandLine(unknown).problem, "unknown option --bogus");
  EXPECT_EQ(parseCommandLine(two).problem, "only one file can be opened at a time");
}

// Every entry of EXITING_OPTIONS must appear in the help with its own help text, so a new option
// cannot be left out of the usage.
TEST(CommandLine, HelpListsEveryExitingOptionAndVersionNamesTheRelease) {
  const std::string help = helpText();
  EXPECT_TRUE(help.starts_with("Usage: orvel [OPTION] [FILE]\n")) << help;
  for (const ExitingOption& option : EXITING_OPTIONS) {
    EXPECT_NE(help.find(option.name), std::string::npos) << option.name;
    EXPECT_NE(help.find(option.help), std::string::npos) << option.name;
  }
  // The version line is the program name, a space, ORVEL_VERSION and a newline.
  EXPECT_EQ(versionText(), "orvel " + std::string(ORVEL_VERSION) + "\n");
}

}  // namespace
}  // namespace orvel::host
