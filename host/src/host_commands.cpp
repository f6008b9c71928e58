// The three host commands. Dialog answers arrive on the platform's dialog thread; file work is
// posted to the task runner so the window never waits on the disk.
#include "host_commands.h"

#include "utf8.h"

namespace orvel::host {
namespace {

using nlohmann::ordered_json;

ordered_json saveResult(bool saved, const std::optional<std::string>& path) {
  ordered_json result = ordered_json::object();
  result["saved"] = saved;
  result["path"] = path ? ordered_json(*path) : ordered_json(nullptr);
  return result;
}

ordered_json pickResult(const std::optional<std::string>& text,
                        const std::optional<std::string>& filename) {
  ordered_json result = ordered_json::object();
  result["loaded"] = text.has_value();
  result["text"] = text ? ordered_json(*text) : ordered_json(nullptr);
  result["filename"] = filename ? ordered_json(*filename) : ordered_json(nullptr);
  return result;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

FileFilter saveFilterFor(std::string_view filename) {
  // Only ASCII letters lower-case to 't' or 'x', so lower-casing the ASCII range decides the
  // ending exactly as full Unicode lower-casing would.
  const std::string lower = asciiLower(filename);
  if (lower.size() >= 4 && lower.ends_with(".txt")) return {"Recovery sheet", {"txt"}};
  return {"Vault", {"json"}};
}

std::optional<std::string> saveStartFolder(const FileSystem& files) {
  std::optional<std::string> home = files.environment("HOME");
  if (!home) home = files.environment("USERPROFILE");
  if (!home) return std::nullopt;
  // Joined on the UTF-8 text: std::filesystem would read it in the Windows code page. A home
  // written with backslashes only (USERPROFILE) gets one; '/' works everywhere else.
  const char separator =
      home->find('\\') != std::string::npos && home->find('/') == std::string::npos ? '\\' : '/';
  const std::string downloads =
      *home + (home->ends_with(separator) ? "" : std::string(1, separator)) + "Downloads";
  if (files.isDirectory(downloads)) return downloads;
  return home;
}

DialogOptions saveDialogOptions(const std::string& filename, const FileSystem& files) {
  return {"Save vault file", filename, {saveFilterFor(filename)}, saveStartFolder(files)};
}

DialogOptions openDialogOptions() {
  return {"Open a vault", std::nullopt, {{"Vault", {"json", "vault", "txt"}}}, std::nullopt};
}

std::optional<std::string> fileNameOf(const std::string& path) {
#ifdef _WIN32
  constexpr std::string_view SEPARATORS = "/\\";
#else
  constexpr std::string_view SEPARATORS = "/";
#endif
  const std::size_t cut = path.find_last_of(SEPARATORS);
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.empty() || utf8Problem(name)) return std::nullopt;
  return name;
}

CommandAnswer loadChosenFile(FileSystem& files, const std::string& path) {
  ReadResult read = files.readFile(path, MAX_PICKED_FILE_BYTES);
  if (!read.ok) return CommandAnswer::failure("read failed: " + read.error);
  if (auto problem = utf8Problem(read.bytes)) {
    return CommandAnswer::failure("file is not valid UTF-8: " + *problem);
  }
  return CommandAnswer::success(pickResult(std::move(read.bytes), fileNameOf(path)));
}

CommandAnswer loadLaunchFile(FileSystem& files, const std::string& path) {
  CommandAnswer answer = loadChosenFile(files, path);
  if (!answer.ok) answer.error = "Could not open " + toUtf8Lossy(path) + ": " + answer.error;
  return answer;
}

void saveVaultFile(HostServices& services, std::string filename, std::string text,
                   Responder respond) {
  const DialogOptions options = saveDialogOptions(filename, services.files);
  HostServices* host = &services;
  services.dialogs.showSave(
      options, DialogChannel([host, text = std::move(text),
                              respond = std::move(respond)](const DialogResult& answer) mutable {
        switch (answer.kind) {
          case DialogResult::Kind::Lost:
            return respond(CommandAnswer::failure("save dialog channel closed: " + answer.text));
          case DialogResult::Kind::Cancelled:
            return respond(CommandAnswer::success(saveResult(false, std::nullopt)));
          case DialogResult::Kind::NotLocal:
            return respond(CommandAnswer::failure("invalid path: " + answer.text));
          case DialogResult::Kind::Chosen:
            break;
        }
        host->tasks.post(
            [host, path = answer.text, text = std::move(text), respond = std::move(respond)] {
              if (auto failure = host->files.replaceFile(path, text)) {
                return respond(CommandAnswer::failure("write failed: " + *failure));
              }
              respond(CommandAnswer::success(saveResult(true, toUtf8Lossy(path))));
            });
      }));
}

void pickVaultFile(HostServices& services, Responder respond) {
  HostServices* host = &services;
  services.dialogs.showOpen(
      openDialogOptions(),
      DialogChannel([host, respond = std::move(respond)](const DialogResult& answer) mutable {
        switch (answer.kind) {
          case DialogResult::Kind::Lost:
            return respond(CommandAnswer::failure("open dialog channel closed: " + answer.text));
          case DialogResult::Kind::Cancelled:
            return respond(CommandAnswer::success(pickResult(std::nullopt, std::nullopt)));
          case DialogResult::Kind::NotLocal:
            return respond(CommandAnswer::failure("invalid path: " + answer.text));
          case DialogResult::Kind::Chosen:
            break;
        }
        host->tasks.post([host, path = answer.text, respond = std::move(respond)] {
          respond(loadChosenFile(host->files, path));
        });
      }));
}

void copyToClipboard(HostServices& services, const std::string& text, Responder respond) {
  if (auto failure = services.clipboard.setText(text)) {
    return respond(CommandAnswer::failure("clipboard write failed: " + *failure));
  }
  respond(CommandAnswer::success(nullptr));
}

}  // namespace orvel::host
