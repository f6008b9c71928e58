// The close and session-end decisions: ask only while a vault is unsaved, and only once at a
// time.
#include "close_guard.h"

namespace orvel::host {

void CloseGuard::setUnsavedVault(bool unsaved) {
  const bool was = unsaved_.exchange(unsaved);
  if (was != unsaved && listener_) listener_();
}

// The one rule for closing the window and for ending the session.
bool CloseGuard::wouldLoseWork() const {
  return unsaved_;
}

std::optional<std::string> CloseGuard::sessionEndBlockReason() const {
  if (!wouldLoseWork()) return std::nullopt;
  return SESSION_END_UNSAVED_VAULT;
}

bool CloseGuard::forgetPage() {
  const bool lost = unsaved_;
  setUnsavedVault(false);
  return lost;
}

bool CloseGuard::allowClose(std::function<void()> close) {
  if (!wouldLoseWork()) return true;
  if (asking_) return false;
  asking_ = true;
  questions_.ask(CLOSE_WITH_UNSAVED_VAULT, [this, close = std::move(close)](bool accepted) {
    asking_ = false;
    if (accepted) close();
  });
  return false;
}

}  // namespace orvel::host
