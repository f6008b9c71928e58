// Closing the window asks only while it would lose the user's work, names what, and the page sets
// that state through the bridge.
#include "close_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "command_registry.h"
#include "fakes.h"

namespace orvel::host {
namespace {

using nlohmann::json;
using testing::Answers;

// Records every question and keeps its reply for later, so a test can look at what was asked and
// answer afterwards.
class FakeQuestions final : public Questions {
 public:
  // Nothing is answered during ask, so the guard must cope with a reply that arrives later.
  void ask(const Question& question, std::function<void(bool)> answer) override {
    asked.push_back(question);
    pending.push_back(std::move(answer));
  }
  // Replies to the oldest pending question first. pending.at(0) throws when nothing is waiting.
  void answer(bool accepted) {
    auto reply = std::move(pending.at(0));
    pending.erase(pending.begin());
    reply(accepted);
  }
  std::vector<Question> asked;
  std::vector<std::function<void(bool)>> pending;
};

using Vault = UnsavedWork::Vault;

// A guard wired to the fake. Its copy check reads copyOutlives through the lambda at each close,
// so a value set after construction, as in the table test, still takes effect.
struct Window {
  FakeQuestions questions;
  bool copyOutlives = true;
  CloseGuard guard{questions, [this] { return copyOutlives; }};
  int closed = 0;
  // A close request as the window sees it: true when it closes at once.
  bool requestClose() {
    return guard.allowClose([this] { ++closed; });
  }
};

// The expected texts: when several things would be lost, their details join with one space in the
// order vault, message, busy.
constexpr const char* VAULT_TITLE = "Close without saving the locked vault?";
constexpr const char* VAULT_UNSAVED =
    "The vault exists only in this window. Without a saved file, a recovery sheet or a copy, the "
    "message locked in it is lost.";
constexpr const char* COPY_ENDS =
    "The vault was only copied, and no clipboard manager is running to keep the copy: it ends "
    "with Orvel. Without a saved file or a recovery sheet, the message locked in it is lost.";
constexpr const char* MESSAGE_TYPED = "The message you typed is not locked yet and is lost.";
constexpr const char* BUSY_RUNNING = "A lock or an open is still running and is stopped.";

// Each row gives the page's report, whether a clipboard manager keeps copies, and the question
// expected. A null title means the window closes at once without asking.
TEST(CloseGuard, AsksExactlyWhenSomethingWouldBeLostAndNamesIt) {
  // The page's last report, whether a clipboard manager keeps copies, and the question, if any.
  const struct {
    const char* name;
    UnsavedWork work;
    bool copyOutlives;
    const char* title;  // nullptr: closes at once
    std::string detail;
  } cases[] = {
      {"nothing", {}, false, nullptr, ""},
      {"a saved vault", {Vault::None, false, false}, false, nullptr, ""},
      {"an unsaved vault", {Vault::Unsaved, false, false}, true, VAULT_TITLE, VAULT_UNSAVED},
      {"a copy a manager keeps", {Vault::Copied, false, false}, true, nullptr, ""},
      {"a copy that ends with Orvel", {Vault::Copied, false, false}, false, VAULT_TITLE, COPY_ENDS},
      {"a typed message",
       {Vault::None, true, false},
       true,
       "Close without locking the message?",
       MESSAGE_TYPED},
      {"a running open",
       {Vault::None, false, true},
       true,
       "Close while a lock or an open is running?",
       BUSY_RUNNING},
      {"a running lock of a typed message",
       {Vault::None, true, true},
       true,
       "Close without locking the message?",
       std::string(MESSAGE_TYPED) + " " + BUSY_RUNNING},
      {"all of it",
       {Vault::Copied, true, true},
       false,
       VAULT_TITLE,
       std::string(COPY_ENDS) + " " + MESSAGE_TYPED + " " + BUSY_RUNNING},
  };
  for (const auto& c : cases) {
    Window window;
    window.copyOutlives = c.copyOutlives;
    window.guard.setUnsavedWork(c.work);
    // Closing at once is told by the return value. The callback stays uncalled in every row, so
    // the test never counts a close twice.
    EXPECT_EQ(window.requestClose(), c.title == nullptr) << c.name;
    EXPECT_EQ(window.closed, 0) << c.name;
    // Exactly one question when something would be lost, none otherwise. The assertion guards the
    // asked[0] read below.
    ASSERT_EQ(window.questions.asked.size(), c.title ? 1u : 0u) << c.name;
    if (!c.title) continue;
    const Question& asked = window.questions.asked[0];
    EXPECT_EQ(asked.text, c.title) << c.name;
    EXPECT_EQ(asked.detail, c.detail) << c.name;
    EXPECT_EQ(asked.accept, "Close") << c.name;
    EXPECT_EQ(asked.cancel, "Cancel") << c.name;
  }
}

// A guard built without a copy check treats a copied vault as kept and closes at once.
TEST(CloseGuard, WithoutAWordOnCopiesACopyCountsAsKept) {
  FakeQuestions questions;
  CloseGuard guard(questions);
  guard.setUnsavedWork({Vault::Copied, false, false});
  EXPECT_TRUE(guard.allowClose([] {}));
}

// The answer of a pending question decides; the close request itself returned false.
TEST(CloseGuard, TheQuestionsAnswerDecides) {
  Window window;
  window.guard.setUnsavedWork({Vault::Unsaved, false, false});
  ASSERT_FALSE(window.requestClose());

  // Cancel keeps the window and the vault: the next close asks again.
  window.questions.answer(false);
  EXPECT_EQ(window.closed, 0);
  EXPECT_EQ(window.guard.unsavedWork().vault, Vault::Unsaved);
  ASSERT_FALSE(window.requestClose());
  ASSERT_EQ(window.questions.asked.size(), 2u);

  window.questions.answer(true);
  EXPECT_EQ(window.closed, 1);
}

// While a question is pending, further close requests return false without asking again. The
// single accept then closes exactly once.
TEST(CloseGuard, AsksOnceHoweverManyClosesArriveMeanwhile) {
  Window window;
  window.guard.setUnsavedWork({Vault::None, true, false});
  EXPECT_FALSE(window.requestClose());
  EXPECT_FALSE(window.requestClose());
  EXPECT_FALSE(window.requestClose());
  EXPECT_EQ(window.questions.asked.size(), 1u);
  window.questions.answer(true);
  EXPECT_EQ(window.closed, 1);
}

// The page reports its state with set_unsaved_work; the registered command writes it into the
// guard.
TEST(CloseGuard, ThePageSetsTheStateThroughTheBridge) {
  FakeQuestions questions;
  CloseGuard guard(questions);
  CommandRegistry registry;
  registerCloseGuardCommand(registry, guard);
  // Each call builds a fresh request and expects exactly one answer from the responder.
  const auto send = [&](const json& args) {
    Answers answers;
    registry.dispatch(json{{"cmd", "set_unsaved_work"}, {"args", args}}.dump(),
                      answers.responder());
    return answers.only();
  };
  // Reads the guard's whole state as a tuple, so one comparison checks all three fields.
  const auto state = [&] {
    const UnsavedWork w = guard.unsavedWork();
    return std::tuple(w.vault, w.message, w.busy);
  };

  // A valid report succeeds with a null result and replaces the state.
  const CommandAnswer marked = send({{"vault", "unsaved"}, {"message", true}, {"busy", false}});
  EXPECT_TRUE(marked.ok);
  EXPECT_TRUE(marked.result.is_null());
  EXPECT_EQ(state(), std::tuple(Vault::Unsaved, true, false));

  // A malformed request is refused and changes nothing.
  const struct {
    json args;
    const char* refusal;
  } refused[] = {
      {json::object(), "command set_unsaved_work is missing argument vault"},
      {{{"vault", "none"}, {"busy", false}},
       "command set_unsaved_work is missing argument message"},
      {{{"vault", "none"}, {"message", false}},
       "command set_unsaved_work is missing argument busy"},
      {{{"vault", "saved"}, {"message", false}, {"busy", false}},
       "command set_unsaved_work: argument vault must be none, unsaved or copied"},
      {{{"vault", true}, {"message", false}, {"busy", false}},
       "command set_unsaved_work: argument vault must be none, unsaved or copied"},
      {{{"vault", "none"}, {"message", "false"}, {"busy", false}},
       "command set_unsaved_work: argument message must be true or false"},
      {{{"vault", "none"}, {"message", false}, {"busy", 0}},
       "command set_unsaved_work: argument busy must be true or false"},
  };
  // After each refusal the state is still the one set before, so a bad request never half-applies.
  for (const auto& c : refused) {
    const CommandAnswer answer = send(c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_EQ(answer.error, c.refusal);
    EXPECT_EQ(state(), std::tuple(Vault::Unsaved, true, false)) << c.args.dump();
  }

  // Every valid report replaces all three fields, back to none, false, false at the end.
  EXPECT_TRUE(send({{"vault", "copied"}, {"message", false}, {"busy", true}}).ok);
  EXPECT_EQ(state(), std::tuple(Vault::Copied, false, true));
  EXPECT_TRUE(send({{"vault", "none"}, {"message", false}, {"busy", false}}).ok);
  EXPECT_EQ(state(), std::tuple(Vault::None, false, false));
}

}  // namespace
}  // namespace orvel::host
