// The guess estimate's scoring: how many guesses each match takes, and the search for the cover
// of the phrase by matches that minimises
//   l! * (product of the matches' guesses) + 10000^(l - 1)   for a cover of l matches,
// where stretches that no match covers are guessed character by character. The published zxcvbn
// method in its TypeScript form (@zxcvbn-ts/core 4.2), with its constants, in double arithmetic
// as the page's numbers are, so that the two give the same guesses.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "estimate_data.h"
#include "estimate_internal.h"

namespace orvel::estimate {
namespace {

constexpr double BRUTEFORCE_CARDINALITY = 10;
constexpr double MIN_GUESSES_BEFORE_GROWING_SEQUENCE = 10000;
constexpr double MIN_SUBMATCH_GUESSES_SINGLE_CHAR = 10;
constexpr double MIN_SUBMATCH_GUESSES_MULTI_CHAR = 50;
constexpr int MIN_YEAR_SPACE = 21;
constexpr double SEPARATOR_GUESSES = 10;  // the separators a phrase is likely to use

double nCk(double n, double k) {
  double count = n;
  if (k > count) return 0;
  if (k == 0) return 1;
  double coefficient = 1;
  for (double i = 1; i <= k; i += 1) {
    coefficient *= count;
    coefficient /= i;
    count -= 1;
  }
  return coefficient;
}

double factorial(int n) {
  double r = 1;
  for (int i = 2; i <= n; ++i) r *= i;
  return r;
}

// Ways to pick up to min(a, b) of a + b places: the variations of case or of look-alikes.
double mixedVariations(int a, int b) {
  double variations = 0;
  for (int i = 1; i <= std::min(a, b); ++i) variations += nCk(a + b, i);
  return variations;
}

// The character classes of the case rule, which reach into Latin-1 (\xbf-\xdf upper, \xdf-\xff
// lower, as the method has them).
bool upperClass(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= 0xBF && c <= 0xDF);
}
bool lowerClass(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= 0xDF && c <= 0xFF);
}
// What survives the method's case-insensitive removal of everything but letters.
bool keptAsLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0xBF && c <= 0xFE && c != 0xF7);
}
char16_t latinLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

double uppercaseVariations(Text token) {
  std::u16string word;
  word.reserve(token.size());
  for (const char16_t c : token) {
    if (keptAsLetter(c)) word.push_back(c);
  }
  const auto variations = [&word]() -> double {
    const std::size_t n = word.size();
    const bool noUpper = std::none_of(word.begin(), word.end(), upperClass);
    const bool alreadyLower =
        std::all_of(word.begin(), word.end(), [](char16_t c) { return latinLower(c) == c; });
    if ((n >= 1 && noUpper) || alreadyLower) return 1;
    // Capitalised, upper case at the end, or all upper case: common enough to count twice.
    const bool startUpper =
        n >= 2 && upperClass(word[0]) && std::none_of(word.begin() + 1, word.end(), upperClass);
    const bool endUpper =
        n >= 2 && upperClass(word[n - 1]) && std::none_of(word.begin(), word.end() - 1, upperClass);
    const bool allUpper = n >= 1 && std::none_of(word.begin(), word.end(), lowerClass);
    if (startUpper || endUpper || allUpper) return 2;
    int upper = 0;
    int lower = 0;
    for (const char16_t c : word) {
      upper += upperClass(c);
      lower += lowerClass(c);
    }
    return mixedVariations(upper, lower);
  }();
  wipe(word);
  return variations;
}

int countOf(Text text, std::u16string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != Text::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

double lookAlikeVariations(const Match& m, Text token) {
  if (!m.l33t) return 1;
  std::u16string lower = lowerCase(token);
  double variations = 1;
  for (const Substitution& s : m.subs) {
    const int subbed = countOf(lower, s.from);
    const int unsubbed = countOf(lower, std::u16string_view(&s.letter, 1));
    variations *= subbed == 0 || unsubbed == 0 ? 2 : mixedVariations(unsubbed, subbed);
  }
  wipe(lower);
  return variations;
}

double dictionaryGuesses(const Match& m, Text token) {
  return static_cast<double>(m.rank) * uppercaseVariations(token) * lookAlikeVariations(m, token) *
         (m.reversed ? 2 : 1);
}

double keyboardGuesses(const Match& m) {
  const Graph& graph = DATA.graphs[m.graph];
  const double starts = graph.keyCount;
  const double degree = static_cast<double>(graph.degreeSum) / graph.keyCount;
  const int length = m.length();
  double guesses = 0;
  for (int i = 2; i <= length; ++i) {
    const int turns = std::min(m.turns, i - 1);
    for (int j = 1; j <= turns; ++j) guesses += nCk(i - 1, j - 1) * starts * std::pow(degree, j);
  }
  if (m.shiftedCount != 0) {
    const int unshifted = length - m.shiftedCount;
    guesses *= unshifted == 0 ? 2 : mixedVariations(m.shiftedCount, unshifted);
  }
  return std::round(guesses);
}

double sequenceGuesses(const Match& m, Text token) {
  const char16_t first = token[0];
  double base = 26;
  if (std::u16string_view(u"aAzZ019").find(first) != std::u16string_view::npos) {
    base = 4;
  } else if (first >= u'0' && first <= u'9') {
    base = 10;
  }
  if (!m.ascending) base *= 2;
  if (!m.spaced) return base * static_cast<double>(token.size());
  // Our own rule (see the matching): the characters' sequence, times the choice of separator.
  const auto characters = static_cast<double>((token.size() + 1) / 2);
  return base * characters * static_cast<double>(SPACED_SEPARATORS.size());
}

double yearSpace(int year, const Context& context) {
  return std::max(std::abs(year - context.referenceYear), MIN_YEAR_SPACE);
}

double bruteforceGuesses(std::size_t length) {
  double guesses = std::pow(BRUTEFORCE_CARDINALITY, static_cast<double>(length));
  if (std::isinf(guesses)) guesses = DBL_MAX;
  // One more than the least a match of any other pattern counts, so that a match wins a tie.
  return std::max(guesses, length == 1 ? MIN_SUBMATCH_GUESSES_SINGLE_CHAR + 1
                                       : MIN_SUBMATCH_GUESSES_MULTI_CHAR + 1);
}

double patternGuesses(const Match& m, Text token, const Context& context) {
  switch (m.pattern) {
    case Pattern::bruteforce:
      return bruteforceGuesses(token.size());
    case Pattern::date:
      return yearSpace(m.year, context) * 365 * (m.withSeparator ? 4 : 1);
    case Pattern::dictionary:
      return dictionaryGuesses(m, token);
    case Pattern::regex:
      return yearSpace(m.year, context);
    case Pattern::repeat:
      return m.baseGuesses * m.repeatCount;
    case Pattern::sequence:
      return sequenceGuesses(m, token);
    case Pattern::spatial:
      return keyboardGuesses(m);
    case Pattern::separator:
      return SEPARATOR_GUESSES;
    case Pattern::wordSequence:
      return factorial(m.wordCount) * std::pow(2.0, m.wordCount - 2);
  }
  return 0;
}

// Estimated once per match.
double guessesOf(Match& m, Text text, const Context& context) {
  if (m.guesses != 0) return m.guesses;
  const Text token = text.substr(m.i, m.length());
  double least = 1;
  if (token.size() < text.size()) {
    least = token.size() == 1 ? MIN_SUBMATCH_GUESSES_SINGLE_CHAR : MIN_SUBMATCH_GUESSES_MULTI_CHAR;
  }
  m.guesses = std::max(patternGuesses(m, token, context), least);
  return m.guesses;
}

// The best cover of the text up to each index, for each number of matches in it.
class Search {
 public:
  Search(Text text, const Context& context)
      : text_(text),
        context_(context),
        best_(text.size()),
        bruteforce_(text.size() + 1),
        factorial_(text.size() + 2),
        growth_(text.size() + 2) {
    const std::size_t n = text.size();
    for (std::size_t length = 1; length <= n; ++length) {
      // A bruteforce stretch's guesses, at least those of any match shorter than the text.
      double least = 1;
      if (length < n)
        least = length == 1 ? MIN_SUBMATCH_GUESSES_SINGLE_CHAR : MIN_SUBMATCH_GUESSES_MULTI_CHAR;
      bruteforce_[length] = std::max(bruteforceGuesses(length), least);
    }
    for (std::size_t l = 0; l < factorial_.size(); ++l) {
      factorial_[l] = factorial(static_cast<int>(l));
      growth_[l] =
          l == 0 ? 0 : std::pow(MIN_GUESSES_BEFORE_GROWING_SEQUENCE, static_cast<double>(l) - 1);
    }
  }

  Guess run(std::vector<Match>& matches) {
    const int n = static_cast<int>(text_.size());
    byEnd_.resize(n);
    for (Match& m : matches) byEnd_[m.j].push_back(&m);
    for (auto& list : byEnd_) {
      std::stable_sort(list.begin(), list.end(),
                       [](const Match* a, const Match* b) { return a->i < b->i; });
    }
    for (int k = 0; k < n; ++k) advance(k);
    return unwind();
  }

 private:
  // The covers that end at k. Nothing here owns memory, so the calls below stay direct in the
  // page's build.
  void advance(int k) {
    for (Match* m : byEnd_[k]) {
      const double guesses = guessesOf(*m, text_, context_);
      if (m->i > 0) {
        const std::vector<Entry>& before = best_[m->i - 1];
        for (std::size_t l = 1; l < before.size(); ++l) {
          if (before[l].set) update(m->i, k, guesses, m, static_cast<int>(l) + 1);
        }
      } else {
        update(0, k, guesses, m, 1);
      }
    }
    bruteforceUpdate(k);
  }

  struct Entry {
    bool set = false;
    double total = 0;        // the function minimised
    double product = 0;      // the product of the guesses
    int i = 0;               // where the last match begins
    Match* match = nullptr;  // the last match; none for a bruteforce stretch
  };

  void update(int i, int k, double guesses, Match* m, int length) {
    double product = guesses;
    if (length > 1) product *= best_[i - 1][length - 1].product;
    const double total = factorial_[length] * product + growth_[length];
    std::vector<Entry>& at = best_[k];
    for (std::size_t l = 1; l < at.size() && static_cast<int>(l) <= length; ++l) {
      if (at[l].set && at[l].total <= total) return;
    }
    if (at.size() <= static_cast<std::size_t>(length)) at.resize(length + 1);
    at[length] = {true, total, product, i, m};
  }

  void bruteforceUpdate(int k) {
    update(0, k, bruteforce_[k + 1], nullptr, 1);
    for (int i = 1; i <= k; ++i) {
      const double guesses = bruteforce_[k - i + 1];
      const std::vector<Entry>& before = best_[i - 1];
      for (std::size_t l = 1; l < before.size(); ++l) {
        // Two bruteforce stretches side by side are never better than one.
        if (before[l].set && before[l].match != nullptr) {
          update(i, k, guesses, nullptr, static_cast<int>(l) + 1);
        }
      }
    }
  }

  Guess unwind() {
    const int n = static_cast<int>(text_.size());
    if (n == 0) return {1, {}};
    int length = 0;
    double least = HUGE_VAL;
    for (std::size_t l = 1; l < best_[n - 1].size(); ++l) {
      if (best_[n - 1][l].set && best_[n - 1][l].total < least) {
        length = static_cast<int>(l);
        least = best_[n - 1][l].total;
      }
    }
    if (length == 0) return {DBL_MAX, {}};  // unreachable: a single bruteforce stretch is finite
    const double guesses = best_[n - 1][length].total;
    std::vector<Match> sequence;
    for (int k = n - 1; k >= 0; --length) {
      const Entry& e = best_[k][length];
      Match m;
      if (e.match != nullptr) {
        m = *e.match;
      } else {
        m.pattern = Pattern::bruteforce;
        m.i = e.i;
        m.j = k;
        m.guesses = bruteforce_[k - e.i + 1];
      }
      sequence.insert(sequence.begin(), std::move(m));
      k = e.i - 1;
    }
    return {guesses, std::move(sequence)};
  }

  Text text_;
  const Context& context_;
  std::vector<std::vector<Entry>> best_;
  std::vector<std::vector<Match*>> byEnd_;
  std::vector<double> bruteforce_;  // by length
  std::vector<double> factorial_;
  std::vector<double> growth_;  // 10000^(l - 1)
};

}  // namespace

Guess mostGuessableSequence(Text text, std::vector<Match>& matches, const Context& context) {
  return Search(text, context).run(matches);
}

}  // namespace orvel::estimate
