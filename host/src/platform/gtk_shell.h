// The window shell on GTK 3 and WebKitGTK: one window with a web view that shows the document
// set from the app origin, carries the invoke bridge and hands dropped files to the page.
#pragma once

#include <optional>
#include <string>

#include "platform/gtk_facilities.h"
#include "startup.h"

namespace orvel::host {

// The facilities that need the window as their owner.
struct GtkOwned {
  GtkDialogs& dialogs;
  GtkQuestions& questions;
};

// Creates the window and runs the event loop until it closes. GTK must be initialised. Nothing
// keeps a GTK window from starting once there is a display, so it returns nothing.
std::optional<std::string> runGtkWindow(const WindowSetup& setup, const GtkOwned& owned);

}  // namespace orvel::host
