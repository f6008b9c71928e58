// The spinner's own thread, which draws a frame every tenth of a second until the work ends.
#include "spinner.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "terminal.h"

namespace orvel::tool {

Spinner::Spinner(std::string_view what) {
  // Off a terminal no thread starts, so thread_ stays unjoinable and the destructor returns at
  // once.
  if (!isTerminal(STDERR_FILENO)) return;
  thread_ = std::thread([this, label = std::string(what)] {
    static constexpr char FRAMES[] = "|/-\\";
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    // The lock is held except inside wait_for, so done_ is read only under mutex_; frame 5 draws
    // FRAMES[5 % 4], which is '/'.
    for (int frame = 0; !done_; ++frame) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      char line[96];
      const int n = std::snprintf(line, sizeof line, "\r%c %s %.1fs", FRAMES[frame % 4],
                                  label.c_str(), seconds);
      if (n > 0) (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
      // Returns after 100 ms, or at once when the destructor notifies; either way the loop checks
      // done_ again.
      wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
    (void)!::write(STDERR_FILENO, "\r\033[K", 4);
  });
}

Spinner::~Spinner() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the thread cannot miss it between its check of done_ and its wait.
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

}  // namespace orvel::tool
