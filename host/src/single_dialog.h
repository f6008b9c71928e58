// One file dialog at a time: a request made while a dialog is open is answered at once as a
// cancel, so a repeated key or a double click never stacks dialogs on top of the window.
#pragma once

#include <atomic>

#include "platform/platform.h"

namespace orvel::host {

class SingleDialog final : public Dialogs {
 public:
  explicit SingleDialog(Dialogs& inner) : inner_(inner) {}
  void showSave(const DialogOptions& options, DialogChannel channel) override;
  void showOpen(const DialogOptions& options, DialogChannel channel) override;

 private:
  template <typename Show>
  void showOne(DialogChannel channel, Show show);

  Dialogs& inner_;
  std::atomic<bool> open_ = false;
};

}  // namespace orvel::host
