#pragma once
// A mutex-guarded least-recently-used map from keys to shared values, with an enabled
// flag. The lock is held for one operation only, never while a value is computed.
// A capacity of 0 counts as 1.
#include <algorithm>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace talvane {

template <class K, class V>
class LruCache {
 public:
  using Value = std::shared_ptr<const V>;

  explicit LruCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

  void set_enabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
  }

  // Stores `value` as the most recent entry (replacing one under the same key); when
  // full, the least recently used entry goes first. A disabled cache stores nothing.
  // Returns the value that left the cache, if one did (outside the lock).
  Value put(const K& key, Value value) {
    Value dropped;
    std::lock_guard lock(mutex_);
    if (!enabled_) return dropped;
    if (auto it = index_.find(key); it != index_.end()) {
      dropped = std::exchange(it->second->second, std::move(value));
      order_.splice(order_.begin(), order_, it->second);
      return dropped;
    }
    if (order_.size() >= capacity_) {
      dropped = std::move(order_.back().second);
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    return dropped;
  }

  // The value under `key`, made the most recent entry; none when disabled or absent.
  std::optional<Value> get(const K& key) {
    std::lock_guard lock(mutex_);
    if (!enabled_) return std::nullopt;
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // Whether `key` is stored; leaves the recency order alone and ignores `enabled`.
  bool contains(const K& key) const {
    std::lock_guard lock(mutex_);
    return index_.contains(key);
  }

  void clear() {
    std::list<std::pair<K, Value>> dropped;
    std::lock_guard lock(mutex_);
    index_.clear();
    while (!order_.empty()) dropped.splice(dropped.end(), order_, std::prev(order_.end()));
  }

  void set_capacity(std::size_t capacity) {
    capacity = std::max<std::size_t>(capacity, 1);
    std::list<std::pair<K, Value>> dropped;
    std::lock_guard lock(mutex_);
    if (capacity == capacity_) return;
    capacity_ = capacity;
    while (order_.size() > capacity_) {
      index_.erase(order_.back().first);
      dropped.splice(dropped.end(), order_, std::prev(order_.end()));
    }
    index_.rehash(0);
  }

  // Takes the least recently used entry out while more than `keep` entries are held, and
  // returns its value (freed by the caller, outside the lock); none otherwise.
  Value take_oldest(std::size_t keep) {
    Value dropped;
    std::lock_guard lock(mutex_);
    if (order_.size() <= keep) return dropped;
    dropped = std::move(order_.back().second);
    index_.erase(order_.back().first);
    order_.pop_back();
    return dropped;
  }

  std::size_t capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }

  // Calls f(key, value) for every entry, most recent first, under the lock: f must be
  // quick and must not touch the cache.
  template <class F>
  void for_each(F&& f) const {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : order_) f(k, *v);
  }

 private:
  mutable std::mutex mutex_;
  std::size_t capacity_;
  bool enabled_ = true;
  std::list<std::pair<K, Value>> order_;  // most recent first
  std::unordered_map<K, typename std::list<std::pair<K, Value>>::iterator> index_;
};

}  // namespace talvane
