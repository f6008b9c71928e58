// Recovery from the web view's process failures.
#include "web_process_recovery.h"

namespace orvel::host {

// Only the two failures that take the page with them set pageGone. A browser failure is remade
// while fewer than MAX_WEB_VIEW_REMAKES (3) remakes lie behind it, so the fourth one gives up.
WebRecoveryPlan recoveryFor(WebProcessFailure failure, int remakes) {
  switch (failure) {
    case WebProcessFailure::RendererEnded:
      return {WebRecovery::Reload, true};
    case WebProcessFailure::BrowserEnded:
      return {remakes < MAX_WEB_VIEW_REMAKES ? WebRecovery::Remake : WebRecovery::GiveUp, true};
    case WebProcessFailure::RendererNotAnswering:
    case WebProcessFailure::OtherEnded:
      break;
  }
  return {WebRecovery::Nothing, false};
}

}  // namespace orvel::host
