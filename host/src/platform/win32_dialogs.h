// Native save and open dialogs on Windows (IFileSaveDialog, IFileOpenDialog), modal to the
// window. A request is posted to the window's thread, where COM and the dialog run, so showing
// returns at once; the answer goes out on the request's channel when the dialog closes.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace orvel::host {

class Win32Dialogs final : public Dialogs {
 public:
  // The private message the window procedure hands to runPosted.
  static constexpr UINT DIALOG_MESSAGE = WM_APP + 1;

  // Given the window once it exists; nothing is shown before.
  void setOwner(HWND owner) { owner_ = owner; }
  void showSave(const DialogOptions& options, DialogChannel channel) override;
  void showOpen(const DialogOptions& options, DialogChannel channel) override;

  // On the window's thread, for DIALOG_MESSAGE: shows the dialog and answers its channel.
  void runPosted(LPARAM request);

 private:
  struct Request;
  void post(Request* request);

  HWND owner_ = nullptr;
};

}  // namespace orvel::host
