// Reads phrases, one JSON string per line, on standard input and writes each one's estimate as a
// line of JSON ({"guessesLog10": ..., "weakness": ...}) on standard output, for the tests that
// compare the native engine with the page's and with the maintained estimator. It never writes a
// phrase.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "orvel/estimate.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string phrase = nlohmann::json::parse(line).get<std::string>();
    const orvel::PhraseEstimate e = orvel::phraseEstimate(phrase);
    const std::string weakness =
        e.weakness ? "\"" + std::string(orvel::weaknessName(*e.weakness)) + "\"" : "null";
    std::printf("{\"guessesLog10\":%.17g,\"weakness\":%s}\n", e.guessesLog10, weakness.c_str());
  }
  return 0;
}
