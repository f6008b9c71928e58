// The three commands the page may call: save a text through a save dialog, read a file the user
// picks, put text on the clipboard. Their records, error texts and the choices they make.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "orvel/constants.h"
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

// The engine's one input cap: a file larger than any vault is not read.
inline constexpr std::size_t MAX_PICKED_FILE_BYTES = MAX_VAULT_INPUT_BYTES;

// The longest name a save proposes, in bytes: room to spare below every file system's 255.
inline constexpr std::size_t MAX_SAVE_NAME_BYTES = 200;

FileFilter saveFilterFor(std::string_view filename);
// The page's proposed name as a plain file name: no folder part, no control characters, not "."
// or "..", at most MAX_SAVE_NAME_BYTES with its ending kept; "vault.json" when nothing is left.
std::string plainSaveName(std::string_view proposed);
std::optional<std::string> saveStartFolder(const FileSystem& files);
DialogOptions saveDialogOptions(const std::string& filename, const FileSystem& files);
DialogOptions openDialogOptions();

// The last path component when it is valid UTF-8.
std::optional<std::string> fileNameOf(const std::string& path);

// Reads a file the user chose: the `PickResult` on success, bytes that are not UTF-8 replaced by
// U+FFFD. Dropped files take this road too, so they obey the same size and UTF-8 rules as picked
// ones.
CommandAnswer loadChosenFile(FileSystem& files, const std::string& path);

// The file named on the command line, read as a chosen file is; a refusal names the file first,
// since no dialog on screen says which file it was.
CommandAnswer loadLaunchFile(FileSystem& files, const std::string& path);

// What the page's hand-over scripts take of a file the host read (dropped or named on the command
// line), as JSON text: {"text", "name"}; for the launch file, {"reason"} when it was refused.
// Bytes that are not UTF-8 arrive replaced, never refused.
std::string handedFileJSON(const CommandAnswer& answer);
std::string launchFileJSON(const CommandAnswer& answer);

void saveVaultFile(HostServices& services, std::string filename, std::string text,
                   Responder respond);
void pickVaultFile(HostServices& services, Responder respond);
void copyToClipboard(HostServices& services, const std::string& text, Responder respond);

}  // namespace orvel::host
