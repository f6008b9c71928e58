// Scoring phrases and generating them.
#include "orvel/strength.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "orvel/codec.h"
#include "orvel/constants.h"
#include "orvel/crypto.h"

namespace orvel {
namespace {

using Units = std::u16string;

// Separator units are hyphen, underscore, dot or any ECMAScript white space; runs of them count as
// breaks between words.
bool isSeparator(char16_t u) {
  return u == u'-' || u == u'_' || u == u'.' || isEcmaWhiteSpace(u);
}

// These are the four ECMAScript line terminators. Three of them in a row do not count as a repeat.
bool isLineTerminator(char16_t u) {
  return u == 0x0A || u == 0x0D || u == 0x2028 || u == 0x2029;
}

// Matched only at the start of the phrase, after folding ASCII capitals. One match costs 4 points,
// however many prefixes would match.
constexpr std::array<std::string_view, 7> WEAK_PREFIXES{"password", "qwerty", "123",    "letmein",
                                                        "admin",    "secret", "welcome"};

// Folds only A–Z in the phrase; the prefixes are lowercase ASCII. So "Password1" and "QWERTYuiop"
// both match.
bool startsWithFolded(const Units& units, std::string_view prefix) {
  if (units.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t u = units[i];
    if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
    if (u != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

// Score bands: 0–1 too weak, 2 weak, 3–4 okay, 5–6 strong, 7 very strong.
StrengthResult rated(int score) {
  if (score <= 1)
    return {score, "too weak",
            "A single word is crackable in hours. Use 4+ random words or the generator below."};
  if (score == 2) return {score, "weak", "Still guessable offline. Try 4+ random words."};
  if (score <= 4) return {score, "okay", "Usable. Longer or more words would be safer."};
  if (score <= 6) return {score, "strong", "Good. Hard to guess."};
  return {score, "very strong", "Excellent. This is very hard to crack."};
}

// Scores UTF-16 code units, the way JavaScript counts length. For "correct-horse-battery-staple",
// 28 units give 4 length points, lowercase plus other gives 2, and three separator runs give 1,
// for 7. For "Password123", length gives 1 and classes give 2, then the prefix takes 4, and the
// result is clamped to 0.
int scoreOf(const Units& units) {
  const std::size_t length = units.size();
  int score = 0;
  for (std::size_t threshold : {8, 12, 16, 24})
    if (length >= threshold) ++score;

  bool lower = false, upper = false, digit = false, other = false;
  int runs = 0;
  bool inRun = false;
  bool triple = false;
  // Each unit falls into exactly one class. Separators, non-ASCII units and each half of a
  // surrogate pair count as other.
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t u = units[i];
    if (u >= u'a' && u <= u'z')
      lower = true;
    else if (u >= u'A' && u <= u'Z')
      upper = true;
    else if (u >= u'0' && u <= u'9')
      digit = true;
    else
      other = true;
    const bool sep = isSeparator(u);
    // Counts maximal stretches of separators, so "a--b c" has two runs, not three.
    if (sep && !inRun) ++runs;
    inRun = sep;
    if (i >= 2 && u == units[i - 1] && u == units[i - 2] && !isLineTerminator(u)) triple = true;
  }
  const int classes = lower + upper + digit + other;
  score += classes < 2 ? classes : 2;
  if (runs >= 3) ++score;
  if (runs >= 4) ++score;

  if (triple) score -= 2;
  for (auto prefix : WEAK_PREFIXES) {
    if (startsWithFolded(units, prefix)) {
      score -= 4;
      break;
    }
  }
  // These caps come after the penalties. Under 8 units the score is at most 1, and under 12 with
  // no separator it is at most 2. The score is then clamped to 0..7.
  if (length < 8 && score > 1) score = 1;
  if (length < 12 && runs == 0 && score > 2) score = 2;
  if (score < 0) score = 0;
  if (score > 7) score = 7;
  return score;
}

}  // namespace

// Split once, on the first call, from PASSPHRASE_WORDS on ASCII white space. Duplicates are kept,
// and each takes its own index.
const std::vector<std::string_view>& passphraseWords() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> out;
    std::string_view rest = PASSPHRASE_WORDS;
    while (!rest.empty()) {
      const std::size_t start = rest.find_first_not_of(" \t\n\r\f\v");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const std::size_t end = rest.find_first_of(" \t\n\r\f\v");
      out.push_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return out;
  }();
  return words;
}

StrengthResult passwordStrength(std::string_view phrase) {
  // An empty phrase gets score 0 and its own label before any scoring happens.
  if (phrase.empty()) return {0, "(empty)", "Type a phrase"};
  // The phrase's code units: wiped once scored.
  Units units = utf16Units(phrase);
  const int score = scoreOf(units);
  crypto::memzero(units.data(), units.size() * sizeof(char16_t));
  return rated(score);
}

StrengthGate strengthGate(std::string_view phrase, GateAudience audience) {
  StrengthGate gate{passwordStrength(phrase), false, {}};
  // refusal is filled only when the score is below MIN_STRENGTH_SCORE, in the wording for the
  // given audience; otherwise it stays empty.
  gate.passes = gate.strength.score >= MIN_STRENGTH_SCORE;
  if (!gate.passes) {
    gate.refusal =
        audience == GateAudience::page ? WEAK_PHRASE_REFUSAL_PAGE : WEAK_PHRASE_REFUSAL_TOOL;
  }
  return gate;
}

// The phrase is four words, each followed by a hyphen, then two decimal digits, as in
// word-word-word-word-07. The room holds four of the longest word, four hyphens and two digits:
// with a 9-letter longest word, that is 42 bytes.
SecretText generatePassphrase() {
  const auto& words = passphraseWords();
  const auto count = static_cast<std::uint32_t>(words.size());
  // Built in secret storage of room for the longest phrase, then moved to storage of its size.
  std::size_t longest = 0;
  for (const std::string_view word : words) longest = std::max(longest, word.size());
  SecretBytes room(4 * (longest + 1) + 2);
  std::size_t at = 0;
  const auto put = [&](std::string_view text) {
    std::copy(text.begin(), text.end(), room.data() + at);
    at += text.size();
  };
  for (int i = 0; i < 4; ++i) {
    put(words[crypto::randomUniform(count)]);
    put("-");
  }
  for (int i = 0; i < 2; ++i) {
    const char digit = static_cast<char>('0' + crypto::randomUniform(10));
    put(std::string_view(&digit, 1));
  }
  // Only the first at bytes are copied out.
  return SecretText::copyOf(room.text().substr(0, at));
}

}  // namespace orvel
