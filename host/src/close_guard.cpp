// The close and session-end decisions: ask only while something would be lost, name it, and ask
// once at a time.
#include "close_guard.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace orvel::host {
namespace {

// The title names the first thing a close would lose, in the order vault, message, running work;
// the detail below it lists every one of them.
constexpr const char* VAULT_TITLE = "Close without saving the locked vault?";
constexpr const char* MESSAGE_TITLE = "Close without locking the message?";
constexpr const char* BUSY_TITLE = "Close while a lock or an open is running?";

constexpr const char* VAULT_UNSAVED =
    "The vault exists only in this window. Without a saved file, a recovery sheet or a copy, the "
    "message locked in it is lost.";
// Used in place of VAULT_UNSAVED when the vault was only copied and copyOutlivesOrvel_ answers
// false, so the copy dies with the program.
constexpr const char* VAULT_COPY_ENDS =
    "The vault was only copied, and no clipboard manager is running to keep the copy: it ends "
    "with Orvel. Without a saved file or a recovery sheet, the message locked in it is lost.";
constexpr const char* MESSAGE_TYPED = "The message you typed is not locked yet and is lost.";
constexpr const char* BUSY_RUNNING = "A lock or an open is still running and is stopped.";

// What the system shows while the session's end (logoff, shutdown, a restart for an update) waits
// on the window.
constexpr const char* SESSION_END_VAULT =
    "A locked vault is not saved: it exists only in the Orvel window.";
constexpr const char* SESSION_END_MESSAGE = "A typed message is not locked yet.";
constexpr const char* SESSION_END_BUSY = "A lock or an open is still running.";

// The sentences whose condition holds, one after the other; empty when none does.
std::string sentences(std::initializer_list<std::pair<bool, const char*>> parts) {
  // Joined with one space, in the order given: with only the vault and busy conditions holding,
  // the text is VAULT_UNSAVED, a space, then BUSY_RUNNING.
  std::string text;
  for (const auto& [holds, sentence] : parts) {
    if (!holds) continue;
    if (!text.empty()) text += ' ';
    text += sentence;
  }
  return text;
}

}  // namespace

void CloseGuard::setUnsavedWork(const UnsavedWork& work) {
  // The reason is taken before the change and outside the lock, because sessionEndBlockReason
  // locks mutex_ itself through unsavedWork.
  const std::optional<std::string> before = sessionEndBlockReason();
  {
    const std::lock_guard lock(mutex_);
    work_ = work;
  }
  // The listener runs only when the session-end reason changes. Message going from false to true
  // turns nothing into SESSION_END_MESSAGE and calls it; the same work reported twice calls
  // nothing.
  if (listener_ && sessionEndBlockReason() != before) listener_();
}

bool CloseGuard::vaultLost(const UnsavedWork& work) const {
  return work.vault == UnsavedWork::Vault::Unsaved || copyLost(work);
}

bool CloseGuard::copyLost(const UnsavedWork& work) const {
  // A copy counts as lost only when a callback was given and it says the clipboard does not
  // outlive Orvel.
  return work.vault == UnsavedWork::Vault::Copied && copyOutlivesOrvel_ && !copyOutlivesOrvel_();
}

UnsavedWork CloseGuard::unsavedWork() const {
  // Callers get a copy taken under the lock and work on that snapshot without holding the mutex.
  const std::lock_guard lock(mutex_);
  return work_;
}

std::optional<Question> CloseGuard::closeQuestion() const {
  const UnsavedWork work = unsavedWork();
  const bool copyEnds = copyLost(work);
  const bool vault = vaultLost(work);
  // Nothing would be lost, so the close goes ahead without a question.
  if (!vault && !work.message && !work.busy) return std::nullopt;

  const std::string detail = sentences({{vault, copyEnds ? VAULT_COPY_ENDS : VAULT_UNSAVED},
                                        {work.message, MESSAGE_TYPED},
                                        {work.busy, BUSY_RUNNING}});
  const char* title = vault ? VAULT_TITLE : work.message ? MESSAGE_TITLE : BUSY_TITLE;
  return Question{title, detail, "Close", "Cancel"};
}

// The same rule as a close: the session waits exactly when a close would ask.
std::optional<std::string> CloseGuard::sessionEndBlockReason() const {
  const UnsavedWork work = unsavedWork();
  std::string reason = sentences({{vaultLost(work), SESSION_END_VAULT},
                                  {work.message, SESSION_END_MESSAGE},
                                  {work.busy, SESSION_END_BUSY}});
  if (reason.empty()) return std::nullopt;
  return reason;
}

bool CloseGuard::forgetPage() {
  // Whether the vault would be lost is read before the reset. The reset to empty work can itself
  // call the listener.
  const bool lost = vaultLost(unsavedWork());
  setUnsavedWork(UnsavedWork{});
  return lost;
}

bool CloseGuard::allowClose(std::function<void()> close) {
  // While a question is on screen, every further request is refused without showing a second one.
  if (asking_) return false;
  const std::optional<Question> question = closeQuestion();
  if (!question) return true;
  // Set before ask, so a callback that runs at once still leaves asking_ false afterwards.
  asking_ = true;
  questions_.ask(*question, [this, close = std::move(close)](bool accepted) {
    asking_ = false;
    // On Cancel nothing runs and the window stays. A later request asks again.
    if (accepted) close();
  });
  return false;
}

}  // namespace orvel::host
