/*
 * Keeps every player's state in an array indexed by id, and the scored players also in an
 * order-statistics tree sorted by negated best, sequence and id. put() updates both together. The
 * queries look a player up in the array, rebuild its tree key from that state and count the keys
 * before it.
 */
#include "storage/RankIndex.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace pbserver {

void RankIndex::put(int64_t id, const PlayerState& state) {
    assert(id > 0 && "player ids start at 1");
    auto slot = static_cast<size_t>(id - 1);
    if (slot >= states_.size()) states_.resize(slot + 1);
    PlayerState& old = states_[slot];
    // The key is rebuilt from the stored state, so this must run before `old` is overwritten: a
    // player held at best 50, sequence 7 is found only under {-50, 7, id}.
    if (old.exists && old.scored) tree_.erase(Key{-old.best, old.reachedSeq, id});
    if (!old.exists && state.exists) ++players_;
    if (old.exists && !state.exists) --players_;
    old = state;
    if (state.exists && state.scored) tree_.insert(Key{-state.best, state.reachedSeq, id});
}

std::optional<RankIndex::PlayerState> RankIndex::find(int64_t id) const {
    if (id <= 0 || id > maxId()) return std::nullopt;
    const PlayerState& s = states_[static_cast<size_t>(id - 1)];
    if (!s.exists) return std::nullopt;
    return s;
}

int64_t RankIndex::rankOfScore(int64_t best) const {
    // Every key with a higher best sorts before the smallest key carrying `best`.
    Key first{-best, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
    // With bests 90, 70, 70 and 50, one key sorts before the probe for 70, so both 70s get rank 2,
    // and 50 gets rank 4.
    return 1 + static_cast<int64_t>(tree_.order_of_key(first));
}

RankEntry RankIndex::entryAt(const Key& key) const {
    return RankEntry{rankOfScore(-key.negBest), key.id, -key.negBest};
}

std::optional<RankEntry> RankIndex::entryOf(int64_t id) const {
    auto s = find(id);
    if (!s) return std::nullopt;
    if (!s->scored) return RankEntry{1 + static_cast<int64_t>(tree_.size()), id, 0};
    return RankEntry{rankOfScore(s->best), id, s->best};
}

std::optional<size_t> RankIndex::positionOf(int64_t id) const {
    auto s = find(id);
    if (!s || !s->scored) return std::nullopt;
    return tree_.order_of_key(Key{-s->best, s->reachedSeq, id});
}

std::vector<RankEntry> RankIndex::rowsAround(int64_t id, size_t top, size_t around) const {
    // An unscored player stands just after the last scored one.
    const size_t pos = positionOf(id).value_or(tree_.size());
    if (pos < top || around == 0) return {};
    const bool scored = pos < tree_.size();
    // With top 10, around 2 and position 11 this starts at 10, not 9, so no head row is repeated;
    // slice() clips the far end.
    const size_t from = std::max(top, pos >= around ? pos - around : 0);
    const size_t to = scored ? pos + around + 1 : pos;
    return slice(from, to - from);
}

std::vector<RankEntry> RankIndex::slice(size_t from, size_t count) const {
    std::vector<RankEntry> out;
    if (from >= tree_.size()) return out;
    out.reserve(std::min(count, tree_.size() - from));
    auto it = tree_.find_by_order(from);
    // Ranks within one run of equal scores are the same, so only recompute when the score moves.
    int64_t lastBest = 0;
    int64_t lastRank = 0;
    for (size_t i = 0; i < count && it != tree_.end(); ++i, ++it) {
        int64_t best = -it->negBest;
        // The first row computes its rank regardless, since a real best of 0 would equal the
        // initial `lastBest`.
        if (i == 0 || best != lastBest) {
            lastRank = rankOfScore(best);
            lastBest = best;
        }
        out.push_back(RankEntry{lastRank, it->id, best});
    }
    return out;
}

} // namespace pbserver
