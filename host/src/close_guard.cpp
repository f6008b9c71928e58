// The close decision: ask only while something would be lost, name it, and ask once at a time.
#include "close_guard.h"

#include <string>

namespace orvel::host {
namespace {

constexpr const char* VAULT_TITLE = "Close without saving the locked vault?";
constexpr const char* MESSAGE_TITLE = "Close without locking the message?";
constexpr const char* BUSY_TITLE = "Close while a lock or an open is running?";

constexpr const char* VAULT_UNSAVED =
    "The vault exists only in this window. Without a saved file, a recovery sheet or a copy, the "
    "message locked in it is lost.";
constexpr const char* VAULT_COPY_ENDS =
    "The vault was only copied, and no clipboard manager is running to keep the copy: it ends "
    "with Orvel. Without a saved file or a recovery sheet, the message locked in it is lost.";
constexpr const char* MESSAGE_TYPED = "The message you typed is not locked yet and is lost.";
constexpr const char* BUSY_RUNNING = "A lock or an open is still running and is stopped.";

}  // namespace

void CloseGuard::setUnsavedWork(const UnsavedWork& work) {
  const std::lock_guard lock(mutex_);
  work_ = work;
}

UnsavedWork CloseGuard::unsavedWork() const {
  const std::lock_guard lock(mutex_);
  return work_;
}

std::optional<Question> CloseGuard::closeQuestion() const {
  const UnsavedWork work = unsavedWork();
  const bool copyLost =
      work.vault == UnsavedWork::Vault::Copied && copyOutlivesOrvel_ && !copyOutlivesOrvel_();
  const bool vaultLost = work.vault == UnsavedWork::Vault::Unsaved || copyLost;
  if (!vaultLost && !work.message && !work.busy) return std::nullopt;

  std::string detail;
  const auto add = [&detail](const char* sentence) {
    if (!detail.empty()) detail += ' ';
    detail += sentence;
  };
  if (vaultLost) add(copyLost ? VAULT_COPY_ENDS : VAULT_UNSAVED);
  if (work.message) add(MESSAGE_TYPED);
  if (work.busy) add(BUSY_RUNNING);
  const char* title = vaultLost ? VAULT_TITLE : work.message ? MESSAGE_TITLE : BUSY_TITLE;
  return Question{title, detail, "Close", "Cancel"};
}

bool CloseGuard::allowClose(std::function<void()> close) {
  if (asking_) return false;
  const std::optional<Question> question = closeQuestion();
  if (!question) return true;
  asking_ = true;
  questions_.ask(*question, [this, close = std::move(close)](bool accepted) {
    asking_ = false;
    if (accepted) close();
  });
  return false;
}

}  // namespace orvel::host
