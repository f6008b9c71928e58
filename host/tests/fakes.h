// Stand-ins for the platform seam: dialogs answered by the test, an in-memory file system and
// environment, a clipboard that can refuse, and a runner that works inline.
#pragma once

#include <deque>
#include <map>
#include <set>

#include "host_commands.h"
#include "platform/platform.h"

namespace orvel::host::testing {

// One dialog request in the order it came; the channel is empty after lose.
struct ShownDialog {
  DialogOptions options;
  bool saving;
  std::optional<DialogChannel> channel;
};

class FakeDialogs final : public Dialogs {
 public:
  void showSave(const DialogOptions& options, DialogChannel channel) override {
    shown.push_back({options, true, std::move(channel)});
  }
  void showOpen(const DialogOptions& options, DialogChannel channel) override {
    shown.push_back({options, false, std::move(channel)});
  }
  // The index counts dialogs in the order shown; at() throws for an index never shown.
  void answer(std::size_t index, DialogResult result) { shown.at(index).channel->send(result); }
  void choose(std::size_t index, std::string path) {
    answer(index, {DialogResult::Kind::Chosen, std::move(path)});
  }
  // Drops the channel without sending any answer, as when a dialog goes away unanswered.
  void lose(std::size_t index) { shown.at(index).channel.reset(); }

  std::deque<ShownDialog> shown;
};

class FakeClipboard final : public Clipboard {
 public:
  std::optional<std::string> setText(const std::string& text) override {
    // With a failure set, its text is returned and content keeps what it held.
    if (failure) return failure;
    content = text;
    return std::nullopt;
  }
  std::optional<std::string> failure;
  std::string content;
};

class FakeFileSystem final : public FileSystem {
 public:
  std::optional<std::string> environment(const std::string& name) const override {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  }
  // Only paths added to folders count; a path in files is no directory.
  bool isDirectory(const std::string& path) const override { return folders.contains(path); }
  std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes) override {
    // With a failure set, any earlier file at the path is kept unchanged.
    if (writeFailure) return writeFailure;
    files[path] = std::string(bytes);
    return std::nullopt;
  }
  // The size limit is ignored; readFailure is checked before whether the file exists.
  ReadResult readFile(const std::string& path, std::size_t) override {
    if (readFailure) return {false, {}, *readFailure};
    const auto it = files.find(path);
    if (it == files.end()) return {false, {}, "No such file or directory"};
    return {true, it->second, {}};
  }

  std::map<std::string, std::string> env;
  std::set<std::string> folders;
  std::map<std::string, std::string> files;
  std::optional<std::string> writeFailure, readFailure;
};

class InlineRunner final : public TaskRunner {
 public:
  // Runs the task on the caller's thread before post returns, so posted work is done when a
  // command returns.
  void post(std::function<void()> task) override { task(); }
};

// Collects the answers a command gives, to check that each request is answered exactly once.
struct Answers {
  std::vector<CommandAnswer> received;
  Responder responder() {
    // Captures this, so the Answers must outlive every call of the responder.
    return [this](CommandAnswer answer) { received.push_back(std::move(answer)); };
  }
  const CommandAnswer& only() const {
    // No answer or several answers both throw, so a test fails on either.
    if (received.size() != 1) throw std::logic_error("expected exactly one answer");
    return received.front();
  }
};

struct Host {
  FakeDialogs dialogs;
  FakeClipboard clipboard;
  FakeFileSystem files;
  InlineRunner tasks;
  // Declared last so the four members it is built from are constructed before it.
  HostServices services{dialogs, clipboard, files, tasks};
};

}  // namespace orvel::host::testing
