// Runs every file of testdata/vectors/ against the native engine, one test per file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orvel/constants.h"
#include "orvel/input.h"
#include "orvel/vault.h"
#include "test_support.h"
#include "vector_file.h"

namespace orvel::vectors {
namespace {

namespace fs = std::filesystem;

fs::path vectorDir() {
  return fs::path(ORVEL_TESTDATA) / "vectors";
}

std::vector<std::string> vectorNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(vectorDir()))
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string openInput(const std::string& input, const std::string& phrase) {
  const Json vault = parseVaultInput(input);
  return std::string(openVault(readVaultDocument(&vault), asBytes(phrase)).view());
}

class Vector : public ::testing::TestWithParam<std::string> {};

TEST_P(Vector, Passes) {
  const VectorFile v =
      VectorFile::read(test::readFile((vectorDir() / (GetParam() + ".txt")).string()));
  const std::string phrase = v.text("phrase");
  const std::string expect = v.raw("expect");

  if (v.raw("kind") == "lock") {
    if (expect == "error") {
      EXPECT_EQ(test::errorOf([&] { v.lock(); }), v.text("error"));
      return;
    }
    ASSERT_EQ(expect, "vault");
    const Json vault = v.lock();
    // Compared as a flag: the pretty form holds the sealed message, which must not reach the log.
    EXPECT_TRUE(prettyJSON(vault) == v.body) << "the lock gives other bytes than the body";
  }

  if (expect == "error") {
    const auto failure = test::failureOf([&] { openInput(v.body, phrase); });
    if (v.has("error"))
      EXPECT_EQ(failure.message, v.text("error"));
    else
      EXPECT_NE(failure.message, "(no error)");
    if (v.has("code")) {
      EXPECT_EQ(failure.code, v.raw("code"));
    }
    return;
  }
  std::string opened;
  const std::string error = test::errorOf([&] { opened = openInput(v.body, phrase); });
  ASSERT_EQ(error, "(no error)");
  EXPECT_TRUE(opened == v.message()) << "opens to another message";
  const Json vault = parseVaultInput(v.body);
  for (const char* shown : {"mode", "schema", "version", "created_at"})
    EXPECT_EQ(vault.at(shown), v.json(std::string("opened_") + shown)) << shown;
  EXPECT_EQ(computeEnvelopeId(vault), v.raw("envelope_id"));
}

// The checks that need no phrase, on the vault a file holds: where they refuse, opening refuses
// with the same message and code; where they pass, the vault opens, or fails only for its phrase
// or for what only the key shows, and the message has the size they gave.
void expectCheckingWithoutThePhraseAgrees(const VectorFile& v) {
  Json vault;
  if (v.raw("kind") != "open" ||
      test::errorOf([&] { vault = parseVaultInput(v.body); }) != "(no error)")
    return;  // a lock's inputs, or a body that holds no vault
  std::optional<VaultOutline> outline;
  const auto failure = test::failureOf([&] { outline = checkVaultWithoutPhrase(vault); });
  if (v.raw("expect") == "message") {
    ASSERT_TRUE(outline.has_value()) << failure.message;
    EXPECT_EQ(outline->layout,
              v.text("opened_schema") == SCHEMA_V1 ? VaultLayout::v1 : VaultLayout::v2);
    // The sealed size still counts a leading byte-order mark that opening drops.
    const std::size_t shown = v.message().size();
    EXPECT_TRUE(outline->messageBytes == shown || outline->messageBytes == shown + 3)
        << outline->messageBytes << " sealed bytes for " << shown;
    return;
  }
  if (!outline) {
    if (v.has("error")) {
      EXPECT_EQ(failure.message, v.text("error"));
    }
    if (v.has("code")) {
      EXPECT_EQ(failure.code, v.raw("code"));
    }
    return;
  }
  // Only a sealed part too short for its tag is known to fail before the key; other failures of
  // the key's kind may pass, and so may the phrase's own.
  static const std::set<std::string> needTheKey = {"missing-phrase", "wrong-phrase", "tampered"};
  if (v.has("code")) {
    EXPECT_TRUE(needTheKey.contains(v.raw("code")))
        << "passes, but opening fails as " << v.raw("code");
  }
}

// Over the whole set in one test: one process, where each process is costly (under Wine).
TEST(VectorSet, CheckingWithoutThePhraseAgreesWithOpening) {
  for (const std::string& name : vectorNames()) {
    SCOPED_TRACE(name);
    expectCheckingWithoutThePhraseAgrees(
        VectorFile::read(test::readFile((vectorDir() / (name + ".txt")).string())));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Vector, ::testing::ValuesIn(vectorNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace orvel::vectors
