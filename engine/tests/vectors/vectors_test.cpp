// Runs every file of testdata/vectors/ against the native engine, one test per file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
  OpenOptions o;
  o.vault = &vault;
  o.password = asBytes(phrase);
  return decryptVault(o);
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
    const std::string error = test::errorOf([&] { openInput(v.body, phrase); });
    if (v.has("error"))
      EXPECT_EQ(error, v.text("error"));
    else
      EXPECT_NE(error, "(no error)");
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

INSTANTIATE_TEST_SUITE_P(Files, Vector, ::testing::ValuesIn(vectorNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace orvel::vectors
