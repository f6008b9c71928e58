// The phrase strength meter against the shared table, its labels, and the generator.
#include "orvel/strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "orvel/constants.h"
#include "test_support.h"

namespace orvel {
namespace {

TEST(PasswordStrength, SharedCaseTable) {
  const Json cases = test::readTestJson("strength_cases.json");
  ASSERT_FALSE(cases.empty());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The phrase stays out of the failure output: the case is named by its place in the table.
    SCOPED_TRACE("strength case #" + std::to_string(i));
    const StrengthResult result = passwordStrength(cases[i]["phrase"].get<std::string>());
    EXPECT_EQ(result.score, cases[i]["score"].get<int>());
    EXPECT_EQ(result.label, cases[i]["label"].get<std::string>());
  }
}

// The gate over the same table: it opens exactly at MIN_STRENGTH_SCORE, for every audience, and
// only its advice differs between the window and the tool.
TEST(StrengthGate, OpensAtTheMinimumScoreForEveryAudience) {
  const Json cases = test::readTestJson("strength_cases.json");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("strength case #" + std::to_string(i));
    const std::string phrase = cases[i]["phrase"].get<std::string>();
    const bool passes = cases[i]["score"].get<int>() >= MIN_STRENGTH_SCORE;
    for (GateAudience audience : {GateAudience::page, GateAudience::tool}) {
      const StrengthGate gate = strengthGate(phrase, audience);
      EXPECT_EQ(gate.strength.score, cases[i]["score"].get<int>());
      EXPECT_EQ(gate.passes, passes);
      EXPECT_EQ(gate.refusal.empty(), passes);
    }
  }
  EXPECT_EQ(strengthGate("abcdefgh", GateAudience::page).refusal,
            "Phrase is too weak to lock. Use 4+ random words or click the generator button.");
  EXPECT_EQ(strengthGate("abcdefgh", GateAudience::tool).refusal,
            "Phrase is too weak to lock. Use 4+ random words, or lock --generate for a generated "
            "phrase.");
}

TEST(PasswordStrength, HintsFollowTheScore) {
  EXPECT_EQ(passwordStrength("").hint, "Type a phrase");
  EXPECT_EQ(passwordStrength("Welcome").hint,
            "A single word is crackable in hours. Use 4+ random words or the generator below.");
  EXPECT_EQ(passwordStrength("abcdefgh").hint, "Still guessable offline. Try 4+ random words.");
  EXPECT_EQ(passwordStrength("abcdefghijkl").hint, "Usable. Longer or more words would be safer.");
  EXPECT_EQ(passwordStrength("bark-desk-coin-drum").hint, "Good. Hard to guess.");
  EXPECT_EQ(passwordStrength("bark-desk-coin-drum-cave").hint,
            "Excellent. This is very hard to crack.");
}

TEST(PasswordStrength, BytesThatAreNotUtf8CountAsOtherCharacters) {
  // Each stray byte is one code unit of the "other" class and breaks no run of separators.
  EXPECT_EQ(passwordStrength("abcdefg\xFF").score, 2);
  EXPECT_EQ(passwordStrength("\xE2\x82").score, 1);
  EXPECT_EQ(passwordStrength("bark\xC0-desk-coin-drum").score, 6);
}

TEST(PassphraseWords, IsTheFixedListOf180) {
  const auto& words = passphraseWords();
  ASSERT_EQ(words.size(), 180u);
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  EXPECT_EQ(std::set(words.begin(), words.end()).size(), 180u);
  std::map<char, int> byLetter;
  for (auto w : words) {
    EXPECT_TRUE(w.size() >= 3 && w.size() <= 5) << w;
    EXPECT_EQ(w.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos) << w;
    ++byLetter[w.front()];
  }
  EXPECT_EQ(byLetter, (std::map<char, int>{{'a', 15}, {'b', 59}, {'c', 61}, {'d', 34}, {'e', 11}}));
  EXPECT_EQ(words.front(), "able");
  EXPECT_EQ(words.back(), "elm");
}

TEST(GeneratePassphrase, AlwaysScoresSevenAndHasItsShape) {
  const auto& words = passphraseWords();
  const std::set<std::string_view> known(words.begin(), words.end());
  std::set<std::string> seenWords;
  std::set<char> seenDigits;
  for (int i = 0; i < 2000; ++i) {
    const SecretText generated = generatePassphrase();
    const std::string_view phrase = generated.view();
    ASSERT_EQ(passwordStrength(phrase).score, 7) << "generated phrase #" << i;
    ASSERT_GE(phrase.size(), 18u);
    ASSERT_LE(phrase.size(), 26u);
    std::string_view rest = phrase;
    for (int w = 0; w < 4; ++w) {
      const std::size_t dash = rest.find('-');
      ASSERT_NE(dash, std::string_view::npos);
      ASSERT_TRUE(known.contains(rest.substr(0, dash)));
      seenWords.emplace(rest.substr(0, dash));
      rest.remove_prefix(dash + 1);
    }
    ASSERT_EQ(rest.size(), 2u);
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(rest[0])) &&
                std::isdigit(static_cast<unsigned char>(rest[1])));
    seenDigits.insert(rest[0]);
    seenDigits.insert(rest[1]);
  }
  // 8000 uniform draws from 180 words miss any one word with odds of about e^-44.
  EXPECT_EQ(seenWords.size(), 180u);
  EXPECT_EQ(seenDigits.size(), 10u);
}

// Scores 7 whatever the words: the shortest, the longest and every word in every place.
TEST(GeneratePassphrase, EveryWordInEveryPlaceScoresSeven) {
  for (auto word : passphraseWords()) {
    const std::string w(word);
    for (const std::string& phrase : {w + "-add-add-add-00", "add-" + w + "-add-add-99",
                                      "add-add-" + w + "-add-11", "add-add-add-" + w + "-00"}) {
      EXPECT_EQ(passwordStrength(phrase).score, 7) << word;
    }
  }
}

}  // namespace
}  // namespace orvel
