#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace pbserver {

// A map with a fixed capacity: when it is full, the entry touched longest ago makes room. The
// limiters keep their counters here so that no flood of distinct keys can grow the memory
// without bound. Not thread-safe; the owner locks.
template <typename Key, typename Value> class RecentTable {
  public:
    explicit RecentTable(size_t capacity) : capacity_(capacity ? capacity : 1) {}

    // The entry for `key`, or nullptr; a found entry becomes the most recently touched.
    Value* find(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }

    // The entry for `key`, created from `Value{}` when missing (evicting the oldest when full).
    Value& touch(const Key& key) {
        if (Value* v = find(key)) return *v;
        if (index_.size() >= capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
            ++evicted_;
        }
        order_.emplace_front(key, Value{});
        index_.emplace(key, order_.begin());
        return order_.front().second;
    }

    void erase(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return;
        order_.erase(it->second);
        index_.erase(it);
    }

    // Drops entries from the oldest end while `stale(value)` holds for them.
    template <typename Pred> void dropStale(Pred stale) {
        while (!order_.empty() && stale(order_.back().second)) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    size_t size() const { return index_.size(); }
    size_t capacity() const { return capacity_; }
    size_t evicted() const { return evicted_; }

  private:
    using Entry = std::pair<Key, Value>;
    size_t capacity_;
    std::list<Entry> order_; // most recently touched first
    std::unordered_map<Key, typename std::list<Entry>::iterator> index_;
    size_t evicted_ = 0;
};

} // namespace pbserver
