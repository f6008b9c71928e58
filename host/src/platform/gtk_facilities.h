// GTK 3 implementations of the native file dialogs and the system clipboard.
#pragma once

#include <gtk/gtk.h>

#include "platform/platform.h"

namespace orvel::host {

// Native file choosers, modal and transient for the main window once it exists, so the page
// cannot ask for another while one is open and the dialog stays above the window.
class GtkDialogs final : public Dialogs {
 public:
  // Turns off the toolkit's recently-used list for the process: a saved or opened vault would
  // otherwise leave its path there, a trace an application that keeps no history must not leave.
  GtkDialogs();
  void setOwner(GtkWindow* owner) { owner_ = owner; }
  void showSave(const DialogOptions& options, DialogChannel channel) override;
  void showOpen(const DialogOptions& options, DialogChannel channel) override;

 private:
  GtkWindow* owner_ = nullptr;
};

// Questions as a modal message dialog over the window, Cancel being the default.
class GtkQuestions final : public Questions {
 public:
  void setOwner(GtkWindow* owner) { owner_ = owner; }
  void ask(const Question& question, std::function<void(bool accepted)> answer) override;

 private:
  GtkWindow* owner_ = nullptr;
};

// Opens the display's clipboard once; when that fails, every write reports why. Text written here
// is handed to the desktop's clipboard manager when the program ends (the toolkit stores it on the
// way out of its main loop); without a manager it ends with the program.
class GtkClipboardFacility final : public Clipboard {
 public:
  GtkClipboardFacility();
  std::optional<std::string> setText(const std::string& text) override;
  // Whether a clipboard manager runs on the display now, to keep a copy once Orvel has ended.
  bool copiesOutliveOrvel() const;

 private:
  GtkClipboard* clipboard_ = nullptr;
};

}  // namespace orvel::host
