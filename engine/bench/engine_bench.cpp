// Lock and open of a 256 KiB message at the quick and strong presets, beside a bare Argon2id
// derivation with the same parameters, so that what the engine adds to the derivation shows as a ratio.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "orvel/constants.h"
#include "orvel/crypto.h"
#include "orvel/vault.h"

namespace orvel {
namespace {

const std::string PHRASE = "benchmark-phrase-four-words-42";
const std::string MESSAGE(MAX_PLAINTEXT_BYTES, 'm');

LockOptions lockOptions(const LockPreset& preset) {
  LockOptions opts;
  opts.plaintext = MESSAGE;
  opts.password = asBytes(PHRASE);
  opts.mode = "self";
  opts.opslimit = preset.opslimit;
  opts.memlimit = preset.memlimit;
  return opts;
}

void derive(const LockPreset& preset) {
  std::uint8_t salt[SALT_BYTES] = {};
  std::uint8_t key[KEY_BYTES];
  crypto::pwhash(key, sizeof key, reinterpret_cast<const std::uint8_t*>(PHRASE.data()), PHRASE.size(), salt,
                 static_cast<std::uint64_t>(preset.opslimit), static_cast<std::size_t>(preset.memlimit));
  benchmark::DoNotOptimize(key);
  crypto::memzero(key, sizeof key);
}

// Each iteration times a bare derivation and the engine operation back to back, so both meet the
// same machine, taking turns at going first so that neither always finds the caches as the other
// left them; the engine's share is the median of the per-pair differences over the median
// derivation, which load from other processes hardly moves.
template <typename Operation>
void sideBySide(benchmark::State& state, const LockPreset& preset, Operation operation) {
  using Clock = std::chrono::steady_clock;
  const auto timed = [](auto&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<double> derivations, differences;
  bool derivationFirst = true;
  for (auto _ : state) {
    double d, op;
    if (derivationFirst) {
      d = timed([&] { derive(preset); });
      op = timed(operation);
    } else {
      op = timed(operation);
      d = timed([&] { derive(preset); });
    }
    derivationFirst = !derivationFirst;
    derivations.push_back(d);
    differences.push_back(op - d);
  }
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double derivation = median(derivations), added = median(differences);
  state.counters["derive_ms"] = derivation;
  state.counters["added_ms"] = added;
  state.counters["added_pct"] = added / derivation * 100;
}

void BM_LockBesideDerivation(benchmark::State& state, const char* presetKey) {
  const LockPreset& preset = *findPreset(presetKey);
  sideBySide(state, preset, [&] { benchmark::DoNotOptimize(lockVault(lockOptions(preset))); });
}

void BM_OpenBesideDerivation(benchmark::State& state, const char* presetKey) {
  const LockPreset& preset = *findPreset(presetKey);
  const Json vault = lockVault(lockOptions(preset));
  sideBySide(state, preset, [&] {
    benchmark::DoNotOptimize(openVault(readVaultDocument(&vault), asBytes(PHRASE)));
  });
}

BENCHMARK_CAPTURE(BM_LockBesideDerivation, quick, "quick")->Unit(benchmark::kMillisecond)->Iterations(160);
BENCHMARK_CAPTURE(BM_OpenBesideDerivation, quick, "quick")->Unit(benchmark::kMillisecond)->Iterations(160);
BENCHMARK_CAPTURE(BM_LockBesideDerivation, strong, "strong")->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK_CAPTURE(BM_OpenBesideDerivation, strong, "strong")->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
  // Freed memory stays in the heap. Otherwise the page faults of fresh memory fall on whichever
  // side of a pair happens to allocate first, and the pair compares allocator states, not work.
  mallopt(M_MMAP_THRESHOLD, 128 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
