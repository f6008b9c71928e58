// Start-up marks for the start-up benchmark: when the window is mapped, when the page first
// paints and when it is ready, written to standard error as wall-clock times.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvel::host {

// Adds the marks to a window and the content manager of its web view, before the page loads.
// Each line reads "orvel-startup MARK MS", MS in milliseconds since the epoch. Marks: "mapped";
// "first-paint", the first frame the page's document shows; "load", its load event; "ready",
// the start-up status first reading "Ready".
void traceStartup(GtkWidget* window, WebKitUserContentManager* content);

}  // namespace orvel::host
