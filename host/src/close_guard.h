// Whether closing the window, or ending the session, would lose the user's work, and the question
// that names it. The page reports its unsaved work (a locked vault kept nowhere else, a message
// typed and not locked, a lock or open still running); a close while any of it would be lost asks
// first, and nothing else ever makes it ask; the session's end waits by the same rule.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace orvel::host {

// What the page holds that exists nowhere else.
struct UnsavedWork {
  enum class Vault {
    None,     // no lock yet, or its vault was saved as a file or a recovery sheet
    Unsaved,  // the last lock's vault exists only on screen
    Copied,   // ... and on the clipboard, as the text form
  };
  Vault vault = Vault::None;
  bool message = false;  // a typed message, not locked yet
  bool busy = false;     // a lock or an open still deriving its key
};

class CloseGuard {
 public:
  // `copyOutlivesOrvel`, asked at each close, says whether text on the clipboard stays there once
  // Orvel has ended; without it a copy always counts as kept.
  explicit CloseGuard(Questions& questions, std::function<bool()> copyOutlivesOrvel = {})
      : questions_(questions), copyOutlivesOrvel_(std::move(copyOutlivesOrvel)) {}

  // From the page, at every change.
  void setUnsavedWork(const UnsavedWork& work);
  UnsavedWork unsavedWork() const;

  // The question a close asks now, naming what it would lose; nothing when it would lose nothing.
  std::optional<Question> closeQuestion() const;

  // The session is ending. Nothing: let it. Otherwise the reason to ask the user first, by the
  // same rule as a close, in the few words the system shows.
  std::optional<std::string> sessionEndBlockReason() const;

  // The page that reported the work is gone (its process ended): what it reported goes with it.
  // True when that held a vault kept nowhere else, which the user is then told was lost.
  bool forgetPage();

  // Called, on the thread that made the change, each time the session-end decision changes, so
  // that a shell can tell the system.
  void onChange(std::function<void()> listener) { listener_ = std::move(listener); }

  // A request to close the window, on the window's thread. True: close now. False: the question
  // is on screen (shown once, however many requests come meanwhile), and `close` runs if the user
  // answers Close.
  bool allowClose(std::function<void()> close);

 private:
  bool vaultLost(const UnsavedWork& work) const;
  bool copyLost(const UnsavedWork& work) const;

  Questions& questions_;
  std::function<bool()> copyOutlivesOrvel_;
  mutable std::mutex mutex_;
  UnsavedWork work_;
  bool asking_ = false;
  std::function<void()> listener_;
};

}  // namespace orvel::host
