// The phrase: typed at the terminal or the first line of a file, strict UTF-8, held as a secret.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "orvel/secret.h"

namespace orvel::tool {

// A phrase, typed or in a file, is at most this many bytes (a byte-order mark and the line end
// not counted). Only the first line of a phrase file is read, and never more than this of it.
constexpr std::size_t MAX_PHRASE_BYTES = 1024;

// One line of a phrase as read, at most a byte-order mark, the longest phrase and CR LF. A fixed
// buffer: a growing string would leave copies of the phrase in freed memory.
struct PhraseLine {
  char bytes[3 + MAX_PHRASE_BYTES + 2];
  std::size_t length = 0;
  ~PhraseLine() { crypto::memzero(bytes, sizeof bytes); }
};

// The phrase typed at the terminal with echo off, after `prompt`.
SecretBytes promptPhrase(std::string_view prompt);

// The first line of the file, read no further than its end or the longest phrase.
SecretBytes phraseFromFile(const std::string& path);

// A secret's bytes as text, for the engine's text functions.
std::string_view textOf(const SecretBytes& secret);

}  // namespace orvel::tool
