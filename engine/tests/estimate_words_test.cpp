// The guess estimate in words: the line, the reason and the question, for each kind of estimate.
#include "orvel/estimate_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel {
namespace {

TEST(EstimateWords, BelowTheFloorNamesTheWeakness) {
  const struct {
    std::optional<Weakness> weakness;
    const char* reason;
  } cases[] = {
      {Weakness::commonPassword, "a commonly used password"},
      {Weakness::repeat, "a repeated word or characters"},
      {Weakness::sequence, "a sequence like abc or 123"},
      {Weakness::keyboard, "a keyboard pattern like qwerty"},
      {Weakness::date, "a date or a year"},
      {Weakness::dictionary, "a common word or name"},
      {Weakness::substitution, "a common word with look-alike letters"},
      // Nothing stands out, yet there are few guesses: a short phrase.
      {std::nullopt, "too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const EstimateWords words = estimateWords({3.2, c.weakness});
    EXPECT_TRUE(words.guessable);
    EXPECT_EQ(words.reason, c.reason);
    EXPECT_EQ(words.line, std::string("Easy to guess: ") + c.reason);
    EXPECT_EQ(words.question,
              std::string("This phrase is easy to guess (") + c.reason + "). Lock with it anyway?");
  }
}

TEST(EstimateWords, AboveTheFloorGivesTheGuessesAndNoQuestion) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double log10;
    const char* line;
  } cases[] = {
      {8, "About 10⁸ guesses: fairly hard to guess"},
      {9.49, "About 10⁹ guesses: fairly hard to guess"},
      {9.5, "About 10¹⁰ guesses: fairly hard to guess"},
      {11.02, "About 10¹¹ guesses: hard to guess"},
      {14, "About 10¹⁴ guesses: very hard to guess"},
      {18.3, "About 10¹⁸ guesses: very hard to guess"},
      {30.4, "About 10³⁰ guesses: very hard to guess"},
      {30.5, "Over 10³⁰ guesses: very hard to guess"},
      {412, "Over 10³⁰ guesses: very hard to guess"},
      {inf, "Over 10³⁰ guesses: very hard to guess"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A weakness found in part of a long phrase does not make the whole of it guessable.
    const EstimateWords words = estimateWords({c.log10, Weakness::dictionary});
    EXPECT_FALSE(words.guessable);
    EXPECT_EQ(words.line, c.line);
    EXPECT_EQ(words.reason, "");
    EXPECT_EQ(words.question, "");
  }
}

TEST(EstimateWords, TheFloorItselfIsNotGuessable) {
  EXPECT_TRUE(estimateWords({std::nextafter(GUESSABLE_FLOOR_LOG10, 0.0), std::nullopt}).guessable);
  EXPECT_EQ(estimateWords({std::nextafter(GUESSABLE_FLOOR_LOG10, 0.0), std::nullopt}).line,
            "Easy to guess: too short");
  EXPECT_FALSE(estimateWords({GUESSABLE_FLOOR_LOG10, std::nullopt}).guessable);
}

// An estimate that is not a number is read as no guesses at all, never as many.
TEST(EstimateWords, NotANumberCountsAsGuessable) {
  const EstimateWords words = estimateWords({std::nan(""), std::nullopt});
  EXPECT_TRUE(words.guessable);
  EXPECT_EQ(words.line, "Easy to guess: too short");
  EXPECT_TRUE(estimateWords({-5, Weakness::repeat}).guessable);
}

}  // namespace
}  // namespace orvel
