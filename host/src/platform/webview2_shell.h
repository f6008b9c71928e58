// The window shell on Win32 and WebView2: one window with a web view that shows the document set
// from the app origin and carries the invoke bridge. What it decides about web messages is plain
// logic (webview2_messages.h); this file only wires it to WebView2.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32_dialogs.h"
#include "platform/win32_questions.h"
#include "startup.h"

namespace orvel::host {

// The facilities that need the window as their owner.
struct Win32Owned {
  Win32Dialogs& dialogs;
  Win32Questions& questions;
};

// Makes the window and its web view, and runs the message loop until the window closes. Returns
// nothing then, or the description of what kept the window from starting (no WebView2 runtime,
// for one), in which case no window stays on screen.
std::optional<std::string> runWebView2Window(HINSTANCE instance, const WindowSetup& setup,
                                             const Win32Owned& owned);

}  // namespace orvel::host
