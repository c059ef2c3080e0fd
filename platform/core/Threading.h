#pragma once

// The engine's locks. On the desktop they guard what the network worker and the log share
// with the game thread. The browser build has one thread and a C++ library built without
// threads, so there they are types of our own that do nothing.
#ifndef PB_WEB
#include <mutex>
#endif

namespace platform {

#ifndef PB_WEB

using Mutex = std::mutex;
template <class M> using LockGuard = std::lock_guard<M>;

#else

class Mutex {
  public:
    constexpr Mutex() noexcept = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() {}
    bool try_lock() { return true; }
    void unlock() {}
};

template <class M> class LockGuard {
  public:
    explicit LockGuard(M& m) : m_(m) { m_.lock(); }
    ~LockGuard() { m_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

  private:
    M& m_;
};

#endif

} // namespace platform
