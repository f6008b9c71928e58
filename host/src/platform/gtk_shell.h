// The window shell on GTK 3 and WebKitGTK: one window with a web view that shows the document
// set from the app origin, carries the invoke bridge and hands dropped files to the page.
#pragma once

#include <optional>
#include <string>

#include "close_guard.h"
#include "command_registry.h"
#include "document_set.h"
#include "platform/gtk_facilities.h"
#include "platform/platform.h"

namespace orvel::host {

struct ShellSetup {
  const DocumentSet& documents;
  const CommandRegistry& commands;
  FileSystem& files;
  TaskRunner& tasks;
  GtkDialogs& dialogs;  // given the window as their owner
  bool allowAutomation = false;
  // Read like a picked file and handed to the page once it has loaded.
  std::optional<std::string> launchFile;
  bool traceStartup = false;
  // Asked before the window closes; its question needs the window as owner. Without a guard the
  // window closes at once.
  CloseGuard* closeGuard = nullptr;
  GtkQuestions* questions = nullptr;
};

// Creates the window and runs the event loop until it closes. GTK must be initialised.
void runWindow(const ShellSetup& setup);

}  // namespace orvel::host
