// The JSON reader and the canonical and pretty writers, against the shared case table.
#include "orvel/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "orvel/error.h"
#include "test_support.h"

namespace orvel {
namespace {

using test::cases;

TEST(CanonicalJson, MatchesTable) {
  for (const auto& c : cases()["canonical"]) {
    // The row's name goes into any failure report, so a mismatch names its case.
    SCOPED_TRACE(c["name"].get<std::string>());
    EXPECT_EQ(canonicalJSON(parseJson(c["json"].get<std::string>())), c["canonical"].get<std::string>());
  }
}

TEST(CanonicalJson, ShortestExample) {
  // Keys are sorted at every level while array order is kept: "a" moves before "b" and "c" before
  // "d", but [1,"y"] stays as written.
  const std::string text = canonicalJSON(parseJson(R"({"b":1,"a":{"d":"x","c":[1,"y"]}})"));
  EXPECT_EQ(text, R"({"a":{"c":[1,"y"],"d":"x"},"b":1})");
  // Counting the expected text character by character gives 33, so no whitespace is added
  // anywhere.
  EXPECT_EQ(text.size(), 33u);
}

TEST(CanonicalJson, NonFiniteAndNegativeZeroBuiltInMemory) {
  // Infinity, -0.0 and NaN cannot come from parsing text, so the array is built in memory. The two
  // non-finite values print as null and -0.0 prints as 0.
  Json v = Json::array({std::numeric_limits<double>::infinity(), -0.0, std::nan("")});
  EXPECT_EQ(canonicalJSON(v), "[null,0,null]");
}

TEST(JsonReader, RefusesWhatJsonParseRefuses) {
  // Only the exception type is checked here. The code and message are compared elsewhere.
  for (const auto& text : cases()["jsonErrors"]) {
    SCOPED_TRACE(text.get<std::string>());
    EXPECT_THROW(parseJson(text.get<std::string>()), VaultError);
  }
}

TEST(JsonReader, ErrorsNameWhatWentWrong) {
  // The lambda returns the thrown message, or "(no error)" when the parse succeeds, so a missing
  // throw shows up as a mismatch.
  const auto messageOf = [](std::string_view text) {
    try {
      parseJson(text);
    } catch (const VaultError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(messageOf("{"), "Unexpected end of JSON input");
  // Positions start at zero: in "[1,]" the ']' sits at index 3.
  EXPECT_EQ(messageOf("[1,]"), "Unexpected token ] in JSON at position 3");
  // Empty input counts as ending early and gets the same message as an unclosed brace.
  EXPECT_EQ(messageOf(""), "Unexpected end of JSON input");
}

// Checking alone walks the reader's paths without keeping values: the same verdict, code and
// message for every text, the limits and ill-formed UTF-8 included.
TEST(JsonReader, CheckingAloneGivesTheReadersVerdict) {
  // These cover an early end, a trailing comma, ill-formed UTF-8 in a closed and an unclosed
  // string, a lone surrogate escape beside an overflowing number, depths 512 and 513, and a
  // duplicate key.
  std::vector<std::string> texts = {"{",
                                    "[1,]",
                                    "",
                                    "{\"a\":1,}",
                                    "\"a\xff\"",
                                    "\"a\xff",
                                    "[\"\\ud800\",1e400]",
                                    std::string(512, '[') + std::string(512, ']'),
                                    std::string(513, '[') + std::string(513, ']'),
                                    R"({"a":1,"a":[true]})"};
  // The loop adds 65535 more zeros, so the array holds 65536 zeros, as zeros(65536) below does,
  // and the reader refuses it as too-large.
  std::string zeros = "[0";
  for (int i = 1; i < 65536; ++i) zeros += ",0";
  texts.push_back(zeros + "]");
  // Rows from both tables are added, so texts that fail and texts that read are both compared.
  for (const auto& text : cases()["jsonErrors"]) texts.push_back(text.get<std::string>());
  for (const auto& c : cases()["canonical"]) texts.push_back(c["json"].get<std::string>());
  for (const std::string& text : texts) {
    // Only the first 40 characters name the case, which keeps the 131073-character array out of
    // the output.
    SCOPED_TRACE(text.substr(0, 40));
    // failureOf gives "(no error)" for both fields when nothing is thrown, so two successes also
    // compare equal.
    const auto read = test::failureOf([&] { parseJson(text); });
    const auto checked = test::failureOf([&] { checkJson(text); });
    EXPECT_EQ(checked.code, read.code);
    EXPECT_EQ(checked.message, read.message);
  }
}

TEST(JsonReader, ManyTinyValuesAreRefusedBeforeTheTreeGrows) {
  // zeros(n) builds n values inside one array, so the reader counts n + 1 values in all.
  auto zeros = [](std::size_t n) {
    std::string text = "[0";
    for (std::size_t i = 1; i < n; ++i) text += ",0";
    return text + "]";
  };
  EXPECT_NO_THROW(parseJson(zeros(65535)));  // with the array itself, exactly the budget
  // One more zero goes one over the budget, and the refusal carries the code too-large.
  EXPECT_EQ(test::failureOf([&] { parseJson(zeros(65536)); }).code, "too-large");
}

TEST(JsonReader, DeepNestingIsRefusedNotACrash) {
  // 100000 unclosed brackets must end in a VaultError rather than bring the process down.
  EXPECT_THROW(parseJson(std::string(100000, '[')), VaultError);
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 512 levels is accepted, and 513 is refused with the depth message.
  EXPECT_NO_THROW(parseJson(nested(512)));
  EXPECT_EQ(test::failureOf([&] { parseJson(nested(513)); }).message, "JSON nested too deeply");
  // The object counts as a level: one object holding 511 nested arrays reaches 512 and still
  // reads.
  EXPECT_NO_THROW(parseJson("{\"a\":" + nested(511) + "}"));
}

// Many members, every one named twice: each lookup goes through the index, and a lookup that
// found the wrong member, or none, would show in the order, the values or the sorted form.
TEST(JsonReader, ManyMembersKeepJsonParseRules) {
  constexpr int N = 30000;
  std::string text = "{";
  // The first pass names every member with value 1, which fixes the order m0 to m29999.
  for (int i = 0; i < N; ++i) text += "\"m" + std::to_string(i) + "\":1,";
  // The second pass names each member again, in reverse, with its own index as the value. The
  // later value must replace the earlier one while the member keeps its first position.
  for (int i = N - 1; i >= 0; --i) text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // This turns the trailing comma into the closing brace.
  text.back() = '}';
  const Json value = parseJson(text);
  // 60000 names must give only 30000 members.
  ASSERT_EQ(value.size(), static_cast<std::size_t>(N));
  int i = 0;
  for (const auto& item : value.items()) {
    ASSERT_EQ(item.key(), "m" + std::to_string(i)) << "the first of two names keeps its place";
    ASSERT_EQ(item.value().get<int>(), i) << "the last value wins";
    ++i;
  }
  // std::map orders keys by bytes, so "m10" comes before "m2", and the canonical writer must
  // produce that same order.
  std::map<std::string, int> sorted;
  for (int k = 0; k < N; ++k) sorted["m" + std::to_string(k)] = k;
  std::string canonical = "{";
  for (const auto& [name, v] : sorted) canonical += "\"" + name + "\":" + std::to_string(v) + ",";
  canonical.back() = '}';
  EXPECT_EQ(canonicalJSON(value), canonical);
}

TEST(JsonReader, DuplicateKeepsThePlaceOfTheFirst) {
  // "a" takes the value 3 but stays first. The pretty writer indents by two spaces and writes ": "
  // after each key.
  EXPECT_EQ(prettyJSON(parseJson(R"({"a":1,"b":2,"a":3})")), "{\n  \"a\": 3,\n  \"b\": 2\n}");
}

TEST(JsonReader, IllFormedUtf8ReadsAsReplacementCharacters) {
  // The byte 0xFF becomes U+FFFD, written as the three bytes EF BF BD.
  EXPECT_EQ(parseJson("\"a\xff\"").get<std::string>(), "a\xEF\xBF\xBD");
}

TEST(PrettyJson, KnownAnswerVaultLayout) {
  const std::string pretty = prettyJSON(test::katVault("v2"));
  // The line count is the newline count plus one, since the text ends with '}' and has no final
  // newline.
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n') + 1, 22);
  EXPECT_EQ(pretty.front(), '{');
  EXPECT_EQ(pretty.back(), '}');
  // The kdf members sit one level deep, at four spaces, in the order algorithm, opslimit,
  // memlimit, salt.
  EXPECT_NE(pretty.find("\"kdf\": {\n    \"algorithm\": \"argon2id\",\n    \"opslimit\": 1,\n"
                        "    \"memlimit\": 33554432,\n    \"salt\": "),
            std::string::npos);
  const std::string v1 = prettyJSON(test::katVault("v1"));
  EXPECT_EQ(std::count(v1.begin(), v1.end(), '\n') + 1, 17);
}

TEST(PrettyJson, EmptyContainersAndNesting) {
  // Empty containers stay on one line as [] and {}. Non-empty ones open a new line and indent two
  // spaces per level.
  EXPECT_EQ(prettyJSON(parseJson(R"({"a":[],"b":{},"c":[1,{"d":null}]})")),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n    }\n  ]\n}");
  // A bare scalar prints as itself, with no newline.
  EXPECT_EQ(prettyJSON(parseJson("7")), "7");
}

TEST(RenderValue, AsMessagesEmbedThem) {
  const struct {
    const char* json;
    const char* rendered;
  } table[] = {
      {"null", "null"},         {"true", "true"},           {"false", "false"},
      {"\"text\"", "text"},     {"2", "2"},                 {"1e400", "Infinity"},
      {"-1e400", "-Infinity"},  {"[]", ""},                 {"[1,null,\"x\",[2,3]]", "1,,x,2,3"},
      {"{}", "[object Object]"}, {"0.5", "0.5"},
      {"\"a\\ud800b\\udc00\"", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},  // shown as U+FFFD
  };
  // Strings lose their quotes, arrays are joined with commas and flattened with null left empty,
  // every object shows as [object Object], and overflowing numbers show as Infinity.
  for (const auto& row : table) {
    SCOPED_TRACE(row.json);
    const Json v = parseJson(row.json);
    EXPECT_EQ(renderValue(&v), row.rendered);
  }
  // A null pointer, meaning an absent value, renders as undefined.
  EXPECT_EQ(renderValue(nullptr), "undefined");
}

TEST(FormatNumber, EcmaScriptForms) {
  // Negative zero prints as 0.
  EXPECT_EQ(formatNumber(-0.0), "0");
  // From 1e21 up, numbers take the exponent form with an explicit '+', while the value just under
  // it prints in full.
  EXPECT_EQ(formatNumber(1e21), "1e+21");
  EXPECT_EQ(formatNumber(999999999999999900000.0), "999999999999999900000");
  // Values below 1e-6 take the exponent form, with no padding in the exponent.
  EXPECT_EQ(formatNumber(1.5e-7), "1.5e-7");
  EXPECT_EQ(formatNumber(-2.5e-8), "-2.5e-8");
  EXPECT_EQ(formatNumber(std::nan("")), "NaN");
  // The mantissa is normalised: 123e-20 becomes 1.23e-18.
  EXPECT_EQ(formatNumber(123e-20), "1.23e-18");
  // The output is the shortest digit string that reads back as the same double, here 17
  // significant digits.
  EXPECT_EQ(formatNumber(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
}  // namespace orvel
