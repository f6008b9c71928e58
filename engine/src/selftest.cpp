// The start-up self-test's six steps, on the quick preset to keep the start-up wait short.
#include "orvel/selftest.h"

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/error.h"

namespace orvel {
namespace {

constexpr std::string_view TEST_MESSAGE = "self-test: hello world";
// Fixed and public: they protect nothing, they only prove the primitives work.
constexpr std::string_view TEST_PHRASE = "orvel-self-test-words";
constexpr std::string_view WRONG_PHRASE = "wrong-phrase";
constexpr std::string_view TEST_MODE = MODE_SELF;

bool hasSchema(const Json& vault, std::string_view schema) {
  const Json* value = member(&vault, "schema");
  return value && value->is_string() && value->get_ref<const std::string&>() == schema;
}

// True when opening raised, which is what the refusal steps want; any error will do.
bool refuses(const SelfTestEngine& engine, const Json& vault, std::string_view phrase) {
  try {
    engine.open(readVaultDocument(&vault), asBytes(phrase));
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

// The test message under the test phrase at the quick preset, for either layout.
LockOptions testLockOptions(VaultLayout layout) {
  const LockPreset& quick = *findPreset("quick");
  LockOptions options;
  options.layout = layout;
  options.plaintext = TEST_MESSAGE;
  options.password = asBytes(TEST_PHRASE);
  options.mode = TEST_MODE;
  options.opslimit = quick.opslimit;
  options.memlimit = quick.memlimit;
  return options;
}

}  // namespace

void runSelfTest(const SelfTestEngine& engine) {
  const Json v2 = engine.lock(testLockOptions(VaultLayout::v2));
  if (!hasSchema(v2, SCHEMA_V2))
    throw VaultError(ErrorCode::SelfTestFailed, "Self-test: V2 encrypt produced wrong schema");

  if (engine.open(readVaultDocument(&v2), asBytes(TEST_PHRASE)) != TEST_MESSAGE)
    throw VaultError(ErrorCode::SelfTestFailed, "Self-test: V2 round-trip mismatch");

  if (!refuses(engine, v2, WRONG_PHRASE))
    throw VaultError(ErrorCode::SelfTestFailed, "Self-test: V2 wrong-phrase check failed");

  // A copy through text, so that the vault of step 1 stays as it was.
  Json tampered = parseJson(prettyJSON(v2));
  if (Json* content = tampered.is_object() ? &tampered["content"] : nullptr;
      content && content->is_object() && member(content, "ciphertext") &&
      member(content, "ciphertext")->is_string()) {
    Json& ciphertext = (*content)["ciphertext"];
    Bytes bytes = b64urlDecode(ciphertext.get<std::string>());
    if (!bytes.empty()) bytes[0] ^= 1;
    ciphertext = b64urlEncode(bytes);
  }
  if (!refuses(engine, tampered, TEST_PHRASE))
    throw VaultError(ErrorCode::SelfTestFailed, "Self-test: V2 tamper check failed");

  const Json v1 = engine.lock(testLockOptions(VaultLayout::v1));
  if (!hasSchema(v1, SCHEMA_V1))
    throw VaultError(ErrorCode::SelfTestFailed, "Self-test: V1 encrypt produced wrong schema");

  if (engine.open(readVaultDocument(&v1), asBytes(TEST_PHRASE)) != TEST_MESSAGE)
    throw VaultError(ErrorCode::SelfTestFailed, "Self-test: V1 legacy round-trip mismatch");
}

void runSelfTest() {
  runSelfTest(SelfTestEngine{});
}

}  // namespace orvel
