#include "core/WorkerPool.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pbserver {

WorkerPool::WorkerPool(size_t threads, size_t maxQueued, int niceIncrement)
    : maxQueued_(maxQueued) {
    if (threads == 0) threads = 1;
    for (size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this, i, niceIncrement] { run(i, niceIncrement); });
}

WorkerPool::~WorkerPool() {
    stop();
}

bool WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || jobs_.size() >= maxQueued_) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void WorkerPool::run(size_t index, int niceIncrement) {
    if (niceIncrement > 0) {
        // On Linux a thread is its own scheduling entity, so this lowers only this worker.
        auto tid = static_cast<id_t>(syscall(SYS_gettid));
        setpriority(PRIO_PROCESS, tid, getpriority(PRIO_PROCESS, tid) + niceIncrement);
        // A nice value alone still lets a hash run out its slice while a network thread waits
        // to answer a ranking request (p99 several times idle during a login flood). The idle
        // class is preempted as soon as a normal thread wakes, but gets no CPU at all while
        // other programs keep every core busy, so the first worker keeps the nice value only:
        // logins always make progress.
        if (index > 0) {
            sched_param param{};
            param.sched_priority = 0;
            sched_setscheduler(0, SCHED_IDLE, &param); // best effort: the nice value stays
        }
    }
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return; // stopping and drained
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace pbserver
