// The app origin's one check, for both web views' origins: what is served, where the window may
// go and whose messages are taken all follow it.
#include "app_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvel::host {
namespace {

TEST(AppOriginTest, OnlyTheOriginItselfIsServedAndNavigable) {
  const struct {
    const AppOrigin& origin;
    std::vector<std::pair<std::string, std::string>> served;  // an address and the path served
    std::vector<std::string> refused;
  } origins[] = {
      {WEBVIEW2_APP_ORIGIN,
       {{"http://orvel.localhost/index.html", "/index.html"},
        {"http://orvel.localhost/", "/"},
        {"http://orvel.localhost", "/"},
        {"http://orvel.localhost/chat.js?v=2#top", "/chat.js"}},
       {"http://orvel.localhost.example.com/index.html", "http://orvel.localhost:8080/index.html",
        "https://orvel.localhost/index.html", "http://evil.localhost/index.html",
        "file:///C:/Users/a/vault.json", "about:blank", "",
        // Each web view's origin is its own: the other's addresses are foreign to it.
        "orvel://app/index.html"}},
      {WEBKIT_APP_ORIGIN,
       {{"orvel://app/index.html", "/index.html"},
        {"ORVEL://app/app.js", "/app.js"},
        {"orvel://app", "/"},
        {"orvel://app?x#y", "/"}},
       {"orvel://app:1/index.html", "orvel://user@app/index.html", "orvel://apps/index.html",
        "orvel:app/index.html", "http://orvel.localhost/index.html"}},
  };
  for (const auto& o : origins) {
    for (const auto& [uri, path] : o.served) {
      EXPECT_EQ(appOriginPath(o.origin, uri), path) << uri;
      EXPECT_TRUE(isAppUri(o.origin, uri)) << uri;
    }
    for (const std::string& uri : o.refused) {
      EXPECT_EQ(appOriginPath(o.origin, uri), std::nullopt) << uri;
      EXPECT_FALSE(isAppUri(o.origin, uri)) << uri;
    }
  }
}

TEST(AppOriginTest, NamesTheStartPageAndTheFilterFromTheOneValue) {
  EXPECT_EQ(WEBKIT_APP_ORIGIN.startUri(), "orvel://app/index.html");
  EXPECT_EQ(WEBVIEW2_APP_ORIGIN.startUri(), "http://orvel.localhost/index.html");
  EXPECT_EQ(WEBVIEW2_APP_ORIGIN.pattern(), "http://orvel.localhost/*");
  for (const AppOrigin* origin : {&WEBKIT_APP_ORIGIN, &WEBVIEW2_APP_ORIGIN}) {
    EXPECT_EQ(appOriginPath(*origin, origin->startUri()), "/index.html");
  }
}

}  // namespace
}  // namespace orvel::host
