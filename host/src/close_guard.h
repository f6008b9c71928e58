// Whether closing the window would lose a vault: one that a lock produced and that exists only on
// screen, neither saved (as a vault file or a recovery sheet) nor copied. The page reports that
// state; a close while it holds asks first, and nothing else ever does.
#pragma once

#include <atomic>
#include <functional>

#include "platform/platform.h"

namespace orvel::host {

inline const Question CLOSE_WITH_UNSAVED_VAULT = {
    "Close without saving the locked vault?",
    "The vault exists only in this window. Without a saved file, a recovery sheet or a copy, the "
    "message locked in it is lost.",
    "Close",
    "Cancel",
};

class CloseGuard {
 public:
  explicit CloseGuard(Questions& questions) : questions_(questions) {}

  // From the page: true once a lock has produced a vault, false once it is saved or copied.
  void setUnsavedVault(bool unsaved) { unsaved_ = unsaved; }
  bool hasUnsavedVault() const { return unsaved_; }

  // A request to close the window, on the window's thread. True: close now. False: the question
  // is on screen (shown once, however many requests come meanwhile), and `close` runs if the user
  // answers Close.
  bool allowClose(std::function<void()> close);

 private:
  Questions& questions_;
  std::atomic<bool> unsaved_{false};
  bool asking_ = false;
};

}  // namespace orvel::host
