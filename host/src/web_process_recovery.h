// What the window does when one of the web view's processes ends or stops answering: plain
// logic, so the Windows shell only maps the runtime's report onto it and carries it out.
#pragma once

namespace orvel::host {

enum class WebProcessFailure {
  RendererEnded,         // the page's process: the page is gone, its view still stands
  RendererNotAnswering,  // the page is busy, perhaps deriving a key
  BrowserEnded,          // the view's main process: the whole view is gone
  OtherEnded,            // a helper (GPU, utility, a frame's renderer) that the runtime replaces
};

enum class WebRecovery {
  Nothing,  // wait: it recovers by itself, or the page is merely busy
  Reload,   // a new page in the same view
  Remake,   // a new environment and view in the same window
  GiveUp,   // say so and end with the failure
};

// A browser process that keeps ending is not made again more than this many times.
inline constexpr int MAX_WEB_VIEW_REMAKES = 3;

struct WebRecoveryPlan {
  WebRecovery action = WebRecovery::Nothing;
  // The page that reported the close guard's state is gone with the failure.
  bool pageGone = false;
};

// `remakes` counts the views already made again in this session.
WebRecoveryPlan recoveryFor(WebProcessFailure failure, int remakes);

}  // namespace orvel::host
