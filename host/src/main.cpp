// Start-up of the native host: the facilities, the three commands, then the window until it
// closes. Reads no settings; its one option, --integrity, is answered before GTK starts.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app_config.h"
#include "command_registry.h"
#include "embedded_documents.h"
#include "integrity.h"
#include "platform/gtk_facilities.h"
#include "platform/gtk_shell.h"
#include "platform/posix_file_system.h"
#include "task_runner.h"

int main(int argc, char** argv) {
  using namespace orvel::host;
  // Needs no display: a user compares the installed program with the published record.
  if (argc == 2 && argv[1] == INTEGRITY_OPTION) {
    const std::string listing = integrityListing(embeddedDocumentSet());
    const bool written = std::fputs(listing.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  g_set_prgname(std::string(APP_ID).c_str());
  g_set_application_name(std::string(PRODUCT_NAME).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "error while running Orvel: cannot open a display (without one, start it "
                 "under xvfb-run -a)\n");
    return EXIT_FAILURE;
  }
  const char* automation = std::getenv(AUTOMATION_ENV);

  GtkDialogs dialogs;
  GtkClipboardFacility clipboard;
  PosixFileSystem files;
  ThreadPoolRunner tasks;
  HostServices services{dialogs, clipboard, files, tasks};
  CommandRegistry commands;
  registerHostCommands(commands, services);
  const DocumentSet documents = embeddedDocumentSet();
  if (!documents.find("/index.html")) {
    std::fprintf(stderr, "error while running Orvel: the window document is not embedded\n");
    return EXIT_FAILURE;
  }

  runWindow({documents, commands, files, tasks, automation && std::string(automation) == "1"});
  return EXIT_SUCCESS;
}
