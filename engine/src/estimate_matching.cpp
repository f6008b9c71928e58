// The guess estimate's matchers: every stretch of a phrase that a guessing attack tries early —
// words of the ranked lists (also reversed and with look-alikes), dates and recent years, repeats,
// sequences, keyboard walks, separators between words, and runs of words of a known series.
// Each follows the published zxcvbn method in its TypeScript form (@zxcvbn-ts/core 4.2), rule for
// rule, so that the two estimate the same guesses; the tests compare them on a corpus.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "estimate_data.h"
#include "estimate_internal.h"
#include "orvel/crypto.h"
#include "orvel/utf8.h"

namespace orvel::estimate {
namespace {

constexpr int DATE_MIN_YEAR = 1000;
constexpr int DATE_MAX_YEAR = 2050;
// The most look-alike readings of a phrase that are tried.
constexpr std::size_t LOOK_ALIKE_READINGS = 100;
constexpr int SEQUENCE_MAX_DELTA = 5;

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool isLineTerminator(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

// --- the ranked lists, as one hash table built on first use ------------------------------------

// Word -> (list, rank) for every entry of every list. Entries of one word in several lists sit in
// several slots; a look-up collects them all.
class Lists {
 public:
  struct Hit {
    std::uint8_t list;
    std::uint32_t rank;
    std::string_view word;
  };

  Lists() {
    std::size_t total = 0;
    for (const WordList& list : DATA.lists) {
      total += list.count;
      if (list.kind == ListKind::wordSequence) {
        maxSequenceLength_ = std::max(maxSequenceLength_, static_cast<int>(list.maxLength));
      }
      maxLength_ = std::max(maxLength_, static_cast<int>(list.maxLength));
    }
    std::size_t size = 1;
    while (size < total * 2) size <<= 1;
    prefixes_.assign(PREFIX_BITS / 64, 0);
    sequencePrefixes_.assign(PREFIX_BITS / 64, 0);
    mask_ = size - 1;
    slots_.assign(size, 0);
    entries_.reserve(total + 1);
    entries_.push_back({});  // slot value 0 means empty
    for (std::size_t l = 0; l < DATA.lists.size(); ++l) {
      std::string_view words = DATA.lists[l].words;
      std::uint32_t rank = 1;
      while (!words.empty()) {
        const std::size_t end = words.find('\n');
        const std::string_view word = words.substr(0, end);
        words.remove_prefix(end + 1);
        std::uint32_t h = HASH_START;
        for (std::size_t k = 0; k < word.size(); ++k) {
          h = hashStep(h, word[k]);
          if (k + 1 < word.size()) {
            markPrefix(prefixes_, h);
            if (DATA.lists[l].kind == ListKind::wordSequence) markPrefix(sequencePrefixes_, h);
          }
        }
        std::size_t at = h & mask_;
        while (slots_[at] != 0) at = (at + 1) & mask_;
        slots_[at] = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back({word.data(), static_cast<std::uint32_t>(word.size()),
                            static_cast<std::uint8_t>(l), rank++});
      }
    }
  }

  int maxLength(bool wordSequenceOnly) const {
    return wordSequenceOnly ? maxSequenceLength_ : maxLength_;
  }

  static constexpr std::uint32_t HASH_START = 2166136261u;
  static std::uint32_t hashStep(std::uint32_t h, char c) {
    return (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  }

  // Whether some word may begin with the bytes of this hash (false positives happen, never false
  // negatives), so a search can stop extending a stretch that begins no word.
  bool mayBePrefix(std::uint32_t h, bool wordSequenceOnly) const {
    const std::uint32_t bit = (h >> 7) & (PREFIX_BITS - 1);
    return ((wordSequenceOnly ? sequencePrefixes_ : prefixes_)[bit / 64] >> (bit % 64)) & 1;
  }

  // The hits of a word, whose hash is `h`, in the lists' order (at most one per list).
  template <std::size_t N>
  std::size_t find(std::string_view word, std::uint32_t h, bool wordSequenceOnly,
                   std::array<Hit, N>& hits) const noexcept {
    std::size_t count = 0;
    for (std::size_t at = h & mask_; slots_[at] != 0 && count < N; at = (at + 1) & mask_) {
      const Entry& e = entries_[slots_[at]];
      if (e.length != word.size() || std::string_view(e.word, e.length) != word) continue;
      if (wordSequenceOnly && DATA.lists[e.list].kind != ListKind::wordSequence) continue;
      Hit hit{e.list, e.rank, std::string_view(e.word, e.length)};
      std::size_t k = count++;
      for (; k > 0 && hits[k - 1].list > hit.list; --k) hits[k] = hits[k - 1];
      hits[k] = hit;
    }
    return count;
  }

 private:
  struct Entry {
    const char* word;
    std::uint32_t length;
    std::uint8_t list;
    std::uint32_t rank;
  };

  static constexpr std::uint32_t PREFIX_BITS = 1u << 23;

  static void markPrefix(std::vector<std::uint64_t>& bits, std::uint32_t h) {
    const std::uint32_t bit = (h >> 7) & (PREFIX_BITS - 1);
    bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::uint64_t> prefixes_;
  std::vector<std::uint64_t> sequencePrefixes_;
  std::vector<Entry> entries_;
  std::size_t mask_ = 0;
  int maxLength_ = 0;
  int maxSequenceLength_ = 0;
};

const Lists& lists() {
  static const Lists instance;
  return instance;
}

// Phrase material held for one estimate, wiped when it ends. Fixed buffers, so the search's inner
// loop calls nothing that can throw (in the page, every call that can throw out of a function
// with cleanups goes through a slow trampoline).
struct Scratch {
  std::array<char, 128> bytes{};  // a stretch of the phrase as UTF-8
  std::size_t byteCount = 0;
  std::array<Lists::Hit, 64> hits{};
  std::size_t hitCount = 0;
  Scratch() = default;
  ~Scratch() { crypto::memzero(bytes.data(), bytes.size()); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string_view utf8() const noexcept { return {bytes.data(), byteCount}; }

  // Appends a code point (not a surrogate); false when the buffer is full.
  bool append(char32_t c) noexcept {
    if (byteCount + 4 > bytes.size()) return false;
    if (c < 0x80) {
      bytes[byteCount++] = static_cast<char>(c);
    } else if (c < 0x800) {
      bytes[byteCount++] = static_cast<char>(0xC0 | (c >> 6));
      bytes[byteCount++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[byteCount++] = static_cast<char>(0xE0 | (c >> 12));
      bytes[byteCount++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[byteCount++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes[byteCount++] = static_cast<char>(0xF0 | (c >> 18));
      bytes[byteCount++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[byteCount++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[byteCount++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return true;
  }
};

struct WipedUnits {
  std::u16string units;
  explicit WipedUnits(std::u16string u) : units(std::move(u)) {}
  ~WipedUnits() { wipe(units); }
  WipedUnits(WipedUnits&& other) noexcept : units(std::move(other.units)) {}
  WipedUnits(const WipedUnits&) = delete;
  WipedUnits& operator=(const WipedUnits&) = delete;
};

// --- dictionary ---------------------------------------------------------------------------------

// Every stretch of the text whose lower case is a list word; with `cover`, only the stretches
// that hold one of those (sorted) indexes.
void matchDictionary(Text text, bool wordSequenceOnly, Scratch& scratch, std::vector<Match>& out,
                     const std::vector<int>* cover = nullptr) {
  const Lists& table = lists();
  const WipedUnits lower(lowerCase(text));
  const int n = static_cast<int>(text.size());
  const int width = table.maxLength(wordSequenceOnly);
  std::size_t nextCover = 0;
  for (int i = 0; i < n; ++i) {
    int least = i;  // the first end that holds an index of `cover`
    if (cover != nullptr) {
      while (nextCover < cover->size() && (*cover)[nextCover] < i) ++nextCover;
      if (nextCover == cover->size()) break;
      least = (*cover)[nextCover];
      if (least - i + 1 > width) continue;
    }
    // The stretch from i grows one unit at a time, its UTF-8 bytes and their hash with it.
    scratch.byteCount = 0;
    std::uint32_t h = Lists::HASH_START;
    for (int j = i; j < n && j - i + 1 <= width; ++j) {
      const char32_t c = lower.units[j];
      if (c >= 0xD800 && c <= 0xDFFF) break;  // no list word holds a surrogate
      const std::size_t from = scratch.byteCount;
      if (!scratch.append(c)) break;
      for (std::size_t k = from; k < scratch.byteCount; ++k)
        h = Lists::hashStep(h, scratch.bytes[k]);
      scratch.hitCount =
          j >= least ? table.find(scratch.utf8(), h, wordSequenceOnly, scratch.hits) : 0;
      for (std::size_t x = 0; x < scratch.hitCount; ++x) {
        const Lists::Hit& hit = scratch.hits[x];
        Match m;
        m.pattern = Pattern::dictionary;
        m.i = i;
        m.j = j;
        m.rank = hit.rank;
        m.list = hit.list;
        m.word = hit.word;
        out.push_back(std::move(m));
      }
      if (!table.mayBePrefix(h, wordSequenceOnly)) break;
    }
  }
}

void matchReversed(Text text, bool wordSequenceOnly, Scratch& scratch, std::vector<Match>& out) {
  const WipedUnits reversed(std::u16string(text.rbegin(), text.rend()));
  std::vector<Match> found;
  matchDictionary(reversed.units, wordSequenceOnly, scratch, found);
  const int n = static_cast<int>(text.size());
  for (Match& m : found) {
    const int i = n - 1 - m.j;
    m.j = n - 1 - m.i;
    m.i = i;
    m.reversed = true;
    out.push_back(std::move(m));
  }
}

// One reading of the phrase with look-alikes replaced by letters, and where each was replaced
// (at its index in the reading).
struct Reading {
  struct Change {
    int at;
    char16_t letter;
    std::u16string_view from;
  };
  WipedUnits text;
  std::vector<Change> changes;
  bool onlyFull;
};

// The readings in the order the method makes them: first those that replace every look-alike
// they can, then those that leave some in place; the widest look-alike first at each index, and
// never a fourth replacement in a row of the same look-alike.
class Readings {
 public:
  explicit Readings(Text text) : text_(text) { buffer_.reserve(text.size()); }
  ~Readings() { wipe(buffer_); }

  std::vector<Reading> all() {
    changes_.reserve(text_.size());
    step(true, true, 0, {}, 0);
    step(false, true, 0, {}, 0);
    return std::move(found_);
  }

 private:
  // One index further. Nothing here owns memory, so the recursion stays cheap in the page too.
  void step(bool onlyFull, bool isFull, std::size_t index, std::u16string_view lastFrom,
            int runOfSame) {
    if (found_.size() >= LOOK_ALIKE_READINGS) return;
    if (index == text_.size()) {
      if (onlyFull == isFull) found_.push_back({WipedUnits(buffer_), changes_, onlyFull});
      return;
    }
    // The look-alikes that start here, longest first; within one, the letters in table order.
    static const std::size_t longest = [] {
      std::size_t most = 0;
      for (const LookAlike& l : DATA.lookAlikes) most = std::max(most, l.from.size());
      return most;
    }();
    static const std::array<bool, 128> starts = [] {
      std::array<bool, 128> first{};
      for (const LookAlike& l : DATA.lookAlikes) first[l.from[0] & 0x7F] = true;
      return first;
    }();
    if (text_[index] >= 128 || !starts[text_[index]]) {
      buffer_.push_back(text_[index]);
      step(onlyFull, isFull, index + 1, lastFrom, runOfSame);
      buffer_.pop_back();
      return;
    }
    bool hasSubs = false;
    for (std::size_t width = std::min(longest, text_.size() - index); width >= 1; --width) {
      const std::u16string_view from = text_.substr(index, width);
      bool terminal = false;
      for (const LookAlike& l : DATA.lookAlikes) terminal = terminal || l.from == from;
      if (!terminal) continue;
      if (lastFrom == from && runOfSame >= 3) continue;
      hasSubs = true;
      for (const LookAlike& l : DATA.lookAlikes) {
        if (l.from != from) continue;
        buffer_.push_back(l.letter);
        changes_.push_back({static_cast<int>(buffer_.size() - 1), l.letter, l.from});
        step(onlyFull, isFull, index + width, l.from, lastFrom == from ? runOfSame + 1 : 1);
        changes_.pop_back();
        buffer_.pop_back();
        if (found_.size() >= LOOK_ALIKE_READINGS) return;
      }
    }
    if (!onlyFull || !hasSubs) {
      buffer_.push_back(text_[index]);
      step(onlyFull, isFull && !hasSubs, index + 1, lastFrom, runOfSame);
      buffer_.pop_back();
    }
  }

  Text text_;
  std::u16string buffer_;
  std::vector<Reading::Change> changes_;  // those of the reading being built
  std::vector<Reading> found_;
};

bool sameLowerWord(Text token, std::string_view word, Scratch& scratch) {
  scratch.byteCount = 0;
  for (const char16_t c : token) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    const bool fits =
        c == 0x130 ? scratch.append(u'i') && scratch.append(0x307) : scratch.append(lowerUnit(c));
    if (!fits || scratch.byteCount > word.size()) return false;
  }
  return scratch.utf8() == word;
}

void matchLookAlikes(Text text, bool wordSequenceOnly, Scratch& scratch, std::vector<Match>& out) {
  std::vector<Match> kept;
  std::set<std::tuple<int, int, std::uint8_t, const char*>> included;
  bool hasFullMatch = false;
  for (const Reading& reading : Readings(text).all()) {
    if (hasFullMatch) break;
    // A match that holds no look-alike is the plain word and is dropped below; only a reading
    // without any look-alike can still be a word as a whole, which ends the search.
    std::vector<int> changed;
    for (const Reading::Change& c : reading.changes) changed.push_back(c.at);
    std::vector<Match> found;
    if (changed.empty()) {
      std::vector<Match> whole;
      matchDictionary(reading.text.units, wordSequenceOnly, scratch, whole);
      hasFullMatch = std::any_of(whole.begin(), whole.end(), [&](const Match& m) {
        return m.i == 0 && m.j == static_cast<int>(text.size()) - 1;
      });
      continue;
    }
    matchDictionary(reading.text.units, wordSequenceOnly, scratch, found, &changed);
    // How far each change has moved the reading against the phrase (a look-alike may be longer
    // than its letter): extraBefore[k] for the changes before the k-th.
    std::vector<int> extraBefore(changed.size() + 1, 0);
    for (std::size_t k = 0; k < changed.size(); ++k) {
      extraBefore[k + 1] = extraBefore[k] + static_cast<int>(reading.changes[k].from.size()) - 1;
    }
    for (Match& m : found) {
      // Back to the phrase's own coordinates, with the look-alikes used inside the match.
      const auto first = std::lower_bound(changed.begin(), changed.end(), m.i) - changed.begin();
      const auto last = std::upper_bound(changed.begin(), changed.end(), m.j) - changed.begin();
      const int i = m.i + extraBefore[first];
      const int j = m.j + extraBefore[last];
      std::vector<Substitution> subs;
      for (auto k = first; k < last; ++k) {
        const Reading::Change& c = reading.changes[k];
        const bool seen = std::any_of(subs.begin(), subs.end(), [&](const Substitution& s) {
          return s.letter == c.letter && s.from == c.from;
        });
        if (!seen) subs.push_back({c.letter, c.from});
      }
      if (!hasFullMatch) hasFullMatch = i == 0 && j == static_cast<int>(text.size()) - 1;
      if (included.count({i, j, m.list, m.word.data()}) != 0 ||
          sameLowerWord(text.substr(i, j - i + 1), m.word, scratch)) {
        continue;
      }
      included.insert({i, j, m.list, m.word.data()});
      m.i = i;
      m.j = j;
      m.l33t = true;
      m.subs = std::move(subs);
      kept.push_back(std::move(m));
    }
  }
  // A single look-alike (1 for i, 4 for a) is everywhere: left out.
  for (Match& m : kept) {
    if (m.length() > 1) out.push_back(std::move(m));
  }
}

// --- dates and years --------------------------------------------------------------------------

struct DayMonth {
  int day;
  int month;
};

bool dayMonth(int a, int b, DayMonth& out) {
  for (const auto& [day, month] : {std::pair{a, b}, std::pair{b, a}}) {
    if (day >= 1 && day <= 31 && month >= 1 && month <= 12) {
      out = {day, month};
      return true;
    }
  }
  return false;
}

int fourDigitYear(int year) {
  if (year > 99) return year;
  return year > 50 ? year + 1900 : year + 2000;
}

// The year of a day, month and year in some order; none when the three cannot be a date.
bool dateYear(const std::array<int, 3>& v, int& year) {
  if (v[1] > 31 || v[1] <= 0) return false;
  int over12 = 0;
  int over31 = 0;
  int under1 = 0;
  for (const int x : v) {
    if ((x > 99 && x < DATE_MIN_YEAR) || x > DATE_MAX_YEAR) return false;
    over31 += x > 31;
    over12 += x > 12;
    under1 += x <= 0;
  }
  if (over31 >= 2 || over12 == 3 || under1 >= 2) return false;
  const std::array<std::pair<int, std::pair<int, int>>, 2> splits = {
      std::pair{v[2], std::pair{v[0], v[1]}}, std::pair{v[0], std::pair{v[1], v[2]}}};
  DayMonth dm{};
  for (const auto& [y, rest] : splits) {
    if (y >= DATE_MIN_YEAR && y <= DATE_MAX_YEAR) {
      if (!dayMonth(rest.first, rest.second, dm)) return false;
      year = y;
      return true;
    }
  }
  for (const auto& [y, rest] : splits) {
    if (dayMonth(rest.first, rest.second, dm)) {
      year = fourDigitYear(y);
      return true;
    }
  }
  return false;
}

int number(Text digits) {
  int v = 0;
  for (const char16_t c : digits) v = v * 10 + (c - u'0');
  return v;
}

bool isDateSeparator(char16_t c) {
  return isEcmaWhiteSpace(c) || c == u'/' || c == u'\\' || c == u'_' || c == u'.' || c == u'-';
}

void matchDates(Text text, const Context& context, std::vector<Match>& out) {
  static constexpr std::array<std::array<std::pair<int, int>, 4>, 9> SPLITS = {{
      {},
      {},
      {},
      {},
      {{{1, 2}, {2, 3}}},
      {{{1, 3}, {2, 3}, {2, 4}}},
      {{{1, 2}, {2, 4}, {4, 5}}},
      {{{1, 3}, {2, 3}, {4, 5}, {4, 6}}},
      {{{2, 4}, {4, 6}}},
  }};
  const int n = static_cast<int>(text.size());
  std::vector<Match> found;
  // Digits alone, 4 to 8 of them: the reading whose year is nearest the reference year.
  for (int i = 0; i <= std::abs(n - 4); ++i) {
    for (int j = i + 3; j <= i + 7 && j < n; ++j) {
      const Text token = text.substr(i, j - i + 1);
      if (!std::all_of(token.begin(), token.end(), isDigit)) continue;
      bool any = false;
      int best = 0;
      for (const auto& [k, l] : SPLITS[token.size()]) {
        if (k == 0) break;
        int year = 0;
        const std::array<int, 3> v = {number(token.substr(0, k)), number(token.substr(k, l - k)),
                                      number(token.substr(l))};
        if (!dateYear(v, year)) continue;
        if (!any ||
            std::abs(year - context.referenceYear) < std::abs(best - context.referenceYear)) {
          best = year;
        }
        any = true;
      }
      if (!any) continue;
      Match m;
      m.pattern = Pattern::date;
      m.i = i;
      m.j = j;
      m.year = best;
      found.push_back(std::move(m));
    }
  }
  // 1 to 4 digits, a separator, 1 or 2 digits, the same separator, 1 to 4 digits.
  std::vector<Match> separated;
  for (int i = 0; i <= std::abs(n - 6); ++i) {
    for (int j = i + 5; j <= i + 9 && j < n; ++j) {
      const Text token = text.substr(i, j - i + 1);
      std::size_t a = 0;
      while (a < token.size() && isDigit(token[a])) ++a;
      if (a < 1 || a > 4 || a == token.size() || !isDateSeparator(token[a])) continue;
      std::size_t b = a + 1;
      while (b < token.size() && isDigit(token[b])) ++b;
      if (b - a - 1 < 1 || b - a - 1 > 2 || b == token.size() || token[b] != token[a]) continue;
      std::size_t c = b + 1;
      while (c < token.size() && isDigit(token[c])) ++c;
      if (c != token.size() || c - b - 1 < 1 || c - b - 1 > 4) continue;
      int year = 0;
      const std::array<int, 3> v = {number(token.substr(0, a)),
                                    number(token.substr(a + 1, b - a - 1)),
                                    number(token.substr(b + 1))};
      if (!dateYear(v, year)) continue;
      Match m;
      m.pattern = Pattern::date;
      m.i = i;
      m.j = j;
      m.year = year;
      m.withSeparator = true;
      found.push_back(std::move(m));
    }
  }
  // Dates inside other dates are noise.
  std::vector<Match> kept;
  for (std::size_t x = 0; x < found.size(); ++x) {
    bool inside = false;
    for (std::size_t y = 0; y < found.size() && !inside; ++y) {
      inside = x != y && found[y].i <= found[x].i && found[y].j >= found[x].j;
    }
    if (!inside) kept.push_back(found[x]);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Match& a, const Match& b) {
    return a.i != b.i ? a.i < b.i : a.j < b.j;
  });
  for (Match& m : kept) out.push_back(std::move(m));
}

// 1900 to 2029, wherever they stand.
void matchRecentYears(Text text, std::vector<Match>& out) {
  for (std::size_t p = 0; p + 4 <= text.size();) {
    const Text t = text.substr(p, 4);
    const bool year = std::all_of(t.begin(), t.end(), isDigit) &&
                      ((t[0] == u'1' && t[1] == u'9') ||
                       (t[0] == u'2' && t[1] == u'0' && t[2] >= u'0' && t[2] <= u'2'));
    if (!year) {
      ++p;
      continue;
    }
    Match m;
    m.pattern = Pattern::regex;
    m.i = static_cast<int>(p);
    m.j = static_cast<int>(p + 3);
    m.year = number(t);
    out.push_back(std::move(m));
    p += 4;
  }
}

// --- repeats ------------------------------------------------------------------------------------

// How many times the unit of `length` at `start` occurs back to back from there (at least 1).
int copiesAt(Text text, std::size_t start, std::size_t length) {
  const Text unit = text.substr(start, length);
  int copies = 1;
  for (std::size_t at = start + length;
       at + length <= text.size() && text.substr(at, length) == unit; at += length) {
    ++copies;
  }
  return copies;
}

// A unit repeated at `start`: the longest (greedy) or shortest (lazy) that repeats at least once;
// 0 when none does. A unit never spans a line terminator.
std::size_t repeatedUnit(Text text, std::size_t start, bool longest) {
  std::size_t run = 0;
  while (start + run < text.size() && !isLineTerminator(text[start + run])) ++run;
  const std::size_t most = std::min(run, (text.size() - start) / 2);
  for (std::size_t k = 0; k < most; ++k) {
    const std::size_t length = longest ? most - k : k + 1;
    if (copiesAt(text, start, length) >= 2) return length;
  }
  return 0;
}

void matchRepeats(Text text, const Context& context, std::vector<Match>& out) {
  std::size_t last = 0;
  while (last < text.size()) {
    std::size_t start = last;
    while (start < text.size() && repeatedUnit(text, start, false) == 0) ++start;
    if (start >= text.size()) break;
    const std::size_t greedy = repeatedUnit(text, start, true);
    const std::size_t lazy = repeatedUnit(text, start, false);
    const std::size_t greedyLength = greedy * copiesAt(text, start, greedy);
    const std::size_t lazyLength = lazy * copiesAt(text, start, lazy);
    std::size_t length = lazyLength;
    std::size_t base = lazy;
    if (greedyLength > lazyLength) {
      // The greedy stretch may itself repeat a shorter unit (aabaab in aabaabaabaab).
      length = greedyLength;
      for (base = 1; base < greedyLength; ++base) {
        if (greedyLength % base == 0 &&
            static_cast<std::size_t>(copiesAt(text, start, base)) * base >= greedyLength) {
          break;
        }
      }
    }
    const Text unit = text.substr(start, base);
    std::vector<Match> unitMatches = findMatches(unit, context);
    Match m;
    m.pattern = Pattern::repeat;
    m.i = static_cast<int>(start);
    m.j = static_cast<int>(start + length - 1);
    m.baseGuesses = mostGuessableSequence(unit, unitMatches, context).guesses;
    m.repeatCount = static_cast<double>(length) / static_cast<double>(base);
    out.push_back(std::move(m));
    last = start + length;
  }
}

// --- sequences ----------------------------------------------------------------------------------

void addSequence(int i, int j, int delta, std::vector<Match>& out) {
  if (!(j - i > 1 || std::abs(delta) == 1)) return;
  if (std::abs(delta) == 0 || std::abs(delta) > SEQUENCE_MAX_DELTA) return;
  Match m;
  m.pattern = Pattern::sequence;
  m.i = i;
  m.j = j;
  m.ascending = delta > 0;
  out.push_back(std::move(m));
}

// Runs of code units with one step between neighbours (abc, 9753, zyx).
void matchSequences(Text text, std::vector<Match>& out) {
  const int n = static_cast<int>(text.size());
  if (n <= 1) return;
  int i = 0;
  int lastDelta = text[1] - text[0];
  for (int k = 1; k < n; ++k) {
    const int delta = text[k] - text[k - 1];
    if (delta != lastDelta) {
      addSequence(i, k - 1, lastDelta, out);
      i = k - 1;
      lastDelta = delta;
    }
  }
  addSequence(i, n - 1, lastDelta, out);
}

// Our own rule, beyond the method: single characters with the same one separator between each
// pair ("1 2 3 4 5 6", "a-b-c-d", "9.8.7.6") are a sequence when the characters alone make one by
// the rules above, at least three of them. The method sees no sequence through the separators and
// guesses such a phrase nearly character by character. (Repeats like "a a a a a" it finds.)
void matchSpacedSequences(Text text, std::vector<Match>& out) {
  const int n = static_cast<int>(text.size());
  int i = 0;
  while (i + 4 < n) {
    const char16_t separator = text[i + 1];
    if (SPACED_SEPARATORS.find(separator) == Text::npos || text[i] == separator) {
      ++i;
      continue;
    }
    int end = i;  // the run's last character
    while (end + 2 < n && text[end + 1] == separator && text[end + 2] != separator) end += 2;
    if (end - i >= 4) {
      std::u16string characters;
      for (int k = i; k <= end; k += 2) characters.push_back(text[k]);
      std::vector<Match> found;
      matchSequences(characters, found);
      for (Match& m : found) {
        if (m.length() < 3) continue;
        m.i = i + 2 * m.i;
        m.j = i + 2 * m.j;
        m.spaced = true;
        out.push_back(std::move(m));
      }
      wipe(characters);
    }
    // The last character may begin a run with another separator.
    i = end > i ? end : i + 1;
  }
}

// --- keyboard walks -----------------------------------------------------------------------------

bool isShiftedKey(char16_t c) {
  static constexpr std::u16string_view SHIFTED =
      u"~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?";
  return SHIFTED.find(c) != std::u16string_view::npos;
}

const GraphKey* keyOf(const Graph& graph, char16_t c) {
  for (std::uint32_t k = 0; k < graph.keyCount; ++k) {
    if (graph.keys[k].key == c) return &graph.keys[k];
  }
  return nullptr;
}

void matchKeyboard(Text text, std::vector<Match>& out) {
  const int n = static_cast<int>(text.size());
  std::vector<Match> found;
  for (std::size_t g = 0; g < DATA.graphs.size(); ++g) {
    const Graph& graph = DATA.graphs[g];
    const bool keypad = graph.name.find("keypad") != std::string_view::npos;
    int i = 0;
    while (i < n - 1) {
      int j = i + 1;
      int lastDirection = -1;
      int turns = 0;
      int shifted = !keypad && isShiftedKey(text[i]) ? 1 : 0;
      while (true) {
        const GraphKey* key = keyOf(graph, text[j - 1]);
        bool found1 = false;
        if (j < n && key != nullptr) {
          for (int d = 0; d < 8; ++d) {
            const char16_t* cap = key->adjacent[d];
            if (cap[0] == 0) continue;
            const int at = cap[0] == text[j] ? 0 : (cap[1] != 0 && cap[1] == text[j] ? 1 : -1);
            if (at < 0) continue;
            found1 = true;
            if (at == 1) ++shifted;
            if (lastDirection != d) {
              ++turns;
              lastDirection = d;
            }
            break;
          }
        }
        if (found1) {
          ++j;
          continue;
        }
        if (j - i > 2) {
          Match m;
          m.pattern = Pattern::spatial;
          m.i = i;
          m.j = j - 1;
          m.graph = static_cast<std::uint8_t>(g);
          m.turns = turns;
          m.shiftedCount = shifted;
          found.push_back(std::move(m));
        }
        i = j;
        break;
      }
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
    return a.i != b.i ? a.i < b.i : a.j < b.j;
  });
  for (Match& m : found) out.push_back(std::move(m));
}

// --- separators between words
// ---------------------------------------------------------------------

// The separator used most (at least twice), at each place where it stands alone after something
// other than itself or a line feed.
void matchSeparators(Text text, std::vector<Match>& out) {
  static constexpr std::u16string_view SEPARATORS = u" ,;:|/_.-";
  std::vector<std::pair<char16_t, int>> counts;  // in order of first use
  for (const char16_t c : text) {
    if (SEPARATORS.find(c) == std::u16string_view::npos) continue;
    auto it =
        std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == c; });
    if (it == counts.end()) {
      counts.emplace_back(c, 1);
    } else {
      ++it->second;
    }
  }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (counts.empty() || counts.front().second < 2) return;
  const char16_t s = counts.front().first;
  for (std::size_t q = 1; q < text.size(); ++q) {
    if (text[q] != s || text[q - 1] == s || text[q - 1] == u'\n') continue;
    if (q + 1 < text.size() && text[q + 1] == s) continue;
    Match m;
    m.pattern = Pattern::separator;
    m.i = static_cast<int>(q);
    m.j = static_cast<int>(q);
    out.push_back(std::move(m));
  }
}

// --- runs of words of one series (one two three, monday tuesday) --------------------------------

void matchWordSequences(Text text, Scratch& scratch, std::vector<Match>& out) {
  std::vector<Match> words;
  matchDictionary(text, true, scratch, words);
  matchLookAlikes(text, true, scratch, words);
  matchReversed(text, true, scratch, words);
  std::stable_sort(words.begin(), words.end(), [](const Match& a, const Match& b) {
    if (a.i != b.i) return a.i < b.i;
    if (a.j != b.j) return a.j < b.j;
    if (a.reversed != b.reversed) return !a.reversed;
    if (a.l33t != b.l33t) return !a.l33t;
    return a.rank < b.rank;
  });
  std::vector<const Match*> chain;  // non-overlapping, the earliest kept
  for (const Match& m : words) {
    if (chain.empty() || m.i > chain.back()->j) chain.push_back(&m);
  }
  // Words follow each other in a series when nothing or one separator (or a capital) stands between
  // them and both come from the same list. The maintained estimator also chains words of
  // different lists (eight-dog-blue-east: a number, a zodiac sign, a colour and a direction) and
  // counts them as a series of a few dozen guesses; here they are separate words.
  auto joined = [&](const Match* last, const Match* next) {
    if (next->list != last->list) return false;
    const Text between = text.substr(last->j + 1, next->i - last->j - 1);
    if (between.empty() || between == u" " || between == u"-" || between == u"_" ||
        between == u".") {
      return true;
    }
    return between.size() == 1 && isUpperCaseLetter(between[0]);
  };
  auto emit = [&](const std::vector<const Match*>& run) {
    if (run.size() < 2) return;
    Match m;
    m.pattern = Pattern::wordSequence;
    m.i = run.front()->i;
    m.j = run.back()->j;
    m.wordCount = static_cast<int>(run.size());
    out.push_back(std::move(m));
  };
  for (std::size_t start = 0; start < chain.size(); ++start) {
    std::vector<const Match*> run = {chain[start]};
    for (std::size_t next = start + 1; next < chain.size(); ++next) {
      if (joined(run.back(), chain[next])) {
        run.push_back(chain[next]);
      } else {
        emit(run);
        run = {chain[next]};
      }
    }
    emit(run);
  }
}

}  // namespace

void wipe(std::u16string& units) {
  crypto::memzero(units.data(), units.capacity() * sizeof(char16_t));
}

char16_t lowerUnit(char16_t c) noexcept {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  const auto& table = DATA.lowerCase;
  std::size_t lo = 0;
  std::size_t hi = table.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (table[mid].from < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < table.size() && table[lo].from == c ? table[lo].to : c;
}

std::u16string lowerCase(Text text) {
  std::u16string out(
      text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), 0x130)), u'\0');
  std::size_t at = 0;
  for (const char16_t c : text) {
    if (c == 0x130) {
      out[at++] = u'i';
      out[at++] = 0x307;
    } else {
      out[at++] = lowerUnit(c);
    }
  }
  return out;
}

bool isUpperCaseLetter(char16_t unit) {
  return std::binary_search(DATA.upperCase.begin(), DATA.upperCase.end(), unit);
}

std::vector<Match> findMatches(Text text, const Context& context) {
  Scratch scratch;
  std::vector<Match> out;
  matchDates(text, context, out);
  matchDictionary(text, false, scratch, out);
  matchLookAlikes(text, false, scratch, out);
  matchReversed(text, false, scratch, out);
  matchRecentYears(text, out);
  matchRepeats(text, context, out);
  matchSequences(text, out);
  matchSpacedSequences(text, out);
  matchKeyboard(text, out);
  matchSeparators(text, out);
  matchWordSequences(text, scratch, out);
  std::stable_sort(out.begin(), out.end(), [](const Match& a, const Match& b) {
    return a.i != b.i ? a.i < b.i : a.j < b.j;
  });
  return out;
}

}  // namespace orvel::estimate
