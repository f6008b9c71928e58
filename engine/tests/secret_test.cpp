// Secrets leave the engine only in their own types: what opens a vault or generates a phrase hands
// back text that wipes itself, and no caller can take a std::string of it without asking.
#include "orvel/secret.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "orvel/strength.h"
#include "orvel/vault.h"
#include "test_support.h"

namespace orvel {
namespace {

using Phrase = std::span<const std::uint8_t>;

static_assert(
    std::is_same_v<decltype(openVault(std::declval<VaultDocument>(), Phrase{})), SecretText>,
    "an opened message is secret text");
static_assert(std::is_same_v<decltype(generatePassphrase()), SecretText>,
              "a generated phrase is secret text");
static_assert(std::is_same_v<decltype(LockOptions{}.vaultKey), std::optional<SecretBytes>>,
              "a caller's vault key is secret bytes");
// Not a std::string by any road that does not name the view, and never copied.
static_assert(!std::is_convertible_v<SecretText, std::string> &&
              !std::is_constructible_v<std::string, SecretText> &&
              !std::is_convertible_v<SecretText, std::string_view> &&
              !std::is_assignable_v<std::string&, SecretText>);
static_assert(!std::is_copy_constructible_v<SecretText> && !std::is_copy_assignable_v<SecretText>);
static_assert(!std::is_copy_constructible_v<SecretBytes> &&
              !std::is_copy_assignable_v<SecretBytes>);

TEST(SecretText, MovesLeaveNothingBehindAndWipeEmpties) {
  SecretText first = SecretText::copyOf("plain words");
  SecretText second = std::move(first);
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): the move empties it
  EXPECT_TRUE(second == "plain words");
  second.wipe();
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(second.view().empty());
}

// The opened text is the message itself, a leading byte-order mark dropped as the strict decoder
// drops it, and a layout named by the caller is the one read.
TEST(SecretText, OpenedTextIsTheMessage) {
  const std::string phrase = "correct horse battery staple";
  for (const std::string message : {"hello", "\xEF\xBB\xBFwith a mark", "\xF0\x9F\x94\x91 key"}) {
    const Json vault = test::lockCheaply(message, phrase);
    const SecretText opened = openVault(readVaultDocument(&vault), asBytes(phrase));
    const std::string_view expected =
        message.starts_with("\xEF\xBB\xBF") ? std::string_view(message).substr(3) : message;
    EXPECT_TRUE(opened == expected) << "opened text differs from the message";
  }
}

}  // namespace
}  // namespace orvel
