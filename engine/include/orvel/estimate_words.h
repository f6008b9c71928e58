// What a guess estimate says to people, in one place for the window, the web version and the tool:
// the line under the strength meter and the reason a lock asks before it uses a guessable phrase.
#pragma once

#include <string>
#include <string_view>

#include "orvel/estimate.h"

namespace orvel {

struct EstimateWords {
  // Below the floor a lock asks first (the window) or needs consent (the tool).
  bool guessable = false;
  // "Easy to guess: a repeated word or characters" below the floor, "About 10¹¹ guesses: hard to
  // guess" above it. The exponent is written in superscript digits.
  std::string line;
  // What makes it guessable, to go in a sentence: "a repeated word or characters". Empty above the
  // floor.
  std::string reason;
  // The window's question before such a lock: "This phrase is easy to guess (REASON). Lock with it
  // anyway?" Empty above the floor.
  std::string question;
};

EstimateWords estimateWords(const PhraseEstimate& estimate);

// The tool's refusal where it has no terminal to ask at (the phrase came from a file).
inline constexpr std::string_view GUESSABLE_REFUSAL_TOOL =
    "not locked: the phrase is easy to guess; --accept-guessable-phrase locks with it anyway";

}  // namespace orvel
