// The strict UTF-8 check that decides whether a picked file reaches the page, and the repair of
// paths shown to it.
#include "utf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace orvel::host {
namespace {

TEST(Utf8, AcceptsWellFormedTextAndNamesTheFirstBadByte) {
  const struct {
    const char* label;
    std::string bytes;
    std::optional<std::string> problem;
  } cases[] = {
      {"ascii", "plain", std::nullopt},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x92", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBFx", std::nullopt},
      {"highest code point", "\xF4\x8F\xBF\xBF", std::nullopt},
      {"lone continuation", "ab\x80", "invalid byte sequence at byte 2"},
      {"overlong slash", "\xC0\xAF", "invalid byte sequence at byte 0"},
      {"overlong three bytes", "a\xE0\x80\xAF", "invalid byte sequence at byte 1"},
      {"surrogate", "\xED\xA0\x80", "invalid byte sequence at byte 0"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "invalid byte sequence at byte 0"},
      {"never a lead byte", "xy\xF5\x80\x80\x80", "invalid byte sequence at byte 2"},
      {"bad second byte", "\xE2\x28\xA1", "invalid byte sequence at byte 0"},
      {"cut short at the end", "euro \xE2\x82", "incomplete sequence at byte 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Problem(c.bytes), c.problem) << c.label;
}

// The engine's repair table: host and engine must repair the same bytes alike.
TEST(Utf8, LossyConversionFollowsTheSharedRepairTable) {
  std::ifstream in(std::string(ORVEL_TESTDATA) + "/engine_cases.json");
  const auto table = nlohmann::json::parse(in)["utf8Repair"];
  ASSERT_FALSE(table.empty());
  const auto fromHex = [](const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  };
  for (const auto& c : table) {
    EXPECT_EQ(toUtf8Lossy(fromHex(c["hex"])), fromHex(c["repairedHex"])) << c["name"];
  }
}

}  // namespace
}  // namespace orvel::host
