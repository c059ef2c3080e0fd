/*
 * Keeps one process-wide list of missing assets, in order of recording and with repeats kept;
 * record() and clear() change it under a lock.
 */
#include "platform/services/AssetMisses.h"

#include "platform/core/Threading.h"

namespace platform {

namespace {

struct MissState {
    Mutex mutex;
    std::vector<AssetMiss> misses;
};

MissState& state() {
    static MissState* s = new MissState; // outlives every other singleton at exit
    return *s;
}

} // namespace

void AssetMisses::record(const std::string& kind, const std::string& name) {
    MissState& s = state();
    LockGuard<Mutex> lock(s.mutex);
    s.misses.push_back({kind, name});
}

// Refers to the live list, not a copy: later records and clears show through it.
const std::vector<AssetMiss>& AssetMisses::all() {
    return state().misses;
}

void AssetMisses::clear() {
    MissState& s = state();
    LockGuard<Mutex> lock(s.mutex);
    s.misses.clear();
}

} // namespace platform
