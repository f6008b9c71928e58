// Start-up of the native host: the command line, the facilities, the three commands, then the
// window until it closes. Reads no settings; the options that print and exit are answered before
// GTK starts.
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.h"
#include "command_line.h"
#include "command_registry.h"
#include "embedded_documents.h"
#include "integrity.h"
#include "platform/gtk_facilities.h"
#include "platform/gtk_shell.h"
#include "platform/posix_file_system.h"
#include "single_dialog.h"
#include "task_runner.h"

int main(int argc, char** argv) {
  using namespace orvel::host;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const Invocation invocation = parseCommandLine(args);
  // What the command line answers by itself needs no display.
  switch (invocation.action) {
    case Invocation::Action::PrintHelp:
      std::fputs(helpText().c_str(), stdout);
      return EXIT_SUCCESS;
    case Invocation::Action::PrintVersion:
      std::fputs(versionText().c_str(), stdout);
      return EXIT_SUCCESS;
    case Invocation::Action::PrintIntegrity: {
      // A user compares the installed program with the published record.
      const std::string listing = integrityListing(embeddedDocumentSet());
      const bool written = std::fputs(listing.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
      return written ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    case Invocation::Action::Refuse:
      std::fprintf(stderr, "orvel: %s\nTry 'orvel --help' for more information.\n",
                   invocation.problem.c_str());
      return USAGE_STATUS;
    case Invocation::Action::OpenWindow:
      break;
  }

  // No core dumps: the web view's processes, which hold the phrase and the opened message, inherit
  // the zero limit; this one is also closed to other processes of the same user.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

  g_set_prgname(std::string(APP_ID).c_str());
  g_set_application_name(std::string(PRODUCT_NAME).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "error while running Orvel: cannot open a display (without one, start it "
                 "under xvfb-run -a)\n");
    return EXIT_FAILURE;
  }
  const auto envIsOne = [](const char* name) {
    const char* value = std::getenv(name);
    return value && std::string(value) == "1";
  };

  GtkDialogs gtkDialogs;
  SingleDialog dialogs(gtkDialogs);
  GtkClipboardFacility clipboard;
  PosixFileSystem files;
  ThreadPoolRunner tasks;
  HostServices services{dialogs, clipboard, files, tasks};
  CommandRegistry commands;
  registerHostCommands(commands, services);
  GtkQuestions questions;
  // A copied vault counts as kept only where a clipboard manager will keep it after Orvel ends.
  CloseGuard closeGuard(questions, [&clipboard] { return clipboard.copiesOutliveOrvel(); });
  registerCloseGuardCommand(commands, closeGuard);
  const DocumentSet documents = embeddedDocumentSet();
  if (!documents.find("/index.html")) {
    std::fprintf(stderr, "error while running Orvel: the window document is not embedded\n");
    return EXIT_FAILURE;
  }

  runWindow({documents, commands, files, tasks, gtkDialogs, envIsOne(AUTOMATION_ENV),
             invocation.file, envIsOne(STARTUP_TRACE_ENV), &closeGuard, &questions});
  return EXIT_SUCCESS;
}
