// The start-up self-test with the real engine and with one engine step broken at a time.
#include "orvel/selftest.h"

#include <gtest/gtest.h>

#include "orvel/constants.h"
#include "orvel/error.h"

namespace orvel {
namespace {

// The failure as "code: message", or "passed".
std::string selfTestFailure(const SelfTestEngine& engine) {
  // Only VaultError is caught, so any other exception escapes the helper.
  try {
    runSelfTest(engine);
  } catch (const VaultError& e) {
    // The failure is written as the code's name, then ": ", then the message.
    return std::string(errorCodeName(e.code())) + ": " + e.message();
  }
  return "passed";
}

using Phrase = std::span<const std::uint8_t>;

bool isV1(const VaultDocument& doc) {
  return doc.layout == VaultLayout::v1;
}

// The real open's text changed by `change`, for a broken engine.
SecretText changed(const SecretText& opened, const std::function<void(std::string&)>& change) {
  // The text is copied into a plain string so `change` can edit it, then copied back into
  // SecretText.
  std::string text(opened.view());
  change(text);
  return SecretText::copyOf(text);
}

// An open that hands back the test message where the real one refuses with `code`.
std::function<SecretText(VaultDocument, Phrase)> openingDespite(ErrorCode code) {
  // Only the given code is swallowed. Any other error is rethrown so that the other checks still
  // see it.
  return [code](VaultDocument doc, Phrase phrase) {
    try {
      return openVault(std::move(doc), phrase);
    } catch (const VaultError& err) {
      if (err.code() != code) throw;
      // Handing back the self-test's message makes the open look successful, so only the refusal
      // check can notice.
      return SecretText::copyOf("self-test: hello world");
    }
  };
}

TEST(SelfTest, PassesTwiceInARow) {
  // Both runs in a row must pass.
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
         e.lock = [](LockOptions o) {
           // The layout is read before `o` is moved into lockVault.
           const bool v2 = o.layout == VaultLayout::v2;
           Json v = lockVault(std::move(o));
           if (v2) v["schema"] = SCHEMA_V1;
           return v;
         };
       },
       "self-test-failed: Self-test: V2 encrypt produced wrong schema"},
      {"V2 open loses the last character",
       [](SelfTestEngine& e) {
         e.open = [](VaultDocument doc, Phrase phrase) {
           const bool v1 = isV1(doc);
           return changed(openVault(std::move(doc), phrase), [&](std::string& text) {
             // V1 opens stay untouched, so only the V2 round trip can fail.
             if (!v1) text.pop_back();
           });
         };
       },
       "self-test-failed: Self-test: V2 round-trip mismatch"},
      {"any phrase opens",
       [](SelfTestEngine& e) { e.open = openingDespite(ErrorCode::WrongPhrase); },
       "self-test-failed: Self-test: V2 wrong-phrase check failed"},
      {"content tag not verified",
       [](SelfTestEngine& e) { e.open = openingDespite(ErrorCode::Tampered); },
       "self-test-failed: Self-test: V2 tamper check failed"},
      {"V1 lock writes the V2 schema",
       [](SelfTestEngine& e) {
         e.lock = [](LockOptions o) {
           const bool v1 = o.layout == VaultLayout::v1;
           Json v = lockVault(std::move(o));
           if (v1) v["schema"] = SCHEMA_V2;
           return v;
         };
       },
       "self-test-failed: Self-test: V1 encrypt produced wrong schema"},
      {"V1 open returns something else",
       [](SelfTestEngine& e) {
         e.open = [](VaultDocument doc, Phrase phrase) {
           const bool v1 = isV1(doc);
           return changed(openVault(std::move(doc), phrase), [&](std::string& text) {
             if (v1) text += " ";
           });
         };
       },
       "self-test-failed: Self-test: V1 legacy round-trip mismatch"},
      {"key derivation fails",
       [](SelfTestEngine& e) {
         e.lock = [](LockOptions) -> Json {
           // An error from a step that is not a self-test check passes through with its own code,
           // here internal.
           throw VaultError(ErrorCode::Internal, "invalid usage");
         };
       },
       "internal: invalid usage"},
      {"V1 open raises",
       [](SelfTestEngine& e) {
         // Only V1 opens raise, and the error reaches the caller with its unsupported code
         // unchanged.
         e.open = [](VaultDocument doc, Phrase phrase) {
           if (isV1(doc))
             throw VaultError(ErrorCode::Unsupported,
                              "Unsupported vault schema: \"ZEL-KOVA-TR-VAULT-V1\"");
           return openVault(std::move(doc), phrase);
         };
       },
       "unsupported: Unsupported vault schema: \"ZEL-KOVA-TR-VAULT-V1\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh engine, so a broken step never carries over into the next case.
    SelfTestEngine engine;
    c.breakIt(engine);
    EXPECT_EQ(selfTestFailure(engine), c.message);
  }
}

}  // namespace
}  // namespace orvel
