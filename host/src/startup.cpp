// The start-up every platform shares.
#include "startup.h"

#include <cstdlib>

#include "app_config.h"
#include "command_line.h"
#include "embedded_documents.h"
#include "integrity.h"
#include "single_dialog.h"
#include "task_runner.h"

namespace orvel::host {
namespace {

constexpr std::string_view RUN_ERROR = "error while running Orvel: ";

bool isOne(const char* name) {
  const char* value = std::getenv(name);
  return value && std::string_view(value) == "1";
}

int fail(Platform& platform, const StartFailure& failure) {
  platform.write(failure.message, true);
  return failure.status;
}

}  // namespace

std::variant<DocumentSet, std::string> checkedDocumentSet() {
  DocumentSet documents = embeddedDocumentSet();
  if (!documents.find("/index.html")) return std::string("the window document is not embedded");
  return documents;
}

int runHost(const std::vector<std::string_view>& args, Platform& platform) {
  const Invocation invocation = parseCommandLine(args);
  // What the command line answers by itself needs no window system.
  switch (invocation.action) {
    case Invocation::Action::PrintHelp:
      return platform.write(helpText(), false) ? EXIT_SUCCESS : EXIT_FAILURE;
    case Invocation::Action::PrintVersion:
      return platform.write(versionText(), false) ? EXIT_SUCCESS : EXIT_FAILURE;
    case Invocation::Action::PrintIntegrity:
      // A user compares the installed program with the published record.
      return platform.write(integrityListing(embeddedDocumentSet()), false) ? EXIT_SUCCESS
                                                                            : EXIT_FAILURE;
    case Invocation::Action::Refuse:
      platform.write(
          "orvel: " + invocation.problem + "\nTry 'orvel --help' for more information.\n", true);
      return USAGE_STATUS;
    case Invocation::Action::OpenWindow:
      break;
  }

  platform.refuseCoreDumps();
  if (const std::optional<StartFailure> failure = platform.start()) return fail(platform, *failure);

  // The facilities, in the order the commands depend on them.
  SingleDialog dialogs(platform.dialogs());
  std::optional<HostServices> services;
  CommandRegistry commands;
  CloseGuard closeGuard(platform.questions(), platform.copiesOutliveOrvel());
  // Declared after everything its tasks use, so it is destroyed first: its destructor finishes
  // the tasks still queued while the facilities and services they reach are alive.
  ThreadPoolRunner tasks;
  services.emplace(HostServices{dialogs, platform.clipboard(), platform.files(), tasks});
  registerHostCommands(commands, *services);
  registerCloseGuardCommand(commands, closeGuard);

  std::variant<DocumentSet, StartFailure> documents = platform.documents();
  if (const auto* failure = std::get_if<StartFailure>(&documents)) return fail(platform, *failure);

  const WindowSetup setup{std::get<DocumentSet>(documents),
                          commands,
                          platform.files(),
                          tasks,
                          closeGuard,
                          invocation.file,
                          isOne(AUTOMATION_ENV),
                          isOne(STARTUP_TRACE_ENV)};
  if (const std::optional<std::string> failure = platform.runWindow(setup)) {
    return fail(platform, {std::string(RUN_ERROR) + *failure + "\n", EXIT_FAILURE});
  }
  return EXIT_SUCCESS;
}

}  // namespace orvel::host
