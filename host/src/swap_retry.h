// The last step of a save on Windows, swapping the written file into the target's place, tried
// again for a moment when another program holds one of the two files: virus scanners, indexers
// and sync clients open a new file as soon as it is closed. Plain logic: the errors, the tries
// and the waits.
#pragma once

#include <array>
#include <functional>

namespace orvel::host {

// The system's codes for "another program has the file open": stable Win32 values.
inline constexpr unsigned long SWAP_ACCESS_DENIED = 5;                 // ERROR_ACCESS_DENIED
inline constexpr unsigned long SWAP_SHARING_VIOLATION = 32;            // ERROR_SHARING_VIOLATION
inline constexpr unsigned long SWAP_LOCK_VIOLATION = 33;               // ERROR_LOCK_VIOLATION
inline constexpr unsigned long SWAP_UNABLE_TO_REMOVE_REPLACED = 1175;  // both files unchanged

// Whether an error may pass once the other program lets go of the file.
bool isPassingSwapError(unsigned long error);

// The waits, in milliseconds, before the second and later tries: together one second.
inline constexpr std::array<int, 7> SWAP_RETRY_WAITS_MS = {10, 20, 40, 80, 160, 300, 390};

// Runs `swap` (0 on success, else the system's error code) until it succeeds, fails with an
// error that a wait will not change, or the waits are spent; `wait` sleeps the given
// milliseconds. Returns the last try's result.
unsigned long retrySwap(const std::function<unsigned long()>& swap,
                        const std::function<void(int milliseconds)>& wait);

}  // namespace orvel::host
