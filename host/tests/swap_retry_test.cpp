// A save's final swap is tried again while another program holds the file, for about a second,
// and never for an error that waiting does not change.
#include "swap_retry.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace orvel::host {
namespace {

constexpr unsigned long PATH_NOT_FOUND = 3, DISK_FULL = 112;

TEST(SwapRetry, TriesAgainOnlyWhileAnotherProgramHoldsTheFile) {
  const int allWaits = std::accumulate(SWAP_RETRY_WAITS_MS.begin(), SWAP_RETRY_WAITS_MS.end(), 0);
  const int tries = static_cast<int>(SWAP_RETRY_WAITS_MS.size()) + 1;
  const struct {
    const char* name;
    std::vector<unsigned long> results;  // of the tries in turn; the last repeats
    unsigned long outcome;
    int tries;
  } cases[] = {
      {"succeeds at once", {0}, 0, 1},
      {"a scanner lets go after two tries",
       {SWAP_SHARING_VIOLATION, SWAP_SHARING_VIOLATION, 0},
       0,
       3},
      {"access denied while the new file is scanned", {SWAP_ACCESS_DENIED, 0}, 0, 2},
      {"a locked range", {SWAP_LOCK_VIOLATION, 0}, 0, 2},
      {"the old file held without leave to delete", {SWAP_UNABLE_TO_REMOVE_REPLACED, 0}, 0, 2},
      {"held for good: the last error",
       {SWAP_ACCESS_DENIED, SWAP_SHARING_VIOLATION},
       SWAP_SHARING_VIOLATION,
       tries},
      {"the folder is gone: no retry", {PATH_NOT_FOUND}, PATH_NOT_FOUND, 1},
      {"a passing error, then a lasting one", {SWAP_SHARING_VIOLATION, DISK_FULL}, DISK_FULL, 2},
  };
  for (const auto& c : cases) {
    int tried = 0;
    std::vector<int> waits;
    const unsigned long outcome = retrySwap(
        [&] {
          const auto& r = c.results;
          return r[std::min<std::size_t>(static_cast<std::size_t>(tried++), r.size() - 1)];
        },
        [&](int milliseconds) { waits.push_back(milliseconds); });
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(tried, c.tries) << c.name;
    EXPECT_EQ(waits.size(), static_cast<std::size_t>(c.tries - 1)) << c.name;
    if (c.tries == tries) {
      EXPECT_EQ(std::accumulate(waits.begin(), waits.end(), 0), allWaits) << c.name;
    }
  }
  // Long enough for a scanner to finish a small file, short enough that a save the user waits
  // on still answers at once.
  EXPECT_GE(allWaits, 500);
  EXPECT_LE(allWaits, 1000);
}

}  // namespace
}  // namespace orvel::host
