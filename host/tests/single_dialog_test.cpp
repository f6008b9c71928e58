// The one-dialog gate: while a dialog is open, further requests are cancelled at once and never
// reach the platform; an answer or a lost dialog opens the gate again.
#include "single_dialog.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace orvel::host {
namespace {

using Kind = DialogResult::Kind;

struct Gate {
  testing::FakeDialogs platform;
  SingleDialog dialogs{platform};
  std::vector<std::pair<int, DialogResult>> heard;
  // Dialogs still open end before the gate and the record they report to.
  ~Gate() { platform.shown.clear(); }

  DialogChannel channel(int request) {
    return DialogChannel([this, request](const DialogResult& r) { heard.push_back({request, r}); });
  }
};

TEST(SingleDialog, CancelsRequestsWhileADialogIsOpen) {
  Gate gate;
  gate.dialogs.showSave({"Save vault file", "a.json", {}, std::nullopt}, gate.channel(1));
  gate.dialogs.showSave({"Save vault file", "b.json", {}, std::nullopt}, gate.channel(2));
  gate.dialogs.showOpen({"Open a vault", std::nullopt, {}, std::nullopt}, gate.channel(3));
  ASSERT_EQ(gate.platform.shown.size(), 1u);
  EXPECT_EQ(gate.platform.shown[0].options.proposedName, "a.json");
  ASSERT_EQ(gate.heard.size(), 2u);
  EXPECT_EQ(gate.heard[0].first, 2);
  EXPECT_EQ(gate.heard[0].second.kind, Kind::Cancelled);
  EXPECT_EQ(gate.heard[1].first, 3);
  EXPECT_EQ(gate.heard[1].second.kind, Kind::Cancelled);

  gate.platform.choose(0, "/home/u/a.json");
  ASSERT_EQ(gate.heard.size(), 3u);
  EXPECT_EQ(gate.heard[2].first, 1);
  EXPECT_EQ(gate.heard[2].second.kind, Kind::Chosen);
  EXPECT_EQ(gate.heard[2].second.text, "/home/u/a.json");
}

TEST(SingleDialog, OpensAgainAfterEveryKindOfEnd) {
  for (const Kind end : {Kind::Chosen, Kind::Cancelled, Kind::NotLocal, Kind::Lost}) {
    Gate gate;
    gate.dialogs.showOpen({}, gate.channel(1));
    if (end == Kind::Lost) {
      gate.platform.lose(0);
    } else {
      gate.platform.answer(0, {end, "x"});
    }
    ASSERT_EQ(gate.heard.size(), 1u);
    EXPECT_EQ(gate.heard[0].second.kind, end);
    gate.dialogs.showSave({}, gate.channel(2));
    EXPECT_EQ(gate.platform.shown.size(), 2u) << "a new dialog after " << static_cast<int>(end);
    EXPECT_EQ(gate.heard.size(), 1u);
  }
}

}  // namespace
}  // namespace orvel::host
