// A realistic estimate of how many guesses an attacker needs for a phrase, beside the strength
// gate: the gate keeps weak phrases out by rule, this says how soon a guessing attack finds one.
#pragma once

#include <optional>
#include <string_view>

namespace orvel {

// The kind of pattern that makes a phrase easy to guess, where the estimate found one.
enum class Weakness {
  commonPassword,  // on a list of passwords people use
  repeat,          // the same character or word again and again
  sequence,        // abc, 12345, zyx
  keyboard,        // a walk along the keyboard: qwerty, 1qaz
  date,            // a date or a recent year
  dictionary,      // a name or a dictionary word
  substitution,    // a word with letters swapped for look-alikes: p@ssw0rd
};

struct PhraseEstimate {
  double guessesLog10 = 0;           // the estimated number of guesses, as a base-10 logarithm
  std::optional<Weakness> weakness;  // what makes it easy to guess; none when nothing stands out
};

// Phrases estimated below 10^GUESSABLE_FLOOR_LOG10 guesses ask before they lock a vault.
inline constexpr double GUESSABLE_FLOOR_LOG10 = 8;

// Takes the phrase as typed (UTF-8; bytes that are not UTF-8 count as replacement characters).
// Never fails.
PhraseEstimate phraseEstimate(std::string_view phrase);

// The weakness's name in the page API and the tool: "common-password", "repeat", "sequence",
// "keyboard", "date", "dictionary", "substitution".
std::string_view weaknessName(Weakness weakness);

}  // namespace orvel
