// The Windows command line as the tool reads it: UTF-16 converted strictly, so that a name is never
// taken for another.
#include <gtest/gtest.h>

#include "run_tool.h"

namespace orvel::tool::testing {
namespace {

TEST(WindowsArguments, OneThatIsNoUnicodeIsRefusedNotRepaired) {
  // A lone surrogate, which a Windows file name may hold; repaired, it would name "a\uFFFD.json".
  const ToolRun run = runToolWide({L"inspect", L"a\xD800.json"});
  EXPECT_FALSE(run.succeeded);
  EXPECT_EQ(run.err, "orvel-vault: argument 2 is not valid Unicode (see orvel-vault help)\n");
  // Names beyond ASCII, a character outside the Basic Multilingual Plane among them, go through.
  const ToolRun missing = runToolWide({L"inspect", L"\u00C5se \U0001F511.json"});
  EXPECT_EQ(missing.err,
            "orvel-vault: \xC3\x85se \xF0\x9F\x94\x91.json: No such file or directory\n");
}

}  // namespace
}  // namespace orvel::tool::testing
