// The tool's commands, each given its parsed arguments; each returns the exit status or throws
// Failure, UsageError or the engine's VaultError.
#pragma once

#include "arguments.h"

namespace orvel::tool {

int lockCommand(const Args& args);
int openCommand(const Args& args);
int inspectCommand(const Args& args);
int selftestCommand();

}  // namespace orvel::tool
