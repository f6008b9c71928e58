// Whether closing the window would lose a vault: one that a lock produced and that exists only on
// screen, neither saved (as a vault file or a recovery sheet) nor copied. The page reports that
// state; a close while it holds asks first, and nothing else ever does.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace orvel::host {

inline const Question CLOSE_WITH_UNSAVED_VAULT = {
    "Close without saving the locked vault?",
    "The vault exists only in this window. Without a saved file, a recovery sheet or a copy, the "
    "message locked in it is lost.",
    "Close",
    "Cancel",
};

// What the system shows while the session's end (logoff, shutdown, a restart for an update) waits
// on the window.
inline const std::string SESSION_END_UNSAVED_VAULT =
    "A locked vault is not saved: it exists only in the Orvel window.";

class CloseGuard {
 public:
  explicit CloseGuard(Questions& questions) : questions_(questions) {}

  // From the page: true once a lock has produced a vault, false once it is saved or copied.
  void setUnsavedVault(bool unsaved);
  bool hasUnsavedVault() const { return unsaved_; }

  // The session is ending. Nothing: let it. Otherwise the reason to ask the user first, by the
  // same rule as a close.
  std::optional<std::string> sessionEndBlockReason() const;

  // The page that reported the state is gone (its process ended): what it reported goes with
  // it. True when that was an unsaved vault, which the user is then told was lost.
  bool forgetPage();

  // Called, on the thread that made the change, each time the session-end decision changes, so
  // that a shell can tell the system.
  void onChange(std::function<void()> listener) { listener_ = std::move(listener); }

  // A request to close the window, on the window's thread. True: close now. False: the question
  // is on screen (shown once, however many requests come meanwhile), and `close` runs if the user
  // answers Close.
  bool allowClose(std::function<void()> close);

 private:
  bool wouldLoseWork() const;

  Questions& questions_;
  std::atomic<bool> unsaved_{false};
  bool asking_ = false;
  std::function<void()> listener_;
};

}  // namespace orvel::host
