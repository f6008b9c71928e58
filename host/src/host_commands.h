// The three commands the page may call: save a text through a save dialog, read a file the user
// picks, put text on the clipboard. Their records, error texts and the choices they make.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvel::host {

// A command's one answer: a result value for the page's promise, or an error text to reject it.
struct CommandAnswer {
  bool ok = false;
  nlohmann::ordered_json result;
  std::string error;

  static CommandAnswer success(nlohmann::ordered_json value) {
    return {true, std::move(value), {}};
  }
  static CommandAnswer failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Called exactly once per command, from whichever thread finished the work.
using Responder = std::function<void(CommandAnswer)>;

struct HostServices {
  Dialogs& dialogs;
  Clipboard& clipboard;
  FileSystem& files;
  TaskRunner& tasks;
};

// A vault, even at the engine's largest ciphertext and as a recovery sheet, is a few MiB; a file
// far beyond that is not a vault, and reading it whole could take the application down.
inline constexpr std::size_t MAX_PICKED_FILE_BYTES = 32u * 1024u * 1024u;

FileFilter saveFilterFor(std::string_view filename);
std::optional<std::string> saveStartFolder(const FileSystem& files);
DialogOptions saveDialogOptions(const std::string& filename, const FileSystem& files);
DialogOptions openDialogOptions();

// The last path component when it is valid UTF-8.
std::optional<std::string> fileNameOf(const std::string& path);

// Reads and checks a file the user chose: the `PickResult` on success. Dropped files take this
// road too, so they obey the same size and UTF-8 rules as picked ones.
CommandAnswer loadChosenFile(FileSystem& files, const std::string& path);

// The file named on the command line, read as a chosen file is; a refusal names the file first,
// since no dialog on screen says which file it was.
CommandAnswer loadLaunchFile(FileSystem& files, const std::string& path);

void saveVaultFile(HostServices& services, std::string filename, std::string text,
                   Responder respond);
void pickVaultFile(HostServices& services, Responder respond);
void copyToClipboard(HostServices& services, const std::string& text, Responder respond);

}  // namespace orvel::host
