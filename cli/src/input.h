// Inputs read within a cap: a message, a vault in any of its forms, a phrase file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "orvel/error.h"
#include "orvel/json.h"

namespace orvel::tool {

// The file at `path` opened for reading (binary, not inherited, never a controlling terminal);
// below 0, with `why` in the system's words, when it cannot be or may not be read.
int openForReading(const std::string& path, std::string& why);

// An input named as messages name it: its path, or "standard input".
class Input {
 public:
  explicit Input(const std::optional<std::string>& path);
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  const std::string& name() const { return name_; }
  bool isTerminal() const;

  [[noreturn]] void fail(std::string_view why) const;

  // The size a regular file announces, so that a file far over a cap is refused unread;
  // nothing for pipes, terminals and devices. A directory is refused here.
  std::optional<std::size_t> announcedSize() const;

  // What one read gives, at most `size` bytes; 0 only at the end of the input.
  std::size_t readSome(char* into, std::size_t size) const;

 private:
  std::string name_;
  int fd_ = -1;
  bool owned_ = false;
};

// Bytes read from an input, wiped when they go. Its storage is reserved once, for the cap, so
// growing never leaves a copy behind; pages that are never written cost no memory.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { wipe(); }
  std::string_view view() const { return text_; }
  void wipe();

  // The whole input, refused with `tooLarge` as soon as it is known to exceed `cap` bytes: by
  // the size a file announces, else after reading one byte more than the cap.
  void readAll(const Input& in, std::size_t cap, std::string_view tooLarge);

 private:
  std::string text_;
};

// An engine refusal about a named input: the input's name, then the engine's words.
[[noreturn]] void failAbout(const std::string& name, const VaultError& e);

// A vault document and the name of the input it came from, for the messages about it.
struct VaultInput {
  std::string name;
  Json vault;
};

// The vault document from any of its input forms. The engine's words for input it cannot read
// speak to someone at the window ("Paste a vault first"); here the refusal is chosen by the
// error's code and the form of the input, never by the engine's text.
VaultInput readVault(const std::optional<std::string>& path);

}  // namespace orvel::tool
