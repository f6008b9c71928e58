// Worker threads that run posted tasks in order of arrival.
#include "task_runner.h"

namespace orvel::host {

ThreadPoolRunner::ThreadPoolRunner(unsigned workers) {
  // workers_ is the last member, so the mutex, condition variable and queue exist before any
  // thread runs work().
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPoolRunner::~ThreadPoolRunner() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the lock, so a worker between its predicate check and its wait cannot
    // miss the notification.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPoolRunner::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPoolRunner::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // A worker leaves only when the queue is empty. Stopping therefore drains the tasks already
      // posted before the joins return.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task runs outside the lock, so post and the other workers are not blocked. Tasks start
    // in arrival order, but with several workers they can run at the same time.
    task();
  }
}

}  // namespace orvel::host
