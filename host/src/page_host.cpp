// The page's side of the window, shared by both shells.
#include "page_host.h"

#include <memory>
#include <nlohmann/json.hpp>

#include "bridge_script.h"

namespace orvel::host {
namespace {

// JSON for the page, whatever bytes a name holds: those that are not UTF-8 arrive replaced.
std::string jsonText(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One of the hand-over scripts (bridge_script.h), called as an async function with its
// arguments as literals; the arguments are texts, so the page parses what it is given.
std::string callWith(std::string_view body, std::string_view parameters,
                     const std::string& arguments) {
  return "(async (" + std::string(parameters) + ") => {" + std::string(body) + "})(" + arguments +
         ");";
}

}  // namespace

CommandAnswer loadDroppedFile(FileSystem& files, const std::optional<std::string>& path) {
  if (!path) return CommandAnswer::failure("read failed: the file's name is not valid Unicode");
  return loadChosenFile(files, *path);
}

std::string dropAnswerScript(const WebDrop& drop, const CommandAnswer& answer) {
  if (!answer.ok) {
    return callWith(FILE_REFUSED_SCRIPT, "reason", jsonText(answer.error));
  }
  return callWith(DROP_DELIVERY_SCRIPT, "file, x, y",
                  jsonText(handedFileJSON(answer)) + ", " + std::to_string(drop.x) + ", " +
                      std::to_string(drop.y));
}

std::string launchFileScript(const CommandAnswer& answer) {
  return callWith(LAUNCH_FILE_SCRIPT, "file", jsonText(launchFileJSON(answer)));
}

HttpResponse PageHost::serve(std::string_view uri) const {
  if (const std::optional<std::string> path = appOriginPath(origin_, uri)) {
    return setup_.documents.serve(*path, newStyleNonce);
  }
  HttpResponse answer;
  answer.status = 404;
  answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  answer.body = "not found";
  return answer;
}

void PageHost::readLaunchFile() {
  if (!setup_.launchFile) return;
  setup_.tasks.post(
      [this, toWindow = shell_.windowThread(), files = &setup_.files, path = *setup_.launchFile] {
        auto answer = std::make_shared<CommandAnswer>(loadLaunchFile(*files, path));
        toWindow([this, answer] {
          launchAnswer_ = std::move(*answer);
          deliverLaunchFile();
        });
      });
}

void PageHost::pageLoaded() {
  pageLoaded_ = true;
  deliverLaunchFile();
}

void PageHost::pageGone() {
  pageLoaded_ = false;
  launchDelivered_ = false;
}

void PageHost::deliverLaunchFile() {
  if (launchDelivered_ || !pageLoaded_ || !launchAnswer_) return;
  launchDelivered_ = true;
  shell_.runScript(launchFileScript(*launchAnswer_));
}

void PageHost::fileDropped(const std::optional<std::string>& path, const WebDrop& drop) {
  setup_.tasks.post([this, toWindow = shell_.windowThread(), files = &setup_.files, path, drop] {
    auto answer = std::make_shared<CommandAnswer>(loadDroppedFile(*files, path));
    toWindow([this, drop, answer] { shell_.runScript(dropAnswerScript(drop, *answer)); });
  });
}

}  // namespace orvel::host
