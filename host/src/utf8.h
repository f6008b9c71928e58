// UTF-8 checks for text that crosses the bridge: file contents, file names and paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::host {

// Empty when `bytes` is valid UTF-8 (a leading byte-order mark included); otherwise the reason,
// naming the byte offset of the first bad sequence.
std::optional<std::string> utf8Problem(std::string_view bytes);

// `bytes` with each maximal ill-formed subpart replaced by one U+FFFD, as the page decodes them.
std::string toUtf8Lossy(std::string_view bytes);

}  // namespace orvel::host
