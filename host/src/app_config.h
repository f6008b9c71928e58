// The application's fixed configuration: names, window geometry. Compiled in; there is no
// settings file, and the command line names only a file to open and options that print and exit.
#pragma once

#include <string_view>

namespace orvel::host {

inline constexpr std::string_view PRODUCT_NAME = "Orvel";
inline constexpr std::string_view APP_ID = ORVEL_APP_ID;
inline constexpr std::string_view APP_VERSION = ORVEL_VERSION;

inline constexpr int WINDOW_WIDTH = 1100;
inline constexpr int WINDOW_HEIGHT = 820;
inline constexpr int WINDOW_MIN_WIDTH = 520;
inline constexpr int WINDOW_MIN_HEIGHT = 560;

// Set by the end-to-end tests only: lets a WebDriver session take control of the window.
inline constexpr const char* AUTOMATION_ENV = "ORVEL_ALLOW_AUTOMATION";
// Set by the start-up benchmark only: the window reports its start-up marks on standard error.
inline constexpr const char* STARTUP_TRACE_ENV = "ORVEL_TRACE_STARTUP";

}  // namespace orvel::host
