// GTK 3 implementations of the native file dialogs and the system clipboard.
#pragma once

#include <gtk/gtk.h>

#include "platform/platform.h"

namespace orvel::host {

// Native file choosers with no owner window, so an open dialog never makes the window modal and
// each request gets a dialog of its own.
class GtkDialogs final : public Dialogs {
 public:
  void showSave(const DialogOptions& options, DialogChannel channel) override;
  void showOpen(const DialogOptions& options, DialogChannel channel) override;
};

// Opens the display's clipboard once; when that fails, every write reports why.
class GtkClipboardFacility final : public Clipboard {
 public:
  GtkClipboardFacility();
  std::optional<std::string> setText(const std::string& text) override;

 private:
  GtkClipboard* clipboard_ = nullptr;
};

}  // namespace orvel::host
