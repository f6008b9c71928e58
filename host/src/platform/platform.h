// The seam between the host's own logic and the desktop it runs on: file dialogs, the clipboard,
// the file system and the environment. The GTK backend and the test stand-ins implement it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::host {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct DialogOptions {
  std::string title;
  std::optional<std::string> proposedName;
  std::vector<FileFilter> filters;
  std::optional<std::string> startFolder;
};

// What a file dialog reports back.
struct DialogResult {
  enum class Kind {
    Cancelled,  // closed without choosing
    Chosen,     // `text` is a local path
    NotLocal,   // an entry was chosen but it has no local path; `text` says why
    Lost,       // the dialog went away without answering; `text` says why
  };
  Kind kind = Kind::Cancelled;
  std::string text;
};

// The dialog's end of a one-shot channel to the waiting command. It is sent at most once; one
// dropped unsent tells the command that its answer was lost, so no command waits forever on a
// dialog that vanished.
class DialogChannel {
 public:
  using Receiver = std::function<void(const DialogResult&)>;

  explicit DialogChannel(Receiver receiver) : receiver_(std::move(receiver)) {}
  DialogChannel(DialogChannel&& other) noexcept : receiver_(std::exchange(other.receiver_, {})) {}
  DialogChannel& operator=(DialogChannel&&) = delete;
  DialogChannel(const DialogChannel&) = delete;
  DialogChannel& operator=(const DialogChannel&) = delete;
  ~DialogChannel() {
    if (receiver_) send({DialogResult::Kind::Lost, "the dialog ended without an answer"});
  }

  void send(const DialogResult& result) {
    if (!receiver_) return;
    auto receiver = std::exchange(receiver_, {});
    receiver(result);
  }

 private:
  Receiver receiver_;
};

// Native save and open dialogs. Showing returns at once; the answer arrives on the channel later,
// on the thread the platform runs its dialogs on.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void showSave(const DialogOptions& options, DialogChannel channel) = 0;
  virtual void showOpen(const DialogOptions& options, DialogChannel channel) = 0;
};

// A question with two answers in a modal dialog over the window. `accept` and `cancel` label its
// buttons; Cancel is the keyboard's default, so a stray Enter keeps things as they are.
struct Question {
  std::string text;
  std::string detail;
  std::string accept;
  std::string cancel;
};

// Shows a Question. Showing returns at once; the answer arrives later on the window's thread:
// true for accept, false for cancel or a dialog closed without an answer.
class Questions {
 public:
  virtual ~Questions() = default;
  virtual void ask(const Question& question, std::function<void(bool accepted)> answer) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with plain text; returns the platform's reason on failure.
  virtual std::optional<std::string> setText(const std::string& text) = 0;
};

struct ReadResult {
  bool ok = false;
  std::string bytes;  // the whole file when ok
  std::string error;  // the file system's reason otherwise
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::optional<std::string> environment(const std::string& name) const = 0;
  virtual bool isDirectory(const std::string& path) const = 0;
  // Replaces the file at `path` with exactly `bytes`, or leaves whatever was there untouched;
  // returns the file system's reason on failure.
  virtual std::optional<std::string> replaceFile(const std::string& path,
                                                 std::string_view bytes) = 0;
  // Refuses files larger than `maxBytes` without reading them into memory.
  virtual ReadResult readFile(const std::string& path, std::size_t maxBytes) = 0;
};

// Runs work off the window's thread.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace orvel::host
