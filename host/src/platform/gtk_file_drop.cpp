// Parsing of the text/uri-list that a file drag carries (RFC 2483): CRLF-separated URIs, lines
// starting with '#' are comments.
#include "platform/gtk_file_drop.h"

namespace orvel::host {
namespace {

// Gives the value of one hex digit in either case, or -1 for any other character so the caller
// rejects the escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // An escape needs two characters after the '%'; a trailing "%4" fails here instead of reading
    // past the end.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char decoded = static_cast<char>(hi * 16 + lo);
    // A "%00" escape makes the whole entry fail, so a returned path never holds a NUL byte.
    if (decoded == '\0') return std::nullopt;
    out += decoded;
    i += 2;
  }
  return out;
}

std::optional<std::string> localPathOf(std::string_view uri) {
  constexpr std::string_view SCHEME = "file://";
  if (uri.size() < SCHEME.size()) return std::nullopt;
  for (std::size_t i = 0; i < SCHEME.size(); ++i) {
    const char c = uri[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != SCHEME[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(SCHEME.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = rest.substr(slash);
  // Query and fragment are cut before decoding, so an encoded "%23" stays part of the file name.
  if (const std::size_t end = path.find_first_of("?#"); end != std::string_view::npos) {
    path = path.substr(0, end);
  }
  return percentDecode(path);
}

}  // namespace

std::optional<std::string> firstLocalFile(std::string_view uriList) {
  while (!uriList.empty()) {
    const std::size_t end = uriList.find('\n');
    std::string_view line = uriList.substr(0, end);
    uriList = end == std::string_view::npos ? std::string_view{} : uriList.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // A line that is no local file is passed over; the first local one wins.
    if (auto path = localPathOf(line)) return path;
  }
  return std::nullopt;
}

}  // namespace orvel::host
