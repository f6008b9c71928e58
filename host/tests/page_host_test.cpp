// The page's side of the window, with a stand-in shell: what is served, and when the files the
// host read reach the page.
#include "page_host.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "fakes.h"

namespace orvel::host {
namespace {

// Runs the page's scripts nowhere but in a list, and keeps work for the window's thread until
// the test lets it run.
struct FakeShell final : PageShell {
  void runScript(const std::string& script) override { scripts.push_back(script); }
  ToWindowThread windowThread() override {
    return [this](std::function<void()> work) { held.push_back(std::move(work)); };
  }
  void runHeld() {
    for (auto& work : std::exchange(held, {})) work();
  }
  std::vector<std::string> scripts;
  std::vector<std::function<void()>> held;
};

struct NoQuestions final : Questions {
  void ask(const Question&, std::function<void(bool)> answer) override { answer(false); }
};

struct Window {
  explicit Window(std::optional<std::string> launchFile = std::nullopt)
      : setup{documents, commands, files, tasks, guard, std::move(launchFile)},
        page(setup, WEBKIT_APP_ORIGIN, shell) {}
  DocumentSet documents{{{"/index.html", "<!DOCTYPE html><title>t</title>"}}};
  CommandRegistry commands;
  testing::FakeFileSystem files;
  testing::InlineRunner tasks;
  NoQuestions questions;
  CloseGuard guard{questions};
  WindowSetup setup;
  FakeShell shell;
  PageHost page;
};

TEST(PageHostTest, ServesTheDocumentSetOnTheAppOriginOnly) {
  Window window;
  EXPECT_EQ(window.page.serve("orvel://app/index.html").status, 200);
  EXPECT_EQ(window.page.serve("orvel://app/missing.js").status, 404);
  const HttpResponse foreign = window.page.serve("http://orvel.localhost/index.html");
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(foreign.body, "not found");
}

TEST(PageHostTest, TheLaunchFileReachesEachLoadedPageOnce) {
  Window window("/v/box.vault.json");
  window.files.files["/v/box.vault.json"] = "{\"v\":2}";
  window.page.readLaunchFile();
  window.page.pageLoaded();
  EXPECT_TRUE(window.shell.scripts.empty()) << "handed over before it was read";
  window.shell.runHeld();
  ASSERT_EQ(window.shell.scripts.size(), 1u);
  EXPECT_NE(window.shell.scripts[0].find("orvel-launch-file"), std::string::npos);
  EXPECT_NE(window.shell.scripts[0].find("box.vault.json"), std::string::npos);

  window.page.pageLoaded();  // a second load of the same page
  EXPECT_EQ(window.shell.scripts.size(), 1u);
  // A page whose process ended is replaced: the new one gets the file too, once loaded.
  window.page.pageGone();
  EXPECT_EQ(window.shell.scripts.size(), 1u);
  window.page.pageLoaded();
  EXPECT_EQ(window.shell.scripts.size(), 2u);
}

TEST(PageHostTest, ADropIsReadOffTheWindowThreadThenHandedOverOrRefused) {
  Window window;
  window.files.files["/v/box.vault.json"] = "{\"v\":2}";
  window.page.fileDropped("/v/box.vault.json", {12, 34});
  window.page.fileDropped("/v/gone.json", {1, 2});
  window.page.fileDropped(std::nullopt, {1, 2});
  EXPECT_TRUE(window.shell.scripts.empty());
  window.shell.runHeld();
  ASSERT_EQ(window.shell.scripts.size(), 3u);
  EXPECT_NE(window.shell.scripts[0].find("DragEvent('drop'"), std::string::npos);
  EXPECT_NE(window.shell.scripts[0].find(", 12, 34);"), std::string::npos);
  EXPECT_NE(window.shell.scripts[1].find("read failed: No such file or directory"),
            std::string::npos);
  EXPECT_NE(window.shell.scripts[2].find("not valid Unicode"), std::string::npos);
}

}  // namespace
}  // namespace orvel::host
