// The three host commands. Dialog answers arrive on the platform's dialog thread; file work is
// posted to the task runner so the window never waits on the disk.
#include "host_commands.h"

#include "orvel/utf8.h"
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

std::string plainSaveName(std::string_view proposed) {
  // Only the last component: whatever names a folder, on any platform, goes.
  if (const std::size_t slash = proposed.find_last_of("/\\"); slash != std::string_view::npos)
    proposed.remove_prefix(slash + 1);
  std::string name;
  const auto bytes = asBytes(proposed);
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decodeUtf8Step(bytes, i);
    if (!step.ok || !isControlCharacter(step.codePoint)) name.append(proposed, i, step.length);
    i += step.length;
  }
  if (name.empty() || name == "." || name == "..") return "vault.json";
  if (name.size() <= MAX_SAVE_NAME_BYTES) return name;
  // The ending is what follows the last dot, with one more dotted part when short (".vault.json").
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    const std::size_t before = name.rfind('.', dot - 1);
    if (before != std::string::npos && before > 0 && name.size() - before <= 16) dot = before;
  }
  std::string ending = dot != std::string::npos && name.size() - dot <= 32 ? name.substr(dot) : "";
  std::size_t keep = MAX_SAVE_NAME_BYTES - ending.size();
  // Cut on a character boundary, never inside a multi-byte character.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + ending;
}

DialogOptions saveDialogOptions(const std::string& filename, const FileSystem& files) {
  // The filter follows the name as the page sent it; the dialog only ever proposes a plain name.
  return {"Save vault file", plainSaveName(filename), {saveFilterFor(filename)}, saveStartFolder(files)};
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
  // Bytes that are not UTF-8 read as U+FFFD, as the page reads a file it is given: a stored vault
  // or sheet with a stray byte in another encoding around it still opens, and the engine judges
  // any other such file like any text.
  std::string text = utf8Problem(read.bytes) ? toUtf8Lossy(read.bytes) : std::move(read.bytes);
  return CommandAnswer::success(pickResult(std::move(text), fileNameOf(path)));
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

std::string handedFileJSON(const CommandAnswer& answer) {
  const auto& result = answer.result;
  const nlohmann::json file = {
      {"text", result["text"]},
      {"name", result["filename"].is_string() ? result["filename"] : "file"}};
  return file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string launchFileJSON(const CommandAnswer& answer) {
  if (answer.ok) return handedFileJSON(answer);
  return nlohmann::json{{"reason", answer.error}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace);
}

}  // namespace orvel::host
