// The guess estimate's inner parts, shared by its matching and scoring sources: a match of one
// pattern over a stretch of the phrase, the matchers that find them, and the search for the
// sequence of matches that takes the fewest guesses. The phrase is held as UTF-16 code units, as
// the page holds it, so lengths, reversals and case rules agree with the page's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::estimate {

using Text = std::u16string_view;

enum class Pattern : std::uint8_t {
  bruteforce,
  date,
  dictionary,
  regex,
  repeat,
  sequence,
  spatial,
  separator,
  wordSequence,
};

// One look-alike used in a dictionary match: `from` typed for `letter`.
struct Substitution {
  char16_t letter;
  std::u16string_view from;
};

// A match over the phrase's code units i to j (both included). Its token is always that stretch
// of the text it was found in, so the token itself is never copied. The members past the
// coordinates belong to one pattern each.
struct Match {
  Pattern pattern = Pattern::bruteforce;
  int i = 0;
  int j = 0;
  // dictionary
  std::uint32_t rank = 0;
  std::uint8_t list = 0;
  bool reversed = false;
  bool l33t = false;
  std::string_view word;  // the list's word (UTF-8)
  std::vector<Substitution> subs;
  // date, and the recent-year pattern
  int year = 0;
  bool withSeparator = false;
  // repeat
  double baseGuesses = 0;
  double repeatCount = 0;
  // sequence
  bool ascending = false;
  bool spaced = false;  // every second unit of the token, read past one repeated separator
  // spatial
  std::uint8_t graph = 0;
  int turns = 0;
  int shiftedCount = 0;
  // word sequence
  int wordCount = 0;
  // the estimate, once made (0 before)
  double guesses = 0;

  int length() const { return j - i + 1; }
};

// The separators that may break up a sequence of single characters ("1 2 3 4 5 6", "a-b-c-d").
inline constexpr std::u16string_view SPACED_SEPARATORS = u" -_.,/";

struct Context {
  int referenceYear;
};

// Every match of every pattern in the text, ordered by i, then j, then pattern.
std::vector<Match> findMatches(Text text, const Context& context);

struct Guess {
  double guesses;
  std::vector<Match> sequence;  // the cheapest cover of the text, bruteforce stretches included
};

// The fewest guesses over every way of covering the text with non-overlapping matches (the gaps
// guessed character by character).
Guess mostGuessableSequence(Text text, std::vector<Match>& matches, const Context& context);

// Lower case as the page's toLowerCase makes it (U+0130 becomes two units).
std::u16string lowerCase(Text text);
char16_t lowerUnit(char16_t unit) noexcept;  // U+0130 aside
bool isUpperCaseLetter(char16_t unit);

// Overwrites a buffer of phrase material before it is freed.
void wipe(std::u16string& units);

}  // namespace orvel::estimate
