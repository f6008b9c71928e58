// The Windows shell's decisions: which addresses are the app origin, where the window may go,
// which web messages are bridge requests or drops, and what a drop hands to the page.
#include "web_message_bridge.h"

#include <gtest/gtest.h>

#include "fakes.h"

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
  // Serving and navigation are tied: any URI that appOriginPath refuses must also be refused as a
  // navigation target, and any it accepts must be allowed.
  for (const auto& c : cases) {
    EXPECT_EQ(appOriginPath(c.uri), c.path) << c.uri;
    EXPECT_EQ(mayNavigateTo(c.uri), c.path.has_value()) << c.uri;
  }
}

// A request is taken only from the app origin and only with a whole-number id. The call keeps the
// message text unchanged in request. The dropped cases show a missing id, a string "7", a fraction
// 1.5, zero, a non-object and unparsable text all refused, as well as a look-alike host.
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

// Decides from the raw request text whether the command runs off the window thread. Saving and the
// clipboard do, but set_unsaved_work and pick_vault_file stay on it. So do unknown names, a
// non-string cmd, a non-object and text that does not parse.
TEST(WebMessageBridgeTest, OnlyCommandsThatMayWaitStartOffTheWindowThread) {
  const struct {
    const char* request;
    bool offThread;
  } cases[] = {
      {R"({"cmd":"save_vault_file","args":{"filename":"v.json","text":"{}"}})", true},
      {R"({"cmd":"copy_to_clipboard","args":{"text":"x"}})", true},
      // The close guard's state stays on the window's thread and in the page's order.
      {R"({"cmd":"set_unsaved_work","args":{"vault":"unsaved","message":false,"busy":false}})",
       false},
      {R"({"cmd":"pick_vault_file","args":null})", false},
      // What the registry refuses is refused where it is, at once.
      {R"({"cmd":"no_such_command"})", false},
      {R"({"cmd":["save_vault_file"]})", false},
      {R"(["save_vault_file"])", false},
      {"not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(startsOffWindowThread(c.request), c.offThread) << c.request;
}

// The answer text puts id first, then ok, then either value or error. A null value is still
// written as "value":null and is not left out.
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

// A drop needs both x and y as whole numbers. A negative y such as -3 is kept, but 4294967296, one
// past the largest 32-bit unsigned value, is refused, as are a missing y, a fraction, a string and
// an array.
TEST(WebMessageBridgeTest, TakesDropsFromTheAppOriginAtWholeCoordinates) {
  const auto drop =
      parseDropMessage("http://orvel.localhost/index.html", R"({"drop":{"x":120,"y":-3}})");
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->x, 120);
  EXPECT_EQ(drop->y, -3);

  const struct {
    const char* source;
    const char* message;
  } ignored[] = {
      {"https://example.com/", R"({"drop":{"x":1,"y":2}})"},
      {"http://orvel.localhost:8080/", R"({"drop":{"x":1,"y":2}})"},
      {"http://orvel.localhost/", R"({"drop":{"x":1}})"},
      {"http://orvel.localhost/", R"({"drop":{"x":1.5,"y":2}})"},
      {"http://orvel.localhost/", R"({"drop":{"x":"1","y":2}})"},
      {"http://orvel.localhost/", R"({"drop":{"x":4294967296,"y":2}})"},
      {"http://orvel.localhost/", R"({"drop":[1,2]})"},
      // A bridge request is no drop, and a drop no bridge request.
      {"http://orvel.localhost/", R"({"id":1,"cmd":"pick_vault_file"})"},
      {"http://orvel.localhost/", "not json"},
  };
  for (const auto& i : ignored) {
    EXPECT_FALSE(parseDropMessage(i.source, i.message)) << i.source << " " << i.message;
  }
  // The two parsers never overlap: a well-formed drop from the app origin is still not a bridge
  // request.
  EXPECT_FALSE(parseWebMessage("http://orvel.localhost/", R"({"drop":{"x":1,"y":2}})"));
}

// The fake file system maps Windows paths to their contents. The 0xFF in "caf\xFF" is read back as
// U+FFFD, a missing file is refused with the system's text, and an absent path gets the refusal
// about a name that is not valid Unicode.
TEST(WebMessageBridgeTest, ADroppedFileIsReadUnderThePickRules) {
  testing::FakeFileSystem files;
  files.files["C:\\v\\box.vault.json"] = "{\"v\":2}";
  files.files["C:\\v\\latin1.txt"] = "caf\xFF";
  const struct {
    std::optional<std::string> path;
    bool ok;
    std::string expected;  // the text read, or the refusal
  } cases[] = {
      {"C:\\v\\box.vault.json", true, "{\"v\":2}"},
      {"C:\\v\\latin1.txt", true, "caf\uFFFD"},
      {"C:\\v\\gone.json", false, "read failed: No such file or directory"},
      {std::nullopt, false, "read failed: the file's name is not valid Unicode"},
  };
  for (const auto& c : cases) {
    const CommandAnswer answer = loadDroppedFile(files, c.path);
    EXPECT_EQ(answer.ok, c.ok) << c.expected;
    // On success the text under result["text"] is compared, and on failure the error string, so
    // one expected column serves both outcomes.
    EXPECT_EQ(answer.ok ? answer.result["text"].get<std::string>() : answer.error, c.expected);
  }
}

}  // namespace
}  // namespace orvel::host
