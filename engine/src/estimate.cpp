// The guess estimate. For now a brute-force bound only: ten guesses per character.
#include "orvel/estimate.h"

namespace orvel {

PhraseEstimate phraseEstimate(std::string_view phrase) {
  return PhraseEstimate{static_cast<double>(phrase.size()), std::nullopt};
}

std::string_view weaknessName(Weakness weakness) {
  switch (weakness) {
    case Weakness::commonPassword:
      return "common-password";
    case Weakness::repeat:
      return "repeat";
    case Weakness::sequence:
      return "sequence";
    case Weakness::keyboard:
      return "keyboard";
    case Weakness::date:
      return "date";
    case Weakness::dictionary:
      return "dictionary";
    case Weakness::substitution:
      return "substitution";
  }
  return {};
}

}  // namespace orvel
