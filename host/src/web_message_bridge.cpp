// The Windows shell's decisions about addresses and bridge messages.
#include "web_message_bridge.h"

#include <nlohmann/json.hpp>

namespace orvel::host {

std::optional<std::string> appOriginPath(std::string_view uri) {
  if (!uri.starts_with(WEB_APP_ORIGIN)) return std::nullopt;
  std::string_view rest = uri.substr(WEB_APP_ORIGIN.size());
  // "http://orvel.localhost.example/" and "http://orvel.localhost:8080/" are other origins.
  if (rest.empty()) return "/";
  if (rest.front() != '/') return std::nullopt;
  if (const std::size_t end = rest.find_first_of("?#"); end != std::string_view::npos) {
    rest = rest.substr(0, end);
  }
  return std::string(rest);
}

bool mayNavigateTo(std::string_view uri) {
  return appOriginPath(uri).has_value();
}

std::optional<WebMessageCall> parseWebMessage(std::string_view source, std::string_view message) {
  if (!appOriginPath(source)) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const auto id = parsed.find("id");
  if (id == parsed.end() || !id->is_number_integer() || id->get<std::int64_t>() <= 0) {
    return std::nullopt;
  }
  return WebMessageCall{id->get<std::int64_t>(), std::string(message)};
}

std::string webMessageAnswer(std::int64_t id, const CommandAnswer& answer) {
  nlohmann::ordered_json out{{"id", id}, {"ok", answer.ok}};
  if (answer.ok) {
    out["value"] = answer.result;
  } else {
    out["error"] = answer.error;
  }
  // Texts of any bytes (a picked file's names) reach the page replaced, never refused.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvel::host
