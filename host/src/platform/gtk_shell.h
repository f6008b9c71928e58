// The window shell on GTK 3 and WebKitGTK: one window with a web view that shows the document
// set from the app origin, carries the invoke bridge and hands dropped files to the page.
#pragma once

#include "command_registry.h"
#include "document_set.h"
#include "platform/platform.h"

namespace orvel::host {

struct ShellSetup {
  const DocumentSet& documents;
  const CommandRegistry& commands;
  FileSystem& files;
  TaskRunner& tasks;
  bool allowAutomation = false;
};

// Creates the window and runs the event loop until it closes. GTK must be initialised.
void runWindow(const ShellSetup& setup);

}  // namespace orvel::host
