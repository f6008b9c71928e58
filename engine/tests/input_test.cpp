// The vault input forms: the shared case table, the text form round trip and the legacy prefix.
#include "orvel/input.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/error.h"
#include "test_support.h"

namespace orvel {
namespace {

using test::lockCheaply;
using test::readTestJson;

// The document checkVaultInput locates, read by the JSON reader: the page reads the same text with
// JSON.parse.
Json readLocated(std::string_view input) {
  const VaultInputJson found = checkVaultInput(input);
  const std::string_view within =
      found.form == VaultInputForm::textForm
          ? std::string_view(reinterpret_cast<const char*>(found.decoded.data()),
                             found.decoded.size())
          : input;
  return parseJson(within.substr(found.begin, found.end - found.begin));
}

// Both ways of reading an input: the tree at once, and the engine's check with the text it locates.
TEST(ParseVaultInput, SharedCaseTable) {
  const Json cases = readTestJson("input_cases.json");
  ASSERT_FALSE(cases.empty());
  const std::pair<const char*, Json (*)(std::string_view)> readers[] = {
      {"parseVaultInput", [](std::string_view text) { return parseVaultInput(text); }},
      {"checkVaultInput", readLocated}};
  for (const auto& [reader, read] : readers) {
    for (const Json& c : cases) {
      SCOPED_TRACE(std::string(reader) + ": " + c["name"].get<std::string>());
      const std::string input = c["input"].get<std::string>();
      if (c.contains("error")) {
        try {
          read(input);
          ADD_FAILURE() << "no error";
        } catch (const VaultError& e) {
          EXPECT_EQ(e.message(), c["error"].get<std::string>());
        }
      } else {
        try {
          EXPECT_EQ(canonicalJSON(read(input)), c["canonical"].get<std::string>());
        } catch (const VaultError& e) {
          ADD_FAILURE() << "raised " << e.message();
        }
      }
    }
  }
}

// Past the prefix the decoder's and the reader's own messages come through, never the
// replacements that would send the user looking for a different kind of file.
// One cap for every host, checked before any work: at the cap the input is read as usual.
TEST(ParseVaultInput, RefusesInputOverTheCap) {
  std::string input(MAX_VAULT_INPUT_BYTES, ' ');
  EXPECT_EQ(test::errorOf([&] { parseVaultInput(input); }), "Paste a vault first");
  input += ' ';
  const auto failure = test::failureOf([&] { parseVaultInput(input); });
  EXPECT_EQ(failure.code, "too-large");
  EXPECT_EQ(failure.message, "Vault input too large (max 32 MiB)");
}

// Text a host decoded from a file is counted by the file's size: a file within the cap whose
// stray bytes became U+FFFD (three bytes each) is judged, however long its text; a file over the
// cap is refused whatever text it gave.
TEST(ParseVaultInput, CountsTheBytesAsReceived) {
  const std::string repaired = "\xEF\xBF\xBD" + std::string(MAX_VAULT_INPUT_BYTES, ' ');
  const struct {
    const char* name;
    std::string text;
    std::optional<std::size_t> receivedBytes;
    std::string error;
  } cases[] = {
      {"repaired past the cap, received within it", repaired, MAX_VAULT_INPUT_BYTES,
       "Could not parse vault. Drop the .vault.json file or the recovery sheet .txt file."},
      {"the same text as received", repaired, std::nullopt, "Vault input too large (max 32 MiB)"},
      {"short text of a file over the cap", "{}", MAX_VAULT_INPUT_BYTES + 1,
       "Vault input too large (max 32 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::errorOf([&] { parseVaultInput(c.text, c.receivedBytes); }), c.error);
    EXPECT_EQ(test::errorOf([&] { checkVaultInput(c.text, c.receivedBytes); }), c.error);
  }
}

TEST(ParseVaultInput, TextFormPayloadErrorsAreNotReplaced) {
  const std::string notUtf8 =
      std::string(VAULT_TEXT_PREFIX_V2) + b64urlEncode(Bytes{'{', 0xFF, '}'});
  for (const std::string& input :
       {std::string(VAULT_TEXT_PREFIX_V2), std::string(VAULT_TEXT_PREFIX_V1) + "   ", notUtf8,
        std::string(VAULT_TEXT_PREFIX_V2) + b64urlEncode(asBytes("{\"a\":"))}) {
    SCOPED_TRACE(input);
    try {
      parseVaultInput(input);
      ADD_FAILURE() << "no error";
    } catch (const VaultError& e) {
      EXPECT_NE(e.message(), "Vault text format is invalid");
      EXPECT_EQ(e.message().find("Could not parse vault"), std::string::npos);
      EXPECT_FALSE(e.message().empty());
    }
  }
}

TEST(VaultTextForm, RoundTripGivesIdenticalCanonicalJson) {
  // Written member order differs from canonical order, and the strings need escaping.
  const Json vault = parseJson(R"({"schema":"ZEL-KOVA-TR-VAULT-V2","version":"0.28.1",
      "created_at":"2026-03-01T09:05:07.042Z","mode":"share","kdf":{"algorithm":"argon2id",
      "opslimit":4,"memlimit":100663296,"salt":"AAECAwQFBgcICQoLDA0ODw"},
      "extra":"tab\t quote\" \u00e9 \u2028 \ud83d\ude00","n":[1.5,-0,1e21]})");
  const std::string text = vaultTextForm(vault);
  EXPECT_TRUE(text.starts_with(VAULT_TEXT_PREFIX_V2));
  EXPECT_EQ(
      text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
                             VAULT_TEXT_PREFIX_V2.size()),
      std::string::npos);
  EXPECT_EQ(canonicalJSON(parseVaultInput(text)), canonicalJSON(vault));
}

TEST(VaultTextForm, PrefixFollowsTheSchema) {
  const auto prefixOf = [](const char* json) {
    return vaultTextForm(parseJson(json)).substr(0, 13);
  };
  EXPECT_EQ(prefixOf(R"({"schema":"ZEL-KOVA-TR-VAULT-V1"})"), VAULT_TEXT_PREFIX_V1);
  EXPECT_EQ(prefixOf(R"({"schema":"ZEL-KOVA-TR-VAULT-V2"})"), VAULT_TEXT_PREFIX_V2);
  EXPECT_EQ(prefixOf(R"({"schema":"zel-kova-tr-vault-v1"})"), VAULT_TEXT_PREFIX_V2);
  EXPECT_EQ(prefixOf(R"({})"), VAULT_TEXT_PREFIX_V2);
  EXPECT_EQ(prefixOf(R"(["ZEL-KOVA-TR-VAULT-V1"])"), VAULT_TEXT_PREFIX_V2);
}

TEST(VaultTextForm, LockedVaultOpensFromItsTextFormUnderEitherPrefix) {
  const std::string message = " line one\nline two ";
  const std::string phrase = "text-form-round-trip";
  const Json vault = lockCheaply(message, phrase);
  const std::string text = vaultTextForm(vault);
  // A V2 vault behind the V1 prefix is still read, and its schema decides how it opens.
  const std::string legacyPrefixed =
      std::string(VAULT_TEXT_PREFIX_V1) + text.substr(VAULT_TEXT_PREFIX_V2.size());
  for (const std::string& input : {text, legacyPrefixed, "\n  " + text + "\r\n"}) {
    const Json read = parseVaultInput(input);
    EXPECT_EQ(read["schema"], SCHEMA_V2);
    EXPECT_TRUE(openVault(readVaultDocument(&read), asBytes(phrase)) == message);
  }
}

}  // namespace
}  // namespace orvel
