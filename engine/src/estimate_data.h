// The guess estimate's data: ranked word lists, keyboard graphs, the look-alike table and case
// mappings. Defined by a source the build generates from pinned npm packages
// (engine/tools/estimate_data.js); nothing here is written by hand.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvel::estimate {

enum class ListKind : std::uint8_t { passwords, diceware, words, names, wordSequence };

// One ranked list: its words, most frequent first, each ended by '\n' (UTF-8).
struct WordList {
  std::string_view name;
  std::string_view words;
  std::uint32_t count;
  std::uint32_t maxLength;  // its longest word, in UTF-16 code units
  ListKind kind;
};

// One key of a keyboard graph: the key's character and, by direction, the neighbouring key caps
// (unshifted and shifted character; 0 where there is none).
struct GraphKey {
  char16_t key;
  char16_t adjacent[8][2];
};

struct Graph {
  std::string_view name;
  const GraphKey* keys;
  std::uint32_t keyCount;
  std::uint32_t degreeSum;  // neighbours summed over all keys
};

// A look-alike: `from` is typed in place of `letter` (4 for a, |_| for u).
struct LookAlike {
  std::u16string_view from;
  char16_t letter;
};

struct CaseMapping {
  char16_t from;
  char16_t to;
};

struct EstimateData {
  std::span<const WordList> lists;
  std::span<const Graph> graphs;
  std::span<const LookAlike> lookAlikes;   // in the table's order
  std::span<const CaseMapping> lowerCase;  // by `from`; U+0130 (two units) is not among them
  std::span<const char16_t> upperCase;     // sorted: upper-case code units that have a lower case
};

extern const EstimateData DATA;

}  // namespace orvel::estimate
