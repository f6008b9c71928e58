// The guess estimate in words. Nothing here promises how fast anyone can guess: the line says how
// many guesses the estimate found, and how that compares with the rest.
#include "orvel/estimate_words.h"

#include <cmath>

namespace orvel {
namespace {

// Estimates beyond this say "over" it: a larger exponent is no more meaningful to a reader.
constexpr int SHOWN_EXPONENT_CAP = 30;

std::string_view reasonOf(const PhraseEstimate& estimate) {
  if (!estimate.weakness) return "too short";
  switch (*estimate.weakness) {
    case Weakness::commonPassword:
      return "a commonly used password";
    case Weakness::repeat:
      return "a repeated word or characters";
    case Weakness::sequence:
      return "a sequence like abc or 123";
    case Weakness::keyboard:
      return "a keyboard pattern like qwerty";
    case Weakness::date:
      return "a date or a year";
    case Weakness::dictionary:
      return "a common word or name";
    case Weakness::substitution:
      return "a common word with look-alike letters";
  }
  return "too short";
}

// 10 followed by the exponent in superscript digits: 10¹⁸.
std::string powerOfTen(int exponent) {
  static constexpr std::string_view SUPERSCRIPT[] = {"⁰", "¹", "²", "³", "⁴",
                                                     "⁵", "⁶", "⁷", "⁸", "⁹"};
  const std::string digits = std::to_string(exponent);
  std::string out = "10";
  for (const char digit : digits) out += SUPERSCRIPT[digit - '0'];
  return out;
}

std::string_view verdictAbove(double log10) {
  if (log10 < 10) return "fairly hard to guess";
  if (log10 < 14) return "hard to guess";
  return "very hard to guess";
}

}  // namespace

EstimateWords estimateWords(const PhraseEstimate& estimate) {
  // A value that is not a number counts as no guesses at all, never as many.
  const double log10 = estimate.guessesLog10 >= 0 ? estimate.guessesLog10 : 0;
  EstimateWords words;
  words.guessable = log10 < GUESSABLE_FLOOR_LOG10;
  if (words.guessable) {
    words.reason = reasonOf(estimate);
    words.line = "Easy to guess: " + words.reason;
    words.question = "This phrase is easy to guess (" + words.reason + "). Lock with it anyway?";
    return words;
  }
  const double rounded = std::floor(log10 + 0.5);
  words.line = rounded > SHOWN_EXPONENT_CAP
                   ? "Over " + powerOfTen(SHOWN_EXPONENT_CAP) + " guesses: "
                   : "About " + powerOfTen(static_cast<int>(rounded)) + " guesses: ";
  words.line += verdictAbove(log10);
  return words;
}

}  // namespace orvel
