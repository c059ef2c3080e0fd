#include "storage/Pruner.h"

#include <cstdio>

namespace pbserver {

Pruner::Pruner(Storage& storage, Retention retention, std::chrono::milliseconds every)
    : storage_(storage), retention_(retention), every_(every) {
    thread_ = std::thread([this] { run(); });
}

Pruner::~Pruner() {
    stop();
}

void Pruner::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Pruner::run() {
    PruneReport total;
    for (;;) {
        auto pass = storage_.prune(retention_);
        const bool more = pass.ok() && pass.value.more();
        if (more) {
            total.players += pass.value.players;
            total.addressesErased += pass.value.addressesErased;
            total.entriesDropped += pass.value.entriesDropped;
        } else if (total.more()) {
            std::fprintf(stderr,
                         "storage: retention dropped %lld unscored ids, erased %lld addresses "
                         "and dropped %lld history entries\n",
                         static_cast<long long>(total.players),
                         static_cast<long long>(total.addressesErased),
                         static_cast<long long>(total.entriesDropped));
            total = {};
        }
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, more ? std::chrono::milliseconds(50) : every_,
                           [this] { return stopping_; }))
            return;
    }
}

} // namespace pbserver
