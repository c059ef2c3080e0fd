#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pbserver {

// A small fixed pool for CPU-heavy work (password hashing) kept off the network threads.
// The queue is bounded so a flood is refused early instead of growing without limit.
class WorkerPool {
  public:
    // A positive `niceIncrement` lowers the workers' scheduling priority (that much nicer, and
    // every worker but the first in the idle scheduling class where the system allows it) so
    // a hashing flood yields the CPU to the network threads at once.
    WorkerPool(size_t threads, size_t maxQueued, int niceIncrement = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`; false when the queue is full or the pool is stopping.
    [[nodiscard]] bool post(std::function<void()> job);

    // Runs every queued job, then joins the threads. Idempotent.
    void stop();

    size_t threadCount() const { return threads_.size(); }

  private:
    void run(size_t index, int niceIncrement);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t maxQueued_;
    bool stopping_ = false;
};

} // namespace pbserver
