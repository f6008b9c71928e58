// Start-up of the Linux host: GTK 3 and WebKitGTK around the start-up every platform shares. The
// options that print and exit are answered before GTK starts.
#include <gtk/gtk.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.h"
#include "platform/gtk_facilities.h"
#include "platform/gtk_shell.h"
#include "platform/posix_file_system.h"
#include "startup.h"

namespace orvel::host {
namespace {

class GtkPlatform final : public Platform {
 public:
  bool write(std::string_view text, bool toError) override {
    std::FILE* stream = toError ? stderr : stdout;
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
  }

  // The web view's processes, which hold the phrase and the opened message, inherit the zero
  // limit; this one is also closed to other processes of the same user.
  void refuseCoreDumps() override {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  }

  std::optional<StartFailure> start() override {
    g_set_prgname(std::string(APP_ID).c_str());
    g_set_application_name(std::string(PRODUCT_NAME).c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
      return StartFailure{
          "error while running Orvel: cannot open a display (without one, start "
          "it under xvfb-run -a)\n",
          EXIT_FAILURE};
    }
    dialogs_.emplace();
    clipboard_.emplace();
    return std::nullopt;
  }

  std::variant<DocumentSet, StartFailure> documents() override {
    std::variant<DocumentSet, std::string> checked = checkedDocumentSet();
    if (auto* reason = std::get_if<std::string>(&checked)) {
      return StartFailure{"error while running Orvel: " + *reason + "\n", EXIT_FAILURE};
    }
    return std::get<DocumentSet>(std::move(checked));
  }

  Dialogs& dialogs() override { return *dialogs_; }
  Clipboard& clipboard() override { return *clipboard_; }
  FileSystem& files() override { return files_; }
  Questions& questions() override { return questions_; }
  // A copied vault counts as kept only where a clipboard manager will keep it after Orvel ends.
  std::function<bool()> copiesOutliveOrvel() override {
    return [clipboard = &*clipboard_] { return clipboard->copiesOutliveOrvel(); };
  }

  std::optional<std::string> runWindow(const WindowSetup& setup) override {
    return runGtkWindow(setup, {*dialogs_, questions_});
  }

 private:
  std::optional<GtkDialogs> dialogs_;
  std::optional<GtkClipboardFacility> clipboard_;
  PosixFileSystem files_;
  GtkQuestions questions_;
};

}  // namespace
}  // namespace orvel::host

int main(int argc, char** argv) {
  orvel::host::GtkPlatform platform;
  return orvel::host::runHost(std::vector<std::string_view>(argv + 1, argv + argc), platform);
}
