// The close decision: ask only while a vault is unsaved, and only once at a time.
#include "close_guard.h"

namespace orvel::host {

bool CloseGuard::allowClose(std::function<void()> close) {
  if (!unsaved_) return true;
  if (asking_) return false;
  asking_ = true;
  questions_.ask(CLOSE_WITH_UNSAVED_VAULT, [this, close = std::move(close)](bool accepted) {
    asking_ = false;
    if (accepted) close();
  });
  return false;
}

}  // namespace orvel::host
