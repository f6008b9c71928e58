// The Windows shell's decisions about addresses, bridge messages and dropped files.
#include "web_message_bridge.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "bridge_script.h"

namespace orvel::host {
namespace {

// JSON for the page, whatever bytes a name holds: those that are not UTF-8 arrive replaced.
std::string jsonText(const nlohmann::ordered_json& value) {
  // The output is compact with no ASCII escaping, and the replace handler turns bytes that are not
  // UTF-8 into U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One of the hand-over scripts (bridge_script.h), called as an async function with its
// arguments as literals; the arguments are texts, so the page parses what it is given.
std::string callWith(std::string_view body, std::string_view parameters,
                     const std::string& arguments) {
  // For example, body "return 1;", parameters "reason" and arguments "\"x\"" give "(async (reason)
  // => {return 1;})(\"x\");".
  return "(async (" + std::string(parameters) + ") => {" + std::string(body) + "})(" + arguments +
         ");";
}

}  // namespace

// The script acts only in the top frame of the app's origin. It captures JSON.stringify,
// Math.round, dispatchEvent and the constructors when it is installed, so that page code replacing
// them later does not change it. Its capturing listener sees a trusted file drop first and stops
// it. It then redispatches a drop with an empty DataTransfer at the rounded coordinates, and posts
// only the first file with those coordinates.
const std::string_view DROP_FORWARD_SCRIPT = R"JS((() => {
  'use strict';
  if (window.top !== window || window.location.origin !== 'http://orvel.localhost') return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessageWithAdditionalObjects !== 'function') return;
  const post = webview.postMessageWithAdditionalObjects.bind(webview);
  const stringify = JSON.stringify;
  const round = Math.round;
  const includes = Array.prototype.includes;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const DragEventOf = DragEvent;
  const DataTransferOf = DataTransfer;
  window.addEventListener('drop', (event) => {
    const transfer = event.isTrusted && event.dataTransfer;
    if (!transfer || !includes.call(transfer.types, 'Files')) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const x = round(event.clientX), y = round(event.clientY);
    const file = transfer.files[0];
    // The page still sees the drop, without its files: their text reaches it once the host has
    // read them, as under the other hosts.
    dispatch.call(event.target, new DragEventOf('drop', {
      bubbles: true, cancelable: true, composed: true, dataTransfer: new DataTransferOf(),
      clientX: x, clientY: y,
    }));
    if (file) post(stringify({ drop: { x, y } }), [file]);
  }, true);
})();
)JS";

std::optional<std::string> appOriginPath(std::string_view uri) {
  // The match is a plain prefix test; the checks on the remainder below keep a longer host name or
  // a port out.
  if (!uri.starts_with(WEB_APP_ORIGIN)) return std::nullopt;
  std::string_view rest = uri.substr(WEB_APP_ORIGIN.size());
  // "http://orvel.localhost.example/" and "http://orvel.localhost:8080/" are other origins.
  if (rest.empty()) return "/";
  if (rest.front() != '/') return std::nullopt;
  // The query and fragment are cut: WEB_APP_ORIGIN followed by "/a/b?x#y" gives "/a/b".
  if (const std::size_t end = rest.find_first_of("?#"); end != std::string_view::npos) {
    rest = rest.substr(0, end);
  }
  return std::string(rest);
}

bool mayNavigateTo(std::string_view uri) {
  // Navigation is allowed only to addresses within the app's origin.
  return appOriginPath(uri).has_value();
}

std::optional<WebMessageCall> parseWebMessage(std::string_view source, std::string_view message) {
  if (!appOriginPath(source)) return std::nullopt;
  // Parsing without exceptions turns malformed JSON into a discarded value, which is not an object
  // and so is rejected.
  const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const auto id = parsed.find("id");
  // An id that is missing, fractional, zero or negative is refused, so no answer can be addressed
  // to it; the message is kept whole as text.
  if (id == parsed.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) {
    return std::nullopt;
  }
  return WebMessageCall{id->get<std::int64_t>(), std::string(message)};
}

bool startsOffWindowThread(std::string_view request) {
  const nlohmann::json parsed = nlohmann::json::parse(request, nullptr, false);
  // A malformed request, or one without a string "cmd", stays on the window thread.
  if (!parsed.is_object()) return false;
  const auto name = parsed.find("cmd");
  if (name == parsed.end() || !name->is_string()) return false;
  const auto& text = name->get_ref<const std::string&>();
  // Only these two commands start off the window thread.
  return text == "save_vault_file" || text == "copy_to_clipboard";
}

std::string webMessageAnswer(std::int64_t id, const CommandAnswer& answer) {
  // ordered_json keeps "id" and "ok" first. The result goes under "value" on success, and the
  // error under "error" otherwise.
  nlohmann::ordered_json out{{"id", id}, {"ok", answer.ok}};
  if (answer.ok) {
    out["value"] = answer.result;
  } else {
    out["error"] = answer.error;
  }
  // Texts of any bytes (a picked file's names) reach the page replaced, never refused.
  return jsonText(out);
}

std::optional<WebDrop> parseDropMessage(std::string_view source, std::string_view message) {
  if (!appOriginPath(source)) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const auto drop = parsed.find("drop");
  if (drop == parsed.end() || !drop->is_object()) return std::nullopt;
  const auto coordinate = [&](const char* name) -> std::optional<int> {
    const auto value = drop->find(name);
    if (value == drop->end() || !value->is_number_integer()) return std::nullopt;
    const std::int64_t n = value->get<std::int64_t>();
    // The script rounds the coordinates, but the values are still checked here. An integer outside
    // int's range, such as 2147483648, rejects the whole drop.
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(n);
  };
  const std::optional<int> x = coordinate("x"), y = coordinate("y");
  if (!x || !y) return std::nullopt;
  return WebDrop{*x, *y};
}

CommandAnswer loadDroppedFile(FileSystem& files, const std::optional<std::string>& path) {
  // A path that could not be converted to UTF-8 is answered as a read failure; any other path is
  // read just as a picked file is.
  if (!path) return CommandAnswer::failure("read failed: the file's name is not valid Unicode");
  return loadChosenFile(files, *path);
}

std::string dropAnswerScript(const WebDrop& drop, const CommandAnswer& answer) {
  if (!answer.ok) {
    // A refused file hands only the reason to the page, as a JSON string literal.
    return callWith(FILE_REFUSED_SCRIPT, "reason", jsonText(answer.error));
  }
  // The coordinates follow the file as plain numbers; a drop at 12, 40 ends the arguments with ",
  // 12, 40".
  return callWith(DROP_DELIVERY_SCRIPT, "file, x, y",
                  jsonText(handedFileJSON(answer)) + ", " + std::to_string(drop.x) + ", " +
                      std::to_string(drop.y));
}

std::string launchFileScript(const CommandAnswer& answer) {
  // Unlike a drop, the whole answer, whether success or failure, goes through launchFileJSON and
  // one script.
  return callWith(LAUNCH_FILE_SCRIPT, "file", jsonText(launchFileJSON(answer)));
}

}  // namespace orvel::host
