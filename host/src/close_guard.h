// Whether closing the window would lose the user's work, and the question that names it. The page
// reports its unsaved work (a locked vault kept nowhere else, a message typed and not locked, a
// lock or open still running); a close while any of it would be lost asks first, and nothing else
// ever makes it ask.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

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

  // A request to close the window, on the window's thread. True: close now. False: the question
  // is on screen (shown once, however many requests come meanwhile), and `close` runs if the user
  // answers Close.
  bool allowClose(std::function<void()> close);

 private:
  Questions& questions_;
  std::function<bool()> copyOutlivesOrvel_;
  mutable std::mutex mutex_;
  UnsavedWork work_;
  bool asking_ = false;
};

}  // namespace orvel::host
