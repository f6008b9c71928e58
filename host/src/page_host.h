// The window's page as every shell serves it, written once against the little a shell does for
// it (PageShell): requests answered from the document set, the addresses the window may show,
// and the files the host hands to the page, dropped or named on the command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_origin.h"
#include "document_set.h"
#include "host_commands.h"
#include "startup.h"

namespace orvel::host {

// What a window shell does for the page; the GTK + WebKitGTK and the Win32 + WebView2 shells
// implement it over their web views.
class PageShell {
 public:
  // Runs `work` on the window's thread while the window exists, and drops it otherwise. Called
  // from any thread; worker tasks keep it, so it must not need the shell to be alive.
  using ToWindowThread = std::function<void(std::function<void()> work)>;

  virtual ~PageShell() = default;
  // Runs `script` in the page's top document. On the window's thread.
  virtual void runScript(const std::string& script) = 0;
  virtual ToWindowThread windowThread() = 0;
};

// Where a drop landed, in the page's CSS pixels.
struct WebDrop {
  int x = 0;
  int y = 0;
};

// Reads a dropped file as a picked file is read (size cap, regular files, strict UTF-8). `path` is
// nothing when the file's name has no UTF-8 form (a lone surrogate in a Windows name).
CommandAnswer loadDroppedFile(FileSystem& files, const std::optional<std::string>& path);

// The script that tells the page what became of a drop: the file the host read, delivered at the
// drop's point, or the refusal's words.
std::string dropAnswerScript(const WebDrop& drop, const CommandAnswer& answer);

// The script that hands the file named on the command line to the page, or its refusal.
std::string launchFileScript(const CommandAnswer& answer);

class PageHost {
 public:
  PageHost(const WindowSetup& setup, const AppOrigin& origin, PageShell& shell)
      : setup_(setup), origin_(origin), shell_(shell) {}

  // Answers a request of the web view from the document set; 404 for any other address.
  HttpResponse serve(std::string_view uri) const;

  // Whether `uri` is on the app origin: the only place the window may show (navigation anywhere
  // else is refused) and the only document whose messages are taken.
  bool isApp(std::string_view uri) const { return isAppUri(origin_, uri); }

  // Starts reading the file named on the command line, if any; it is handed to the page once
  // both it is read and the page has loaded.
  void readLaunchFile();
  // The page has loaded.
  void pageLoaded();
  // The page is gone (its process ended); the file named at start is handed to the next one too.
  void pageGone();

  // A file dropped onto the window at `drop`: read on a worker under the pick rules, then handed
  // to the page there, or refused. `path` is nothing when the file's name has no UTF-8 form.
  void fileDropped(const std::optional<std::string>& path, const WebDrop& drop);

 private:
  void deliverLaunchFile();

  const WindowSetup& setup_;
  const AppOrigin& origin_;
  PageShell& shell_;
  std::optional<CommandAnswer> launchAnswer_;
  bool pageLoaded_ = false;
  bool launchDelivered_ = false;
};

}  // namespace orvel::host
