// Which file a drag's URI list names.
#include "platform/gtk_file_drop.h"

#include <gtest/gtest.h>

namespace orvel::host {
namespace {

// Each list is read in order: comment lines and URIs that are not file URIs are skipped, and the
// first file URI with an empty or localhost host gives its path with percent escapes decoded.
// Another host, a broken escape, an escape that yields a NUL, or an empty list give no path.
TEST(FileDrop, TakesTheFirstLocalFileOfTheList) {
  const struct {
    const char* list;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/u/box.vault.json\r\n", "/home/u/box.vault.json"},
      {"file:///home/u/my%20box%C3%A9.json", "/home/u/my box\xC3\xA9.json"},
      {"# a comment\r\nfile://localhost/a.txt\r\nfile:///b.txt\r\n", "/a.txt"},
      {"https://example.org/x.json\r\nfile:///second.json\r\n", "/second.json"},
      {"file://otherhost/share/x.json\r\n", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {"", std::nullopt},
  };
  // Streaming the list into the failure message shows which input went wrong.
  for (const auto& c : cases) EXPECT_EQ(firstLocalFile(c.list), c.path) << c.list;
}

}  // namespace
}  // namespace orvel::host
