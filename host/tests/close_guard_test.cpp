// Closing the window asks only while a locked vault is unsaved, and the page sets that state
// through the bridge.
#include "close_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "command_registry.h"
#include "fakes.h"

namespace orvel::host {
namespace {

using nlohmann::json;
using testing::Answers;

class FakeQuestions final : public Questions {
 public:
  void ask(const Question& question, std::function<void(bool)> answer) override {
    asked.push_back(question);
    pending.push_back(std::move(answer));
  }
  void answer(bool accepted) {
    auto reply = std::move(pending.at(0));
    pending.erase(pending.begin());
    reply(accepted);
  }
  std::vector<Question> asked;
  std::vector<std::function<void(bool)>> pending;
};

struct Window {
  FakeQuestions questions;
  CloseGuard guard{questions};
  int closed = 0;
  // A close request as the window sees it: true when it closes at once.
  bool requestClose() {
    return guard.allowClose([this] { ++closed; });
  }
};

TEST(CloseGuard, ClosesAtOnceUnlessAVaultIsUnsaved) {
  // The page's reports in order, and whether a close then asks.
  const struct {
    const char* name;
    std::vector<bool> reports;
    bool asks;
  } cases[] = {
      {"nothing locked", {}, false},
      {"locked, not saved", {true}, true},
      {"locked, then saved or copied", {true, false}, false},
      {"saved, then a second lock", {true, false, true}, true},
  };
  for (const auto& c : cases) {
    Window window;
    for (bool unsaved : c.reports) window.guard.setUnsavedVault(unsaved);
    EXPECT_EQ(window.requestClose(), !c.asks) << c.name;
    EXPECT_EQ(window.questions.asked.size(), c.asks ? 1u : 0u) << c.name;
    EXPECT_EQ(window.closed, 0) << c.name;
  }
}

TEST(CloseGuard, TheQuestionsAnswerDecides) {
  Window window;
  window.guard.setUnsavedVault(true);
  ASSERT_FALSE(window.requestClose());
  const Question& asked = window.questions.asked.at(0);
  EXPECT_EQ(asked.text, "Close without saving the locked vault?");
  EXPECT_EQ(asked.accept, "Close");
  EXPECT_EQ(asked.cancel, "Cancel");

  // Cancel keeps the window and the vault: the next close asks again.
  window.questions.answer(false);
  EXPECT_EQ(window.closed, 0);
  EXPECT_TRUE(window.guard.hasUnsavedVault());
  ASSERT_FALSE(window.requestClose());
  ASSERT_EQ(window.questions.asked.size(), 2u);

  window.questions.answer(true);
  EXPECT_EQ(window.closed, 1);
}

TEST(CloseGuard, AsksOnceHoweverManyClosesArriveMeanwhile) {
  Window window;
  window.guard.setUnsavedVault(true);
  EXPECT_FALSE(window.requestClose());
  EXPECT_FALSE(window.requestClose());
  EXPECT_FALSE(window.requestClose());
  EXPECT_EQ(window.questions.asked.size(), 1u);
  window.questions.answer(true);
  EXPECT_EQ(window.closed, 1);
}

TEST(CloseGuard, TheSessionEndFollowsTheSameRule) {
  // The page's reports in order; whether the session's end waits, and how often the shell hears
  // of a change.
  const struct {
    const char* name;
    std::vector<bool> reports;
    bool blocks;
    int changes;
  } cases[] = {
      {"nothing locked", {}, false, 0},
      {"locked, not saved", {true}, true, 1},
      {"the same report twice is one change", {true, true}, true, 1},
      {"locked, then saved or copied", {true, false}, false, 2},
      {"a saved report while nothing is unsaved", {false}, false, 0},
      {"saved, then a second lock", {true, false, true}, true, 3},
  };
  for (const auto& c : cases) {
    Window window;
    int changes = 0;
    window.guard.onChange([&] { ++changes; });
    for (bool unsaved : c.reports) window.guard.setUnsavedVault(unsaved);
    const std::optional<std::string> reason = window.guard.sessionEndBlockReason();
    EXPECT_EQ(reason.has_value(), c.blocks) << c.name;
    EXPECT_EQ(changes, c.changes) << c.name;
    // Blocking the session's end and asking at close go together.
    EXPECT_EQ(window.requestClose(), !c.blocks) << c.name;
    if (reason) {
      EXPECT_NE(reason->find("locked vault is not saved"), std::string::npos) << c.name;
    }
  }
}

TEST(CloseGuard, APageThatEndedTakesItsStateAlong) {
  Window window;
  int changes = 0;
  window.guard.onChange([&] { ++changes; });
  EXPECT_FALSE(window.guard.forgetPage()) << "nothing was unsaved, nothing lost";
  EXPECT_EQ(changes, 0);

  window.guard.setUnsavedVault(true);
  EXPECT_TRUE(window.guard.forgetPage()) << "the unsaved vault went with its page";
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(window.guard.sessionEndBlockReason(), std::nullopt);
  EXPECT_TRUE(window.requestClose()) << "nothing left to ask about";
}

TEST(CloseGuard, ThePageSetsTheStateThroughTheBridge) {
  FakeQuestions questions;
  CloseGuard guard(questions);
  CommandRegistry registry;
  registerCloseGuardCommand(registry, guard);
  const auto send = [&](const json& args) {
    Answers answers;
    registry.dispatch(json{{"cmd", "set_vault_unsaved"}, {"args", args}}.dump(),
                      answers.responder());
    return answers.only();
  };

  const CommandAnswer marked = send({{"unsaved", true}});
  EXPECT_TRUE(marked.ok);
  EXPECT_TRUE(marked.result.is_null());
  EXPECT_TRUE(guard.hasUnsavedVault());

  // A malformed request is refused and changes nothing.
  const struct {
    json args;
    const char* refusal;
  } refused[] = {
      {json::object(), "command set_vault_unsaved is missing argument unsaved"},
      {{{"unsaved", "false"}}, "command set_vault_unsaved: argument unsaved must be true or false"},
      {{{"unsaved", 0}}, "command set_vault_unsaved: argument unsaved must be true or false"},
  };
  for (const auto& c : refused) {
    const CommandAnswer answer = send(c.args);
    EXPECT_FALSE(answer.ok) << c.args.dump();
    EXPECT_EQ(answer.error, c.refusal);
    EXPECT_TRUE(guard.hasUnsavedVault()) << c.args.dump();
  }

  EXPECT_TRUE(send({{"unsaved", false}}).ok);
  EXPECT_FALSE(guard.hasUnsavedVault());
}

}  // namespace
}  // namespace orvel::host
