// The Windows shell's decisions: which addresses are the app origin, where the window may go,
// and which web messages are bridge requests.
#include "web_message_bridge.h"

#include <gtest/gtest.h>

namespace orvel::host {
namespace {

TEST(WebMessageBridgeTest, OnlyTheAppOriginIsServedAndNavigable) {
  const struct {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"http://orvel.localhost/index.html", "/index.html"},
      {"http://orvel.localhost/", "/"},
      {"http://orvel.localhost", "/"},
      {"http://orvel.localhost/chat.js?v=2#top", "/chat.js"},
      {"http://orvel.localhost.example.com/index.html", std::nullopt},
      {"http://orvel.localhost:8080/index.html", std::nullopt},
      {"https://orvel.localhost/index.html", std::nullopt},
      {"http://evil.localhost/index.html", std::nullopt},
      {"file:///C:/Users/a/vault.json", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appOriginPath(c.uri), c.path) << c.uri;
    EXPECT_EQ(mayNavigateTo(c.uri), c.path.has_value()) << c.uri;
  }
}

TEST(WebMessageBridgeTest, TakesRequestsFromTheAppOriginWithAWholeId) {
  const std::string request = R"({"id":7,"cmd":"copy_to_clipboard","args":{"text":"x"}})";
  const auto call = parseWebMessage("http://orvel.localhost/index.html", request);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->request, request);

  const struct {
    const char* source;
    const char* message;
  } dropped[] = {
      {"https://example.com/", request.c_str()},
      {"http://orvel.localhost.example.com/", request.c_str()},
      {"http://orvel.localhost/", R"({"cmd":"copy_to_clipboard"})"},
      {"http://orvel.localhost/", R"({"id":"7","cmd":"copy_to_clipboard"})"},
      {"http://orvel.localhost/", R"({"id":1.5,"cmd":"copy_to_clipboard"})"},
      {"http://orvel.localhost/", R"({"id":0,"cmd":"copy_to_clipboard"})"},
      {"http://orvel.localhost/", R"([1,2])"},
      {"http://orvel.localhost/", "not json"},
  };
  for (const auto& d : dropped) {
    EXPECT_FALSE(parseWebMessage(d.source, d.message)) << d.source << " " << d.message;
  }
}

TEST(WebMessageBridgeTest, AnswersCarryTheIdAndEitherTheValueOrTheErrorText) {
  EXPECT_EQ(webMessageAnswer(3, CommandAnswer::success({{"saved", false}, {"path", nullptr}})),
            R"({"id":3,"ok":true,"value":{"saved":false,"path":null}})");
  EXPECT_EQ(webMessageAnswer(4, CommandAnswer::success(nullptr)),
            R"({"id":4,"ok":true,"value":null})");
  EXPECT_EQ(webMessageAnswer(5, CommandAnswer::failure("read failed: Access is denied.")),
            R"({"id":5,"ok":false,"error":"read failed: Access is denied."})");
  // A name that is not UTF-8 still makes a valid answer.
  EXPECT_EQ(webMessageAnswer(6, CommandAnswer::success({{"filename", "a\xff.txt"}})),
            "{\"id\":6,\"ok\":true,\"value\":{\"filename\":\"a\xEF\xBF\xBD.txt\"}}");
}

}  // namespace
}  // namespace orvel::host
