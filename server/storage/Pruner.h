#pragma once

#include "storage/Storage.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pbserver {

// Runs the store's retention in the background of a serving process: a bounded pass, and
// another 50 ms later while passes keep finding work, otherwise one every `every`.
class Pruner {
  public:
    Pruner(Storage& storage, Retention retention,
           std::chrono::milliseconds every = std::chrono::minutes(1));
    ~Pruner();
    Pruner(const Pruner&) = delete;
    Pruner& operator=(const Pruner&) = delete;
    void stop();

  private:
    void run();

    Storage& storage_;
    const Retention retention_;
    const std::chrono::milliseconds every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace pbserver
