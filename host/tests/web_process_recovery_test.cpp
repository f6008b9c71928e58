// The web view's process failures: a page that ended is reloaded, a view that ended is made
// again a bounded number of times, and a busy page is left alone.
#include "web_process_recovery.h"

#include <gtest/gtest.h>

namespace orvel::host {
namespace {

TEST(WebProcessRecovery, EachFailureHasItsRemedy) {
  const struct {
    const char* name;
    WebProcessFailure failure;
    int remakes;
    WebRecovery action;
    bool pageGone;
  } cases[] = {
      {"the renderer ended", WebProcessFailure::RendererEnded, 0, WebRecovery::Reload, true},
      {"the renderer ended after remakes", WebProcessFailure::RendererEnded, 3, WebRecovery::Reload,
       true},
      // A long key derivation keeps the page busy; reloading would throw its vault away.
      {"the renderer is busy", WebProcessFailure::RendererNotAnswering, 0, WebRecovery::Nothing,
       false},
      {"the browser ended", WebProcessFailure::BrowserEnded, 0, WebRecovery::Remake, true},
      {"the browser ended a third time", WebProcessFailure::BrowserEnded, 2, WebRecovery::Remake,
       true},
      {"the browser keeps ending", WebProcessFailure::BrowserEnded, 3, WebRecovery::GiveUp, true},
      {"a helper ended", WebProcessFailure::OtherEnded, 0, WebRecovery::Nothing, false},
  };
  for (const auto& c : cases) {
    const WebRecoveryPlan plan = recoveryFor(c.failure, c.remakes);
    EXPECT_EQ(plan.action, c.action) << c.name;
    EXPECT_EQ(plan.pageGone, c.pageGone) << c.name;
  }
}

}  // namespace
}  // namespace orvel::host
