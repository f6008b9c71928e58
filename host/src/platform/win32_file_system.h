// The file system and environment of Windows, through the wide (UTF-16) functions.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace orvel::host {

class Win32FileSystem final : public FileSystem {
 public:
  Win32FileSystem();
  // `wait` sleeps between the tries of a save's final swap; a test hands in its own.
  explicit Win32FileSystem(std::function<void(int milliseconds)> wait);

  std::optional<std::string> environment(const std::string& name) const override;
  bool isDirectory(const std::string& path) const override;
  std::optional<std::string> replaceFile(const std::string& path, std::string_view bytes) override;
  ReadResult readFile(const std::string& path, std::size_t maxBytes) override;

 private:
  std::function<void(int milliseconds)> wait_;
};

}  // namespace orvel::host
