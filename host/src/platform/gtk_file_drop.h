// Files dropped onto the window: the drag carries a URI list, the host reads the file itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::host {

// The local path of the first file:// entry of a text/uri-list, percent-decoded; entries on
// other hosts or schemes are skipped.
std::optional<std::string> firstLocalFile(std::string_view uriList);

}  // namespace orvel::host
