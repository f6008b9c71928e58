// The desktop's light or dark preference, carried into GTK's own dark-theme setting, which the
// web view follows and reports to the page as its preferred colour scheme.
#pragma once

namespace orvel::host {

// GTK 3 follows its theme and its settings file but not the desktop's colour-scheme preference,
// which current desktops publish through the settings portal. This reads the portal once, follows
// its changes for the life of the process, and sets GTK's dark-theme preference to match. Without
// a session bus or a portal, GTK's own setting stands. GTK must be initialised.
void followDesktopColorScheme();

}  // namespace orvel::host
