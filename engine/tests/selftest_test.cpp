// The start-up self-test with the real engine and with one engine step broken at a time.
#include "orvel/selftest.h"

#include <gtest/gtest.h>

#include "orvel/constants.h"
#include "orvel/error.h"

namespace orvel {
namespace {

// The failure as "code: message", or "passed".
std::string selfTestFailure(const SelfTestEngine& engine) {
  try {
    runSelfTest(engine);
  } catch (const VaultError& e) {
    return std::string(errorCodeName(e.code())) + ": " + e.message();
  }
  return "passed";
}

bool isV1(const Json& vault) {
  return vault.value("schema", "") == SCHEMA_V1;
}

// An open that hands back the test message where the real one refuses with `code`.
std::function<std::string(const OpenOptions&)> openingDespite(ErrorCode code) {
  return [code](const OpenOptions& o) {
    try {
      return decryptVault(o);
    } catch (const VaultError& err) {
      if (err.code() != code) throw;
      return std::string("self-test: hello world");
    }
  };
}

TEST(SelfTest, PassesTwiceInARow) {
  EXPECT_NO_THROW(runSelfTest());
  EXPECT_NO_THROW(runSelfTest());
}

TEST(SelfTest, EachBrokenStepFailsWithItsMessage) {
  struct Case {
    const char* name;
    std::function<void(SelfTestEngine&)> breakIt;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"V2 lock writes the V1 schema",
       [](SelfTestEngine& e) {
         e.encryptVaultV2 = [](LockOptions o) {
           Json v = encryptVaultV2(std::move(o));
           v["schema"] = SCHEMA_V1;
           return v;
         };
       },
       "self-test-failed: Self-test: V2 encrypt produced wrong schema"},
      {"V2 open loses the last character",
       [](SelfTestEngine& e) {
         e.decryptVault = [](const OpenOptions& o) {
           std::string text = decryptVault(o);
           if (!isV1(*o.vault)) text.pop_back();
           return text;
         };
       },
       "self-test-failed: Self-test: V2 round-trip mismatch"},
      {"any phrase opens",
       [](SelfTestEngine& e) { e.decryptVault = openingDespite(ErrorCode::WrongPhrase); },
       "self-test-failed: Self-test: V2 wrong-phrase check failed"},
      {"content tag not verified",
       [](SelfTestEngine& e) { e.decryptVault = openingDespite(ErrorCode::Tampered); },
       "self-test-failed: Self-test: V2 tamper check failed"},
      {"V1 lock writes the V2 schema",
       [](SelfTestEngine& e) {
         e.encryptVaultV1 = [](LockOptionsV1 o) {
           Json v = encryptVaultV1(std::move(o));
           v["schema"] = SCHEMA_V2;
           return v;
         };
       },
       "self-test-failed: Self-test: V1 encrypt produced wrong schema"},
      {"V1 open returns something else",
       [](SelfTestEngine& e) {
         e.decryptVault = [](const OpenOptions& o) {
           std::string text = decryptVault(o);
           return isV1(*o.vault) ? text + " " : text;
         };
       },
       "self-test-failed: Self-test: V1 legacy round-trip mismatch"},
      {"key derivation fails",
       [](SelfTestEngine& e) {
         e.encryptVaultV2 = [](LockOptions) -> Json {
           throw VaultError(ErrorCode::Internal, "invalid usage");
         };
       },
       "internal: invalid usage"},
      {"V1 open raises",
       [](SelfTestEngine& e) {
         e.decryptVault = [](const OpenOptions& o) {
           if (isV1(*o.vault))
             throw VaultError(ErrorCode::Unsupported,
                              "Unsupported vault schema: \"ZEL-KOVA-TR-VAULT-V1\"");
           return decryptVault(o);
         };
       },
       "unsupported: Unsupported vault schema: \"ZEL-KOVA-TR-VAULT-V1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelfTestEngine engine;
    c.breakIt(engine);
    EXPECT_EQ(selfTestFailure(engine), c.message);
  }
}

}  // namespace
}  // namespace orvel
