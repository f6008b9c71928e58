// The system clipboard on Windows. Made once at start-up: a message-only window to own what the
// host puts there. A failure to make it is kept and reported by every later copy.
#pragma once

#include <windows.h>

#include <mutex>

#include "platform/platform.h"

namespace orvel::host {

class Win32Clipboard final : public Clipboard {
 public:
  Win32Clipboard();
  ~Win32Clipboard() override;
  Win32Clipboard(const Win32Clipboard&) = delete;
  Win32Clipboard& operator=(const Win32Clipboard&) = delete;

  // Plain Unicode text; `text` is UTF-8, refused if it is not.
  std::optional<std::string> setText(const std::string& text) override;

 private:
  std::mutex mutex_;
  HWND owner_ = nullptr;
  std::optional<std::string> openFailure_;
};

}  // namespace orvel::host
