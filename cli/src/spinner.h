// Progress at the terminal while the key derivation runs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace orvel::tool {

// A spinner with the elapsed seconds on standard error while the key derivation runs, only when
// someone is watching.
class Spinner {
 public:
  explicit Spinner(std::string_view what);
  ~Spinner();

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
};

}  // namespace orvel::tool
