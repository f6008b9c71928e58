// The bridge as both web views carry it: one script with a different way of sending, one request
// and one answer shape.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app_origin.h"
#include "bridge_message.h"
#include "bridge_script.h"

namespace orvel::host {
namespace {

// Splits on newlines. A final newline adds no empty last line, because getline fails at end of
// input: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Joins lines [from, to) of `lines`.
std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  // Every line gets its newline back, so joining all of linesOf(text) rebuilds text with a
  // trailing newline.
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += lines[i] + "\n";
  return out;
}

// The test strips each script's origin, then measures the longest common run of leading and
// trailing lines. The differing middle must be a short transport part that names only its own
// sending API.
TEST(BridgeTest, BothWebViewsGetTheOneScriptDifferingOnlyInHowItSends) {
  struct Platform {
    BridgeTransport transport;
    const AppOrigin& origin;
    const char* sends;      // what only this transport's part names
    const char* neverSays;  // what belongs to the other's
  };
  const Platform webkit{BridgeTransport::WebKitMessageHandler, WEBKIT_APP_ORIGIN,
                        "window.webkit.messageHandlers", "chrome.webview"};
  const Platform webview2{BridgeTransport::WebView2WebMessage, WEBVIEW2_APP_ORIGIN,
                          "window.chrome.webview", "messageHandlers"};
  std::vector<std::string> lines[2];
  int i = 0;
  for (const Platform* p : {&webkit, &webview2}) {
    std::string script = bridgeScript(p->transport);
    // Any '@' left in the script counts as an unfilled template marker.
    EXPECT_EQ(script.find('@'), std::string::npos) << "a marker was left unfilled";
    EXPECT_EQ(script.find(p->neverSays), std::string::npos);
    // Its origin, as the page's location spells it, and nothing else decides where it installs.
    const std::string origin = "!== \"" + p->origin.origin() + "\")";
    const std::size_t at = script.find(origin);
    ASSERT_NE(at, std::string::npos) << p->origin.origin();
    script.replace(at, origin.size(), "!== ORIGIN)");
    lines[i++] = linesOf(script);
  }
  // Apart from the origin, the two share everything but one run of lines: the transport.
  std::size_t head = 0;
  // head counts the leading lines the two scripts share.
  while (head < lines[0].size() && head < lines[1].size() && lines[0][head] == lines[1][head]) {
    ++head;
  }
  std::size_t tail = 0;
  // The tail is bounded by size minus head, so the shared tail never overlaps the shared head. Two
  // identical 10-line scripts give head 10 and tail 0, leaving an empty middle.
  while (tail < lines[0].size() - head && tail < lines[1].size() - head &&
         lines[0][lines[0].size() - 1 - tail] == lines[1][lines[1].size() - 1 - tail]) {
    ++tail;
  }
  // The shared lines are taken from the WebKit copy only, since by construction they are equal in
  // both.
  const std::string shared =
      joined(lines[0], 0, head) + joined(lines[0], lines[0].size() - tail, lines[0].size());
  EXPECT_NE(shared.find("Object.defineProperty(window, \"" + std::string(BRIDGE_GLOBAL) + "\""),
            std::string::npos);
  EXPECT_NE(shared.find("stringify({ id, cmd, args"), std::string::npos);
  EXPECT_NE(shared.find("reply.ok === true"), std::string::npos);
  const std::string webkitPart = joined(lines[0], head, lines[0].size() - tail);
  const std::string webview2Part = joined(lines[1], head, lines[1].size() - tail);
  EXPECT_NE(webkitPart.find(webkit.sends), std::string::npos) << webkitPart;
  EXPECT_NE(webkitPart.find("handlers[\"" + std::string(BRIDGE_HANDLER) + "\"]"),
            std::string::npos);
  EXPECT_NE(webview2Part.find(webview2.sends), std::string::npos) << webview2Part;
  // Each transport's own run may be at most 12 lines, which keeps nearly all of the bridge in the
  // common part.
  EXPECT_LE(lines[0].size() - tail - head, 12u) << webkitPart;
  EXPECT_LE(lines[1].size() - tail - head, 12u) << webview2Part;
}

TEST(BridgeTest, TakesRequestsWithAWholePositiveId) {
  // A taken request carries the whole message text as its request, not just its args.
  const auto parsed = parseBridgeJson(R"({"id":7,"cmd":"copy_to_clipboard","args":{"text":"x"}})");
  ASSERT_TRUE(parsed);
  const auto request = bridgeRequestOf(*parsed);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, 7);
  EXPECT_EQ(request->request, *parsed);

  // Every entry is valid JSON but not a request: no id, a string id, a fractional id, zero, a
  // negative id, an array, and null.
  for (const char* text :
       {R"({"cmd":"copy_to_clipboard"})", R"({"id":"7","cmd":"x"})", R"({"id":1.5,"cmd":"x"})",
        R"({"id":0,"cmd":"x"})", R"({"id":-2,"cmd":"x"})", R"([1,2])", "null"}) {
    const auto message = parseBridgeJson(text);
    ASSERT_TRUE(message) << text;
    EXPECT_FALSE(bridgeRequestOf(*message)) << text;
  }
  // Text that is not JSON fails at parsing, before any request check.
  EXPECT_FALSE(parseBridgeJson("not json"));
}

TEST(BridgeTest, AnswersCarryTheIdAndEitherTheValueOrTheErrorText) {
  // The value is nested as given; a null member stays null.
  EXPECT_EQ(bridgeAnswer(3, CommandAnswer::success({{"saved", false}, {"path", nullptr}})),
            R"({"id":3,"ok":true,"value":{"saved":false,"path":null}})");
  EXPECT_EQ(bridgeAnswer(4, CommandAnswer::success(nullptr)), R"({"id":4,"ok":true,"value":null})");
  EXPECT_EQ(bridgeAnswer(5, CommandAnswer::failure("read failed: Access is denied.")),
            R"({"id":5,"ok":false,"error":"read failed: Access is denied."})");
  // A name that is not UTF-8 still makes a valid answer.
  EXPECT_EQ(bridgeAnswer(6, CommandAnswer::success({{"filename", "a\xff.txt"}})),
            "{\"id\":6,\"ok\":true,\"value\":{\"filename\":\"a\xEF\xBF\xBD.txt\"}}");
}

}  // namespace
}  // namespace orvel::host
