// One start-up for every platform: the command line, the guard against core dumps, the
// facilities, the commands, the close guard and the document set, then the platform's window
// until it closes. A platform supplies its streams, its facilities and its window (Platform).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "close_guard.h"
#include "command_registry.h"
#include "document_set.h"
#include "platform/platform.h"

namespace orvel::host {

// What the start-up hands to a platform's window: the same on every platform.
struct WindowSetup {
  const DocumentSet& documents;
  const CommandRegistry& commands;
  FileSystem& files;
  TaskRunner& tasks;
  // Asked before the window closes, and followed for the session's end.
  CloseGuard& closeGuard;
  // Read like a picked file and handed to the page once it has loaded.
  std::optional<std::string> launchFile;
  // A WebDriver session may take control of the window (the end-to-end tests only).
  bool allowAutomation = false;
  // The window reports its start-up marks on standard error (the start-up benchmark only).
  bool traceStartup = false;
};

// Why the program ends before its window: what standard error says, and the exit status.
struct StartFailure {
  std::string message;
  int status = 1;
};

// What a platform gives the start-up.
class Platform {
 public:
  virtual ~Platform() = default;

  // Standard output (or standard error); false when the text could not be written.
  virtual bool write(std::string_view text, bool toError) = 0;
  // Keeps what the window's processes will hold (a phrase, an opened message) out of core dumps.
  virtual void refuseCoreDumps() = 0;
  // Starts the window system and makes the facilities below; the failure otherwise.
  virtual std::optional<StartFailure> start() = 0;
  // The document set the window serves, made as the platform makes it; the failure otherwise.
  virtual std::variant<DocumentSet, StartFailure> documents() = 0;

  virtual Dialogs& dialogs() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual FileSystem& files() = 0;
  virtual Questions& questions() = 0;
  // Whether text on the clipboard stays there once Orvel has ended, asked at each close; nothing
  // when it always does.
  virtual std::function<bool()> copiesOutliveOrvel() = 0;

  // Makes the window and runs until it closes; the description of what kept it from starting or
  // ended it otherwise.
  virtual std::optional<std::string> runWindow(const WindowSetup& setup) = 0;
};

// The embedded document set, refused when it has no window document.
std::variant<DocumentSet, std::string> checkedDocumentSet();

// The program from its arguments (UTF-8, without the program's name) to its exit status.
int runHost(const std::vector<std::string_view>& args, Platform& platform);

}  // namespace orvel::host
