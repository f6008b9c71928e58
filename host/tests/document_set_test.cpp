// The embedded document set as the build put it into the program, whichever set that is.
#include "document_set.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "embedded_documents.h"

namespace orvel::host {
namespace {

// Built once on first use and shared by every test in this file.
const DocumentSet& documents() {
  static const DocumentSet set = embeddedDocumentSet();
  return set;
}

// Takes the nonce from the style-src directive of the policy header. When the search fails, the
// EXPECT records it and m[1] yields an empty string.
std::string styleNonceOfHeader(const HttpResponse& r) {
  std::smatch m;
  const std::string& policy = *r.header("Content-Security-Policy");
  EXPECT_TRUE(std::regex_search(policy, m, std::regex("style-src [^;]*'nonce-([^']+)'")));
  return m[1];
}

// Takes the nonce from the document's own style tag, so the test can check it matches the header.
std::string styleNonceOfDocument(const HttpResponse& r) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(r.body, m, std::regex("<style[^>]*nonce=\"([^\"]+)\"")));
  return m[1];
}

// The names come back sorted, each with its leading slash.
TEST(DocumentSet, HoldsTheWindowDocumentItsStylesAndItsThreeScripts) {
  EXPECT_EQ(documents().names(), (std::vector<std::string>{"/app.js", "/chat.js", "/index.html",
                                                           "/sodium.js", "/styles.css"}));
}

TEST(DocumentSet, ServesEveryEntryWithItsMediaType) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/styles.css", "text/css; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/sodium.js", "text/javascript; charset=utf-8"},
      {"/chat.js", "text/javascript; charset=utf-8"},
  };
  // Each entry must answer 200 with its media type and carry X-Content-Type-Options.
  for (const auto& c : cases) {
    const HttpResponse r = documents().serve(c.path, newStyleNonce);
    EXPECT_EQ(r.status, 200) << c.path;
    ASSERT_NE(r.header("Content-Type"), nullptr) << c.path;
    EXPECT_EQ(*r.header("Content-Type"), c.type) << c.path;
    EXPECT_NE(r.header("X-Content-Type-Options"), nullptr) << c.path;
    // The window document's policy covers what it loads; the vault logic carries one more, its
    // policy when it runs as the background worker.
    const bool hasPolicy =
        std::string(c.type).starts_with("text/html") || std::string(c.path) == "/chat.js";
    EXPECT_EQ(r.header("Content-Security-Policy") != nullptr, hasPolicy) << c.path;
  }
}

// Lookup is exact: a traversal, a name without its slash and a name in another case are all not
// found.
TEST(DocumentSet, AnswersNamesOutsideTheSetWithNotFound) {
  for (const char* path : {"/missing.js", "/../index.html", "index.html", "/INDEX.HTML"}) {
    EXPECT_EQ(documents().serve(path, newStyleNonce).status, 404) << path;
  }
}

// Two loads, under "/" and "/index.html", must each draw a fresh nonce that appears the same in
// header and body.
TEST(DocumentSet, EachLoadOfTheWindowDocumentGetsItsOwnStyleNonce) {
  const HttpResponse first = documents().serve("/", newStyleNonce);
  const HttpResponse second = documents().serve("/index.html", newStyleNonce);
  const std::string nonce1 = styleNonceOfHeader(first), nonce2 = styleNonceOfHeader(second);
  EXPECT_EQ(styleNonceOfDocument(first), nonce1);
  EXPECT_EQ(styleNonceOfDocument(second), nonce2);
  EXPECT_NE(nonce1, nonce2);
  // 22 base64 characters and "==" encode exactly 16 bytes.
  EXPECT_TRUE(std::regex_match(nonce1, std::regex("[A-Za-z0-9+/]{22}==")));
  // The placeholder is replaced in the served body, not left beside the nonce.
  EXPECT_EQ(first.body.find(STYLE_NONCE_PLACEHOLDER), std::string::npos);
}

TEST(ContentPolicy, AdmitsOnlyTheAppOriginAndTheStyleNonce) {
  std::map<std::string, std::string> directives;
  const std::string policy = contentPolicy("N0nce");
  // Captures each directive's name and its value up to the next semicolon or the end.
  const std::regex directive(" *([a-z-]+) ([^;]*)(;|$)");
  for (std::sregex_iterator it(policy.begin(), policy.end(), directive), end; it != end; ++it) {
    directives[(*it)[1]] = (*it)[2];
  }
  const std::map<std::string, std::string> expected = {
      {"default-src", "'none'"},
      {"script-src", "'self' 'wasm-unsafe-eval'"},
      {"style-src", "'self' 'unsafe-inline' 'nonce-N0nce'"},
      {"img-src", "'self' data: blob:"},
      {"connect-src", "'self'"},
      {"worker-src", "'self'"},
      {"form-action", "'none'"},
      {"base-uri", "'none'"},
      {"frame-ancestors", "'none'"},
  };
  // Comparing the maps demands these nine directives, each with exactly this value, in any order.
  EXPECT_EQ(directives, expected);
}

// A worker's policy is the one its script is served with; the document's does not reach it.
TEST(ContentPolicy, TheWorkerScriptCarriesAPolicyOfItsOwn) {
  // The worker's policy allows scripts and WebAssembly compilation only; it has no style nonce.
  const HttpResponse r = documents().serve("/chat.js", newStyleNonce);
  ASSERT_NE(r.header("Content-Security-Policy"), nullptr);
  EXPECT_EQ(*r.header("Content-Security-Policy"),
            "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'");
}

// The web version's server sends the window's policies, less the style nonce that a static server
// cannot draw: a policy changed here must change in web/nginx/orvel.conf too.
TEST(ContentPolicy, TheWebServerSendsTheSamePolicies) {
  // ORVEL_WEB_SERVER_CONF names the server configuration for the test to read; a missing file
  // fails at once.
  std::ifstream file(ORVEL_WEB_SERVER_CONF);
  ASSERT_TRUE(file) << ORVEL_WEB_SERVER_CONF;
  std::stringstream text;
  text << file.rdbuf();
  const std::string conf = text.str();
  const auto policyOf = [&conf](const std::string& location) {
    std::smatch m;
    // The policy must be the first statement of its location block, set into $orvel_policy.
    const std::regex block("location " + location + " \\{\\s*set \\$orvel_policy \"([^\"]*)\";");
    EXPECT_TRUE(std::regex_search(conf, m, block)) << location;
    return m[1].str();
  };
  std::string pagePolicy = contentPolicy("N0nce");
  // Removes the nonce token with its leading space, which is all the static server lacks.
  pagePolicy.erase(pagePolicy.find(" 'nonce-N0nce'"), std::string_view(" 'nonce-N0nce'").size());
  EXPECT_EQ(policyOf("/chat/"), pagePolicy);
  EXPECT_EQ(policyOf("/verify/"), pagePolicy);
  // The exact-match location for the worker script, with its dot escaped, must send workerPolicy
  // unchanged.
  EXPECT_EQ(policyOf("= /chat/chat\\.js"), workerPolicy());
}

}  // namespace
}  // namespace orvel::host
