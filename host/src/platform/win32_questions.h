// Questions on Windows: a task dialog over the window with the question's own button labels,
// Cancel the default. Asking posts to the window's thread and returns at once.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace orvel::host {

class Win32Questions final : public Questions {
 public:
  // The private message the window procedure hands to runPosted.
  static constexpr UINT QUESTION_MESSAGE = WM_APP + 4;

  // Given the window once it exists; nothing is shown before.
  void setOwner(HWND owner) { owner_ = owner; }
  void ask(const Question& question, std::function<void(bool accepted)> answer) override;

  // On the window's thread, for QUESTION_MESSAGE: shows the question and gives its answer.
  void runPosted(LPARAM request);

 private:
  struct Request;
  HWND owner_ = nullptr;
};

}  // namespace orvel::host
