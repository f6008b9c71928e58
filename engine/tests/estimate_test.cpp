// The guess estimate against the shared phrase table, and what it does with phrases no table row
// can hold: bytes that are not UTF-8, phrases past the estimated length, generated phrases.
#include "orvel/estimate.h"

#include <gtest/gtest.h>

#include <string>

#include "orvel/strength.h"
#include "test_support.h"

namespace orvel {
namespace {

// A row's phrase: its text, repeated and cut to a length where the row says so (ASCII rows only).
std::string phraseOf(const Json& row) {
  std::string phrase;
  const std::string text = row["phrase"].get<std::string>();
  for (int k = 0; k < row.value("repeat", 1); ++k) phrase += text;
  if (row.contains("length")) phrase.resize(row["length"].get<std::size_t>());
  return phrase;
}

TEST(PhraseEstimate, SharedCaseTable) {
  const Json cases = test::readTestJson("estimate_cases.json");
  ASSERT_FALSE(cases.empty());
  for (const Json& row : cases) {
    // Rows are named by their description, never by the phrase.
    SCOPED_TRACE(row["name"].get<std::string>());
    const PhraseEstimate e = phraseEstimate(phraseOf(row));
    const std::string weakness = e.weakness ? std::string(weaknessName(*e.weakness)) : "null";
    EXPECT_EQ(weakness, row["weakness"].is_null() ? "null" : row["weakness"].get<std::string>());
    EXPECT_EQ(e.guessesLog10 < GUESSABLE_FLOOR_LOG10, row["guessable"].get<bool>());
  }
}

// Ill-formed bytes count as U+FFFD each, as the page's encoder makes of a lone surrogate.
TEST(PhraseEstimate, BytesThatAreNotUtf8CountAsReplacementCharacters) {
  const PhraseEstimate broken = phraseEstimate("lock\xE2\x82pick\xC3");
  const PhraseEstimate replaced = phraseEstimate("lock\xEF\xBF\xBDpick\xEF\xBF\xBD");
  EXPECT_EQ(broken.guessesLog10, replaced.guessesLog10);
  EXPECT_EQ(broken.weakness, replaced.weakness);
}

// Only the first 256 UTF-16 code units are estimated, whatever follows them.
TEST(PhraseEstimate, OnlyABoundedPrefixIsEstimated) {
  std::string prefix;
  while (prefix.size() < 256) prefix += "ox-lamp-19 ";
  prefix.resize(256);
  const PhraseEstimate alone = phraseEstimate(prefix);
  for (const std::string& rest :
       {std::string(100000, 'z'), std::string("\xF0\x9F\x94\x91"), std::string("\xFF\xFE")}) {
    const PhraseEstimate longer = phraseEstimate(prefix + rest);
    EXPECT_EQ(longer.guessesLog10, alone.guessesLog10);
  }
}

TEST(PhraseEstimate, GeneratedPhrasesAreAboveTheFloor) {
  for (int k = 0; k < 200; ++k) {
    const SecretText generated = generatePassphrase();
    const std::string_view phrase = generated.view();
    EXPECT_GE(phraseEstimate(phrase).guessesLog10, GUESSABLE_FLOOR_LOG10)
        << "generated phrase #" << k;
  }
}

}  // namespace
}  // namespace orvel
