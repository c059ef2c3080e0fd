#include "storage/RankReplica.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pbserver {
namespace {

constexpr size_t kMaxCarried = 100000;

// Hands the pages a dropped copy leaves free back to the system. Its million small tree nodes
// and pages are freed into the allocator's free lists, which keep them otherwise: every load
// would then add a copy's worth to what the process holds (and the first copy was made on
// another thread than the later ones, so in another of the allocator's arenas).
void giveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

RankReplica::RankReplica(size_t headTop)
    : headTop_(headTop), index_(std::make_unique<RankIndex>()) {}

std::optional<RankingView> RankReplica::listing(int64_t id, size_t top, size_t around) const {
    std::shared_lock lock(mutex_);
    auto state = index_->find(id);
    if (!state) return std::nullopt;
    RankingView view;
    if (top <= headTop_)
        view.rows.assign(head_.begin(),
                         head_.begin() + static_cast<ptrdiff_t>(std::min(top, head_.size())));
    else
        view.rows = index_->slice(0, top);
    auto tail = index_->rowsAround(id, top, around);
    view.rows.insert(view.rows.end(), tail.begin(), tail.end());
    // A listed player's rank is on its row: no second walk down the tree for it.
    auto own = std::find_if(view.rows.begin(), view.rows.end(),
                            [id](const RankEntry& r) { return r.id == id; });
    view.self = own != view.rows.end() ? *own : *index_->entryOf(id);
    return view;
}

std::optional<RankIndex::PlayerState> RankReplica::find(int64_t id) const {
    std::shared_lock lock(mutex_);
    return index_->find(id);
}

size_t RankReplica::playerCount() const {
    std::shared_lock lock(mutex_);
    return index_->playerCount();
}

bool RankReplica::raises(const std::optional<RankIndex::PlayerState>& held,
                         const RankIndex::PlayerState& state) {
    if (!state.exists) return false;
    if (!held) return true;
    if (!state.scored) return false;
    return !held->scored || state.best > held->best;
}

void RankReplica::raiseLocked(int64_t id, const RankIndex::PlayerState& state) {
    auto held = index_->find(id);
    if (!raises(held, state)) return;
    // Only the moment between a load's last read and its swap needs this (later changes come
    // from the log), so a load that keeps failing while Redis is away need not keep it all.
    if (replacing_ && sinceBegin_.size() < kMaxCarried) sinceBegin_.push_back({id, state, false});
    if (!state.scored) {
        index_->put(id, state); // an unscored player is after every row: the head stays
        return;
    }
    // Bests only rise, so the head's lowest best only rises too: a change below it now stays
    // below it, and a change at or above it may reorder the head.
    if (head_.size() < headTop_ || (!head_.empty() && state.best >= head_.back().best))
        headStale_ = true;
    index_->put(id, state);
}

void RankReplica::forceLocked(int64_t id, const RankIndex::PlayerState& state) {
    if (replacing_ && sinceBegin_.size() < kMaxCarried) sinceBegin_.push_back({id, state, true});
    auto held = index_->find(id);
    // A lower best or a dropped row may move the head in any way.
    if ((held && held->scored) || state.scored) headStale_ = true;
    index_->put(id, state);
}

void RankReplica::apply(const std::vector<Update>& changes) {
    if (changes.empty()) return;
    std::unique_lock lock(mutex_);
    for (const auto& u : changes) {
        if (u.force)
            forceLocked(u.id, u.state);
        else
            raiseLocked(u.id, u.state);
    }
    refreshHeadLocked();
}

bool RankReplica::seenBefore(int64_t id, int32_t day) const {
    std::shared_lock lock(mutex_);
    auto s = index_->find(id);
    return s && !s->scored && s->seenDay < day;
}

void RankReplica::markSeen(int64_t id, int32_t day) {
    std::unique_lock lock(mutex_);
    auto s = index_->find(id);
    if (!s || s->scored || s->seenDay >= day) return;
    s->seenDay = day;
    index_->put(id, *s);
}

void RankReplica::refreshHeadLocked() {
    if (!headStale_) return;
    head_ = index_->slice(0, headTop_);
    headStale_ = false;
}

void RankReplica::raise(int64_t id, const RankIndex::PlayerState& state) {
    std::unique_lock lock(mutex_);
    raiseLocked(id, state);
    refreshHeadLocked();
}

void RankReplica::raise(const std::vector<std::pair<int64_t, RankIndex::PlayerState>>& changes) {
    if (changes.empty()) return;
    std::unique_lock lock(mutex_);
    for (const auto& [id, state] : changes)
        raiseLocked(id, state);
    refreshHeadLocked();
}

void RankReplica::beginReplace() {
    // The copy loading now replaces this one, which answers nothing meanwhile (the follower
    // is out of step): let it go first, so that an instance never holds two copies at once.
    auto old = std::make_unique<RankIndex>();
    {
        std::unique_lock lock(mutex_);
        index_.swap(old);
        head_.clear();
        headStale_ = false;
        replacing_ = true;
        sinceBegin_.clear();
    }
    const bool held = old->playerCount() > 0;
    old.reset(); // outside the lock: a million players take a while to free
    if (held) giveBackFreedMemory();
}

void RankReplica::replace(std::unique_ptr<RankIndex> index) {
    {
        std::unique_lock lock(mutex_);
        index_.swap(index);
        replacing_ = false;
        for (const auto& u : sinceBegin_)
            if (u.force || raises(index_->find(u.id), u.state)) index_->put(u.id, u.state);
        sinceBegin_.clear();
        headStale_ = true;
        refreshHeadLocked();
    }
    // Normally the empty copy left by beginReplace(); one written to meanwhile is small.
    index.reset();
    // What the load itself used (its list of every player, Redis's replies) is free now too.
    giveBackFreedMemory();
}

} // namespace pbserver
