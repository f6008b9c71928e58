// Scoring phrases and generating them.
#include "orvel/strength.h"

#include <array>
#include <cstdint>

#include "orvel/crypto.h"

namespace orvel {
namespace {

using Units = std::vector<char16_t>;

// UTF-8 to UTF-16 code units; each byte of an ill-formed sequence becomes U+FFFD. Holds the phrase,
// so the caller wipes it.
Units toUtf16(std::string_view text) {
  Units units;
  units.reserve(text.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    std::size_t need = 0;
    std::uint32_t lower = 0x80, upper = 0xBF;
    if (b < 0x80) {
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    }
    if (need) {
      bool ok = i + need < n;
      for (std::size_t k = 1; ok && k <= need; ++k) {
        const std::uint8_t c = p[i + k];
        const std::uint32_t lo = k == 1 ? lower : 0x80, hi = k == 1 ? upper : 0xBF;
        if (c < lo || c > hi)
          ok = false;
        else
          cp = (cp << 6) | (c & 0x3F);
      }
      if (ok)
        len = need + 1;
      else
        cp = 0xFFFD;
    } else if (b >= 0x80) {
      cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return units;
}

bool isSeparator(char16_t u) {
  switch (u) {
    case u'-':
    case u'_':
    case u'.':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return (u >= 0x09 && u <= 0x0D) || (u >= 0x2000 && u <= 0x200A);
  }
}

bool isLineTerminator(char16_t u) {
  return u == 0x0A || u == 0x0D || u == 0x2028 || u == 0x2029;
}

constexpr std::array<std::string_view, 7> WEAK_PREFIXES{"password", "qwerty", "123",    "letmein",
                                                        "admin",    "secret", "welcome"};

bool startsWithFolded(const Units& units, std::string_view prefix) {
  if (units.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t u = units[i];
    if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
    if (u != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

StrengthResult rated(int score) {
  if (score <= 1)
    return {score, "too weak",
            "A single word is crackable in hours. Use 4+ random words or the generator below."};
  if (score == 2) return {score, "weak", "Still guessable offline. Try 4+ random words."};
  if (score <= 4) return {score, "okay", "Usable. Longer or more words would be safer."};
  if (score <= 6) return {score, "strong", "Good. Hard to guess."};
  return {score, "very strong", "Excellent. This is very hard to crack."};
}

int scoreOf(const Units& units) {
  const std::size_t length = units.size();
  int score = 0;
  for (std::size_t threshold : {8, 12, 16, 24})
    if (length >= threshold) ++score;

  bool lower = false, upper = false, digit = false, other = false;
  int runs = 0;
  bool inRun = false;
  bool triple = false;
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
  if (length < 8 && score > 1) score = 1;
  if (length < 12 && runs == 0 && score > 2) score = 2;
  if (score < 0) score = 0;
  if (score > 7) score = 7;
  return score;
}

}  // namespace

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
  if (phrase.empty()) return {0, "(empty)", "Type a phrase"};
  Units units = toUtf16(phrase);
  const int score = scoreOf(units);
  crypto::memzero(units.data(), units.size() * sizeof(char16_t));
  return rated(score);
}

std::string generatePassphrase() {
  const auto& words = passphraseWords();
  const auto count = static_cast<std::uint32_t>(words.size());
  std::string phrase;
  for (int i = 0; i < 4; ++i) {
    if (i) phrase += '-';
    phrase += words[crypto::randomUniform(count)];
  }
  phrase += '-';
  phrase += static_cast<char>('0' + crypto::randomUniform(10));
  phrase += static_cast<char>('0' + crypto::randomUniform(10));
  return phrase;
}

}  // namespace orvel
