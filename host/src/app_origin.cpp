// The app origin's one check, shared by both shells.
#include "app_origin.h"

namespace orvel::host {
namespace {

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string AppOrigin::origin() const {
  return std::string(scheme) + "://" + std::string(host);
}

std::string AppOrigin::startUri() const {
  return origin() + "/index.html";
}

std::string AppOrigin::pattern() const {
  return origin() + "/*";
}

std::optional<std::string> appOriginPath(const AppOrigin& origin, std::string_view uri) {
  const std::size_t schemeEnd = uri.find("://");
  // A scheme is case-insensitive; the web views hand it over in lower case in any event.
  if (schemeEnd == std::string_view::npos ||
      !sameLetters(uri.substr(0, schemeEnd), origin.scheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(schemeEnd + 3);
  const std::size_t authorityEnd = rest.find_first_of("/?#");
  // The whole authority must be the host: "app.example", "app:8080" and "user@app" are not it.
  if (rest.substr(0, authorityEnd) != origin.host) return std::nullopt;
  rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  if (const std::size_t end = rest.find_first_of("?#"); end != std::string_view::npos) {
    rest = rest.substr(0, end);
  }
  if (rest.empty()) return "/";
  return std::string(rest);
}

bool isAppUri(const AppOrigin& origin, std::string_view uri) {
  return appOriginPath(origin, uri).has_value();
}

}  // namespace orvel::host
