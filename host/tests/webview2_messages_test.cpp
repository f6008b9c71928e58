// The Windows shell's decisions: which web messages are bridge requests or drops, where each goes,
// and what a drop hands to the page.
#include "platform/webview2_messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "fakes.h"

namespace orvel::host {
namespace {

// A web message as the window reads it: the request or the drop it holds, if any.
std::optional<BridgeRequest> requestIn(std::string_view source, std::string_view message) {
  // The combined parser yields either a BridgeRequest or a WebDrop, and anything else, including a
  // drop, becomes nullopt here, so a case can check requests alone. The request is moved out of
  // the local optional.
  std::optional<WebMessage> parsed = parseWebMessage(source, message);
  if (!parsed || !std::holds_alternative<BridgeRequest>(*parsed)) return std::nullopt;
  return std::get<BridgeRequest>(std::move(*parsed));
}

// Works like requestIn but keeps only drops, copying the WebDrop out of the parsed variant.
std::optional<WebDrop> dropIn(std::string_view source, std::string_view message) {
  std::optional<WebMessage> parsed = parseWebMessage(source, message);
  if (!parsed || !std::holds_alternative<WebDrop>(*parsed)) return std::nullopt;
  return std::get<WebDrop>(*parsed);
}

// Here call->request holds parsed JSON, and it is compared against a fresh parse of the same text,
// not against the raw string.
TEST(WebView2MessagesTest, TakesRequestsFromTheAppOriginWithAWholeId) {
  const std::string request = R"({"id":7,"cmd":"copy_to_clipboard","args":{"text":"x"}})";
  const auto call = requestIn("http://orvel.localhost/index.html", request);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 7);
  EXPECT_EQ(call->request, nlohmann::json::parse(request));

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
    EXPECT_FALSE(requestIn(d.source, d.message)) << d.source << " " << d.message;
  }
}

// The classifier takes JSON that is already parsed. Parsing with exceptions turned off turns "not
// json" into a discarded value instead of throwing, and that value must still stay on the window
// thread.
TEST(WebView2MessagesTest, OnlyCommandsThatMayWaitStartOffTheWindowThread) {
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
  for (const auto& c : cases) {
    const auto request = nlohmann::json::parse(c.request, nullptr, false);
    EXPECT_EQ(startsOffWindowThread(request), c.offThread) << c.request;
  }
}

// Holds posted tasks until run, to tell what started off the window's thread.
class HeldRunner final : public TaskRunner {
 public:
  // post only stores the task, so a case can see whether anything was handed off before it runs
  // the held tasks itself, in order.
  void post(std::function<void()> task) override { held.push_back(std::move(task)); }
  std::vector<std::function<void()>> held;
};

// Two commands are registered that record their name, answer at once through the responder and
// return no error. Each case counts JSON parses around one receiveWebMessage call: a message from
// the app origin is parsed exactly once even when it is then dispatched, and a foreign source is
// turned away before any parse.
TEST(WebView2MessagesTest, EachMessageIsParsedOnceThenDispatched) {
  CommandRegistry commands;
  std::vector<std::string> ran;
  for (const char* name : {"copy_to_clipboard", "set_unsaved_work"}) {
    // The name pointer is captured by value; it points at a string literal, which outlives the
    // registry.
    commands.add(name, [&ran, name](const nlohmann::json&, Responder respond) {
      ran.push_back(name);
      respond(CommandAnswer::success(name));
      return std::optional<std::string>();
    });
  }
  const struct {
    const char* source;
    const char* message;
    std::size_t parses;
    const char* outcome;  // "answer N", "drop", "worker", or "" for nothing
  } cases[] = {
      {"http://orvel.localhost/index.html", R"({"id":1,"cmd":"set_unsaved_work","args":{}})", 1,
       "answer 1"},
      {"http://orvel.localhost/index.html", R"({"id":2,"cmd":"copy_to_clipboard","args":{}})", 1,
       "worker"},
      {"http://orvel.localhost/index.html", R"({"id":3,"cmd":"no_such_command"})", 1, "answer 3"},
      {"http://orvel.localhost/index.html", R"({"drop":{"x":4,"y":5}})", 1, "drop"},
      {"http://orvel.localhost/index.html", R"({"cmd":"set_unsaved_work"})", 1, ""},
      {"http://orvel.localhost/index.html", "not json", 1, ""},
      // A foreign document's message is not even read.
      {"https://example.com/", R"({"id":4,"cmd":"set_unsaved_work"})", 0, ""},
  };
  for (const auto& c : cases) {
    // The runner, answers and drops are made fresh for each case so that nothing carries over.
    HeldRunner tasks;
    std::vector<std::pair<std::int64_t, CommandAnswer>> answers;
    std::vector<WebDrop> drops;
    const WebMessageRoutes routes{
        [&drops](const WebDrop& drop) { drops.push_back(drop); },
        [&answers](std::int64_t id, CommandAnswer answer) { answers.emplace_back(id, answer); }};
    const std::size_t before = bridgeJsonParses();
    receiveWebMessage(c.source, c.message, commands, tasks, routes);
    // This must be read before the held tasks run, because a posted command answers only when its
    // task runs.
    const bool onWorker = !tasks.held.empty();
    for (auto& task : tasks.held) task();
    EXPECT_EQ(bridgeJsonParses() - before, c.parses) << c.message;

    std::string outcome;
    // A drop gives "drop", and one answer gives "worker" when a task was posted or otherwise
    // "answer" and its id. For example, id 2 (copy_to_clipboard) is posted and reads "worker", and
    // id 3 (unknown) is answered at once as "answer 3". A message without an id produces neither,
    // so the outcome stays "".
    if (!drops.empty()) outcome = "drop";
    if (answers.size() == 1)
      outcome = onWorker ? "worker" : "answer " + std::to_string(answers[0].first);
    EXPECT_EQ(outcome, c.outcome) << c.message;
    // Each message reaches at most one route: one drop or one answer, never both, never two.
    EXPECT_LE(answers.size() + drops.size(), 1u) << c.message;
  }
  // Only the two well-formed known commands ran, in case order: set_unsaved_work directly for id
  // 1, then copy_to_clipboard inside the held task for id 2. The id-less request and the foreign
  // message ran nothing.
  EXPECT_EQ(ran, (std::vector<std::string>{"set_unsaved_work", "copy_to_clipboard"}));
}

// Drops are read through the same single parser. Only whole coordinates from the exact app origin
// become a WebDrop.
TEST(WebView2MessagesTest, TakesDropsFromTheAppOriginAtWholeCoordinates) {
  const auto drop = dropIn("http://orvel.localhost/index.html", R"({"drop":{"x":120,"y":-3}})");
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
    EXPECT_FALSE(dropIn(i.source, i.message)) << i.source << " " << i.message;
  }
  // A drop is not a request either, so requestIn gives nothing for it.
  EXPECT_FALSE(requestIn("http://orvel.localhost/", R"({"drop":{"x":1,"y":2}})"));
}

// The fake file system maps Windows paths to their contents. A non-UTF-8 byte is replaced rather
// than refused, a missing file fails with the system's text, and an absent path fails with the
// refusal about its name.
TEST(WebView2MessagesTest, ADroppedFileIsReadUnderThePickRules) {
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
    EXPECT_EQ(answer.ok ? answer.result["text"].get<std::string>() : answer.error, c.expected);
  }
}

}  // namespace
}  // namespace orvel::host
