#pragma once

#include "storage/RankIndex.h"
#include "storage/Storage.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace pbserver {

// One instance's copy of the whole shared ranking, answering ranking lists in process.
// Thread-safe: lists are answered under a shared lock, changes take it exclusively.
//
// Within one build of the shared ranking a player's best only ever rises, so every change is
// applied as a raise: a change that arrives late (after a higher best of the same player)
// changes nothing, and changes can come from the shared log and from this instance's own
// writes in any order. The exceptions are the operator's remedies and the pruning of unscored
// ids (apply() with `force`), which only come from the log and so in its order.
class RankReplica {
  public:
    // `headTop`: how many head rows every list shares; they are kept ready between changes.
    explicit RankReplica(size_t headTop);

    // The ranking list for `id` (as Storage::ranking()), or nullopt when the replica does not
    // know the player.
    [[nodiscard]] std::optional<RankingView> listing(int64_t id, size_t top, size_t around) const;
    [[nodiscard]] std::optional<RankIndex::PlayerState> find(int64_t id) const;
    [[nodiscard]] size_t playerCount() const;

    // Applies `state` unless the replica already holds that player at that best or higher.
    void raise(int64_t id, const RankIndex::PlayerState& state);
    void raise(const std::vector<std::pair<int64_t, RankIndex::PlayerState>>& changes);

    // One change of the shared log: a raise, or (`force`) a state applied as it is, which may
    // lower a best or (state not existing) drop the player. Operator remedies and pruning are
    // the only forced changes; they come in log order, so later raises build on them.
    struct Update {
        int64_t id = 0;
        RankIndex::PlayerState state;
        bool force = false;
    };
    void apply(const std::vector<Update>& changes);

    // Whether an unscored player was last known seen before `day` (one write a day at most).
    [[nodiscard]] bool seenBefore(int64_t id, int32_t day) const;
    void markSeen(int64_t id, int32_t day);

    // Drops the copy held (a copy being replaced answers nothing: the caller is out of step
    // with the shared ranking), and from now on raise() also remembers what it applies, so
    // that replace() can carry it over: a write of this instance's own made while a new copy
    // was being loaded is not lost.
    void beginReplace();
    // Swaps in a newly loaded copy (with what was raised since beginReplace()). Both calls
    // hand the memory freed by the dropped copy back to the system.
    void replace(std::unique_ptr<RankIndex> index);

    // The raise rule: whether `state` is news to a replica that holds `held` for the player.
    static bool raises(const std::optional<RankIndex::PlayerState>& held,
                       const RankIndex::PlayerState& state);

  private:
    // Caller holds the lock exclusively.
    void raiseLocked(int64_t id, const RankIndex::PlayerState& state);
    void forceLocked(int64_t id, const RankIndex::PlayerState& state);
    void refreshHeadLocked();

    const size_t headTop_;
    mutable std::shared_mutex mutex_;
    std::unique_ptr<RankIndex> index_; // never null
    std::vector<RankEntry> head_;      // index_.slice(0, headTop_) whenever the lock is free
    bool headStale_ = false;
    bool replacing_ = false;
    std::vector<Update> sinceBegin_;
};

} // namespace pbserver
