// File dialogs and clipboard on GTK 3. Both run on the main thread, where GTK lives.
#include "platform/gtk_facilities.h"

#include <utility>

namespace orvel::host {
namespace {

constexpr const char* CHANNEL_KEY = "orvel-dialog-channel";

// Matches an extension in any letter case, as a user would expect from a filter.
std::string caseInsensitiveGlob(const std::string& extension) {
  std::string glob = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower == upper) {
      glob += c;
    } else {
      glob += std::string("[") + lower + upper + "]";
    }
  }
  return glob;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer) {
  auto* channel = static_cast<DialogChannel*>(g_object_steal_data(G_OBJECT(dialog), CHANNEL_KEY));
  if (channel) {
    DialogResult result;
    if (response == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
      char* path = file ? g_file_get_path(file) : nullptr;
      if (path) {
        result = {DialogResult::Kind::Chosen, path};
      } else {
        result = {DialogResult::Kind::NotLocal, "the chosen location is not a local file"};
      }
      g_free(path);
      if (file) g_object_unref(file);
    }
    channel->send(result);
    delete channel;
  }
  g_object_unref(dialog);
}

void show(GtkFileChooserAction action, GtkWindow* owner, const DialogOptions& options,
          DialogChannel channel) {
  const bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.c_str(), owner, action,
                                                             saving ? "_Save" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, FALSE);  // a remote pick is refused with its reason
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const FileFilter& fileFilter : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string label = fileFilter.name + " (";
    for (std::size_t i = 0; i < fileFilter.extensions.size(); ++i) {
      label += (i ? ", *." : "*.") + fileFilter.extensions[i];
      gtk_file_filter_add_pattern(filter, caseInsensitiveGlob(fileFilter.extensions[i]).c_str());
    }
    gtk_file_filter_set_name(filter, (label + ")").c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (options.startFolder)
    gtk_file_chooser_set_current_folder(chooser, options.startFolder->c_str());
  if (options.proposedName)
    gtk_file_chooser_set_current_name(chooser, options.proposedName->c_str());
  // Should the dialog be finalised without a response, dropping the channel reports it lost.
  g_object_set_data_full(G_OBJECT(dialog), CHANNEL_KEY, new DialogChannel(std::move(channel)),
                         [](gpointer data) { delete static_cast<DialogChannel*>(data); });
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

GtkDialogs::GtkDialogs() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
  }
}

void GtkDialogs::showSave(const DialogOptions& options, DialogChannel channel) {
  show(GTK_FILE_CHOOSER_ACTION_SAVE, owner_, options, std::move(channel));
}

void GtkDialogs::showOpen(const DialogOptions& options, DialogChannel channel) {
  show(GTK_FILE_CHOOSER_ACTION_OPEN, owner_, options, std::move(channel));
}

void GtkQuestions::ask(const Question& question, std::function<void(bool accepted)> answer) {
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog = gtk_message_dialog_new(owner_, flags, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "%s", question.text.c_str());
  if (!question.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             question.detail.c_str());
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.cancel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.accept.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_title(GTK_WINDOW(dialog), question.text.c_str());
  // Any response that is not Close (Escape, the dialog's own close button) keeps the window.
  auto* pending = new std::function<void(bool)>(std::move(answer));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* reply = static_cast<std::function<void(bool)>*>(data);
        const auto answerOnce = std::exchange(*reply, {});
        gtk_widget_destroy(GTK_WIDGET(self));
        if (answerOnce) answerOnce(response == GTK_RESPONSE_ACCEPT);
      }),
      pending,
      [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      GConnectFlags{});
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
}

GtkClipboardFacility::GtkClipboardFacility() {
  if (GdkDisplay* display = gdk_display_get_default()) {
    clipboard_ = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  }
}

std::optional<std::string> GtkClipboardFacility::setText(const std::string& text) {
  if (!clipboard_) return "the display has no clipboard";
  if (text.size() > static_cast<std::size_t>(G_MAXINT)) return "the text is too large";
  gtk_clipboard_set_text(clipboard_, text.data(), static_cast<gint>(text.size()));
  // Lets a clipboard manager keep the text once the window closes, so that copying a vault and
  // then closing the application still leaves it to paste.
  gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
  return std::nullopt;
}

// On X11 a manager owns the CLIPBOARD_MANAGER selection; the toolkit asks the display for it.
bool GtkClipboardFacility::copiesOutliveOrvel() const {
  GdkDisplay* display = gdk_display_get_default();
  return display && gdk_display_supports_clipboard_persistence(display);
}

}  // namespace orvel::host
