// The guess estimate's time per keystroke by phrase length: ordinary words, a phrase full of
// look-alikes (the most readings to search), at 20 and 200 units, at the estimated bound (256)
// and past it (1000, where only the bound is estimated). Read the rows side by side.
#include <benchmark/benchmark.h>

#include <string>

#include "orvel/estimate.h"

namespace {

std::string phraseOf(bool lookAlikes, std::size_t length) {
  const std::string unit = lookAlikes ? "P@55w0rd!1|" : "maple orbit 1999 fennel quartz ";
  std::string phrase;
  while (phrase.size() < length) phrase += unit;
  phrase.resize(length);
  return phrase;
}

void BM_PhraseEstimate(benchmark::State& state, bool lookAlikes) {
  const std::string phrase = phraseOf(lookAlikes, static_cast<std::size_t>(state.range(0)));
  orvel::phraseEstimate("warm up");  // the word lists' table is built on first use
  for (auto _ : state) benchmark::DoNotOptimize(orvel::phraseEstimate(phrase));
}

}  // namespace

BENCHMARK_CAPTURE(BM_PhraseEstimate, words, false)
    ->Arg(20)
    ->Arg(200)
    ->Arg(256)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PhraseEstimate, look_alikes, true)
    ->Arg(20)
    ->Arg(200)
    ->Arg(256)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);
