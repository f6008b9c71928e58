// The swap's retry: passing errors only, at most one second of waiting.
#include "swap_retry.h"

namespace orvel::host {

bool isPassingSwapError(unsigned long error) {
  return error == SWAP_ACCESS_DENIED || error == SWAP_SHARING_VIOLATION ||
         error == SWAP_LOCK_VIOLATION || error == SWAP_UNABLE_TO_REMOVE_REPLACED;
}

unsigned long retrySwap(const std::function<unsigned long()>& swap,
                        const std::function<void(int milliseconds)>& wait) {
  unsigned long error = swap();
  for (const int milliseconds : SWAP_RETRY_WAITS_MS) {
    if (!isPassingSwapError(error)) break;
    wait(milliseconds);
    error = swap();
  }
  return error;
}

}  // namespace orvel::host
