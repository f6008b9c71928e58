// The guess estimate: the phrase as UTF-16 code units (as the page holds it), cut to a bounded
// prefix, matched (estimate_matching.cpp), the cheapest cover searched (estimate_scoring.cpp), and
// the pattern that saves an attacker the most named as its weakness.
#include "orvel/estimate.h"

#include <cmath>
#include <ctime>
#include <string>

#include "estimate_data.h"
#include "estimate_internal.h"
#include "orvel/utf8.h"

namespace orvel {
namespace {

// Only the first 256 code units are estimated: the search grows faster than the phrase (about
// the cube of its length in the worst case), and 256 units already estimate far above any floor
// unless they are one long pattern. The maintained estimator we compare with cuts at the same
// length, so the two agree on longer phrases too.
constexpr std::size_t ESTIMATED_UNITS = 256;

// Dates near this year are the likeliest: the current year, as the page's clock gives it.
int currentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local.tm_year + 1900;
}

std::optional<Weakness> weaknessOf(const estimate::Match& m) {
  using estimate::ListKind;
  using estimate::Pattern;
  switch (m.pattern) {
    case Pattern::dictionary:
      if (m.l33t) return Weakness::substitution;
      if (!m.reversed && estimate::DATA.lists[m.list].kind == ListKind::passwords) {
        return Weakness::commonPassword;
      }
      return Weakness::dictionary;
    case Pattern::wordSequence:
      return Weakness::dictionary;
    case Pattern::repeat:
      return Weakness::repeat;
    case Pattern::sequence:
      return Weakness::sequence;
    case Pattern::spatial:
      return Weakness::keyboard;
    case Pattern::date:
    case Pattern::regex:
      return Weakness::date;
    case Pattern::bruteforce:
    case Pattern::separator:
      return std::nullopt;
  }
  return std::nullopt;
}

// The weakness is named by the match that saves the most against guessing its characters one by
// one (ten guesses each): its length minus the base-10 logarithm of its guesses. The first such
// match wins a tie; a match that saves nothing names nothing.
std::optional<Weakness> namedWeakness(const std::vector<estimate::Match>& sequence) {
  std::optional<Weakness> named;
  double most = 0;
  for (const estimate::Match& m : sequence) {
    const std::optional<Weakness> weakness = weaknessOf(m);
    if (!weakness) continue;
    const double saved = m.length() - std::log10(m.guesses);
    if (saved > most) {
      most = saved;
      named = weakness;
    }
  }
  return named;
}

}  // namespace

PhraseEstimate phraseEstimate(std::string_view phrase) {
  // Only the bytes that can reach the estimated prefix are decoded: at most 3 bytes per unit.
  std::u16string units =
      utf16Units(phrase.substr(0, std::min(phrase.size(), ESTIMATED_UNITS * 3 + 3)));
  if (units.size() > ESTIMATED_UNITS) units.resize(ESTIMATED_UNITS);
  const estimate::Context context{currentYear()};
  std::vector<estimate::Match> matches = estimate::findMatches(units, context);
  const estimate::Guess guess = estimate::mostGuessableSequence(units, matches, context);
  estimate::wipe(units);
  PhraseEstimate out;
  out.guessesLog10 = guess.guesses == 0 ? 0 : std::log(guess.guesses) / std::log(10.0);
  out.weakness = namedWeakness(guess.sequence);
  return out;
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
