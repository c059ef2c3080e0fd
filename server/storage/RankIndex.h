#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pbserver {

// One row of a ranking answer.
struct RankEntry {
    int64_t rank = 0; // 1 + the number of players with a higher best
    int64_t id = 0;
    int64_t best = 0;
};

// In-memory order of every scored player: best score descending, then whoever reached that
// score first. Rank queries are O(log players). Not thread-safe; the owner locks.
class RankIndex {
  public:
    struct PlayerState {
        bool exists = false;
        bool scored = false;
        int64_t best = 0;
        int64_t reachedSeq = 0; // order in which bests were reached; smaller is earlier
        int32_t seenDay = 0;    // UTC day of the last ranking request known here (unscored)
    };

    // Registers a player (scored or not). Ids are positive.
    void put(int64_t id, const PlayerState& state);

    // The player's state, or nullopt when the id is unknown.
    [[nodiscard]] std::optional<PlayerState> find(int64_t id) const;

    // 1 + the number of scored players whose best is above `best`.
    [[nodiscard]] int64_t rankOfScore(int64_t best) const;

    // The player's row; an unscored player ranks after every scored one with best 0.
    [[nodiscard]] std::optional<RankEntry> entryOf(int64_t id) const;

    // Rows at positions [from, from + count) of the order, clipped to the scored players.
    [[nodiscard]] std::vector<RankEntry> slice(size_t from, size_t count) const;

    // 0-based position of a scored player in the order.
    [[nodiscard]] std::optional<size_t> positionOf(int64_t id) const;

    // What a ranking list shows after its first `top` rows: for a player standing below them,
    // up to `around` rows on either side of a scored player (its own row included), or the
    // `around` last scored rows for an unscored one (it stands after them, unlisted).
    [[nodiscard]] std::vector<RankEntry> rowsAround(int64_t id, size_t top, size_t around) const;

    size_t scoredCount() const { return tree_.size(); }
    size_t playerCount() const { return players_; }
    // The highest id ever put here.
    int64_t maxId() const { return maxId_; }

  private:
    struct Key {
        int64_t negBest;
        int64_t seq;
        int64_t id;
        bool operator<(const Key& o) const {
            if (negBest != o.negBest) return negBest < o.negBest;
            if (seq != o.seq) return seq < o.seq;
            return id < o.id;
        }
    };
    using Tree =
        __gnu_pbds::tree<Key, __gnu_pbds::null_type, std::less<Key>, __gnu_pbds::rb_tree_tag,
                         __gnu_pbds::tree_order_statistics_node_update>;

    RankEntry entryAt(const Key& key) const;

    // Ids are handed out densely, but dropped ones are never handed out again: states live in
    // pages of consecutive ids, and a page whose players are all gone is freed, so memory
    // follows the players there are, not every id ever handed out.
    static constexpr int64_t kPageIds = 64;
    struct Page {
        std::array<PlayerState, kPageIds> states{};
        uint32_t live = 0;
    };

    Tree tree_;
    std::unordered_map<int64_t, std::unique_ptr<Page>> pages_; // by (id - 1) / kPageIds
    size_t players_ = 0;
    int64_t maxId_ = 0;
};

} // namespace pbserver
