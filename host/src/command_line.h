// The program's command line: an optional file to show on the open panel, and the options that
// answer on standard output and exit without opening a window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "integrity.h"

namespace orvel::host {

struct Invocation {
  enum class Action {
    OpenWindow,      // the window, with `file` on the open panel when given
    PrintHelp,       // usage on standard output, status 0
    PrintVersion,    // name and version on standard output, status 0
    PrintIntegrity,  // the embedded documents' SHA-256 listing on standard output, status 0
    Refuse,          // `problem` on standard error, status USAGE_STATUS
  };
  Action action = Action::OpenWindow;
  std::optional<std::string> file;
  std::string problem;
};

// An option that prints something and exits; none of them needs a display. A new one is a row
// here and a case where the invocation is carried out.
struct ExitingOption {
  std::string_view name;
  std::string_view shortName;  // empty when there is none
  std::string_view help;
  Invocation::Action action;
};

inline constexpr ExitingOption EXITING_OPTIONS[] = {
    {"--help", "-h", "show this help and exit", Invocation::Action::PrintHelp},
    {"--version", "", "show the version and exit", Invocation::Action::PrintVersion},
    {INTEGRITY_OPTION, "", "print the SHA-256 of every embedded document and exit",
     Invocation::Action::PrintIntegrity},
};

inline constexpr int USAGE_STATUS = 2;

// `args` excludes the program's own name. The first exiting option wins over everything after
// it; "--" ends the options, so a file whose name starts with '-' can still be given.
Invocation parseCommandLine(std::span<const std::string_view> args);

std::string helpText();
std::string versionText();

}  // namespace orvel::host
