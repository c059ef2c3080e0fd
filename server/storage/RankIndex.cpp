/*
 * Keeps the same players in two forms: paged states looked up by id, and an order-statistics tree
 * with one key per scored player. Only put() changes either, and it updates both together, so a
 * state found by id yields the exact key stored in the tree. Positions and ranks come from
 * counting the keys before a given key; lists are walked from a position.
 */
#include "storage/RankIndex.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace pbserver {

void RankIndex::put(int64_t id, const PlayerState& state) {
    assert(id > 0 && "player ids start at 1");
    const int64_t page = (id - 1) / kPageIds;
    auto it = pages_.find(page);
    if (it == pages_.end()) {
        if (!state.exists) return;
        it = pages_.emplace(page, std::make_unique<Page>()).first;
    }
    Page& p = *it->second;
    PlayerState& old = p.states[static_cast<size_t>((id - 1) % kPageIds)];
    // Must run before the state is overwritten: the old key is rebuilt from it, and a key left
    // behind would list the player twice.
    if (old.exists && old.scored) tree_.erase(Key{-old.best, old.reachedSeq, id});
    if (!old.exists && state.exists) {
        ++players_;
        ++p.live;
    }
    if (old.exists && !state.exists) {
        --players_;
        --p.live;
    }
    old = state;
    if (state.exists && state.scored) tree_.insert(Key{-state.best, state.reachedSeq, id});
    if (state.exists) maxId_ = std::max(maxId_, id);
    // Destroys what `p` and `old` refer to, so this has to stay the last step.
    if (p.live == 0) pages_.erase(it);
}

std::optional<RankIndex::PlayerState> RankIndex::find(int64_t id) const {
    if (id <= 0 || id > maxId_) return std::nullopt;
    auto it = pages_.find((id - 1) / kPageIds);
    if (it == pages_.end()) return std::nullopt;
    const PlayerState& s = it->second->states[static_cast<size_t>((id - 1) % kPageIds)];
    if (!s.exists) return std::nullopt;
    return s;
}

int64_t RankIndex::rankOfScore(int64_t best) const {
    // Every key with a higher best sorts before the smallest key carrying `best`.
    Key first{-best, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
    // With bests 50, 40, 40, 30, both 40s get rank 2 and the 30 gets rank 4.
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
    // Starting no higher than `top` avoids repeating head rows: position 12, top 10, around 5
    // gives positions 10 to 17.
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
        // The first row needs its own test: a best of 0 equals the initial `lastBest` and would
        // otherwise get rank 0.
        if (i == 0 || best != lastBest) {
            lastRank = rankOfScore(best);
            lastBest = best;
        }
        out.push_back(RankEntry{lastRank, it->id, best});
    }
    return out;
}

} // namespace pbserver
