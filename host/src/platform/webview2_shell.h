// The window shell on Win32 and WebView2: one window with a web view that shows the document set
// from the app origin and carries the invoke bridge. What it decides about addresses and
// messages is plain logic (web_message_bridge.h); this file only wires it to WebView2.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "document_set.h"

namespace orvel::host {

struct WindowSetup {
  const DocumentSet& documents;
  // Read like a picked file and handed to the page once it has loaded.
  std::optional<std::string> launchFile;
};

// Makes the facilities, the window and its web view, and runs the message loop until the window
// closes. Returns nothing then, or the description of what kept the window from starting (no
// WebView2 runtime, for one), in which case no window stays on screen.
std::optional<std::string> runWebView2Window(HINSTANCE instance, const WindowSetup& setup);

}  // namespace orvel::host
