#pragma once
// A bounded pool of idle device objects, recycled by exact key: at most `limit` items per
// key, and trimmed to a total cost by evicting whole keys, least recently released first.
// Not locked: its owner holds the lock. Items it gives up are handed to the caller's
// `destroy`, which retires them once the device is done with them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace talvane::gpu {

// Key: equality-comparable with a nested Hash; Cost: a stateless call giving the cost of
// one item of a key.
template <class Key, class Item, class Cost>
class BoundedPool {
 public:
  // The most recently released item of `key` that `ready` accepts, or none. The key keeps
  // its place in the release order.
  template <class Ready>
  std::optional<Item> take(const Key& key, Ready ready) {
    auto it = idle_.find(key);
    if (it == idle_.end()) return std::nullopt;
    auto& stack = it->second;
    for (auto item = stack.rbegin(); item != stack.rend(); ++item) {
      if (!ready(*item)) continue;
      Item out = std::move(*item);
      stack.erase(std::next(item).base());
      bytes_ -= Cost{}(key);
      return out;
    }
    return std::nullopt;
  }
  std::optional<Item> take(const Key& key) {
    return take(key, [](const Item&) { return true; });
  }

  // Keeps the item when its key holds fewer than `limit` (true) and moves the key to the
  // end of the release order; otherwise destroys it at once and leaves the order alone.
  template <class Destroy>
  bool put(const Key& key, Item item, std::size_t limit, Destroy&& destroy) {
    auto& stack = idle_[key];
    if (stack.size() >= limit) {
      destroy(std::move(item));
      return false;
    }
    stack.push_back(std::move(item));
    bytes_ += Cost{}(key);
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
    order_.push_back(key);
    return true;
  }

  // Evicts whole keys from the front of the release order while the cost exceeds
  // `limit`; the cost evicted.
  template <class Destroy>
  std::uint64_t trim(std::uint64_t limit, Destroy&& destroy) {
    std::uint64_t evicted = 0;
    while (bytes_ > limit && !order_.empty()) {
      const Key key = order_.front();
      order_.erase(order_.begin());
      auto it = idle_.find(key);
      if (it == idle_.end()) continue;
      const std::uint64_t cost = Cost{}(key) * it->second.size();
      for (Item& item : it->second) destroy(std::move(item));
      idle_.erase(it);
      bytes_ -= cost;
      evicted += cost;
    }
    return evicted;
  }

  // Every idle item, handed to `destroy`; the pool is empty afterwards.
  template <class Destroy>
  void clear(Destroy&& destroy) {
    for (auto& [key, stack] : idle_)
      for (Item& item : stack) destroy(std::move(item));
    idle_.clear();
    order_.clear();
    bytes_ = 0;
  }

  std::uint64_t bytes() const { return bytes_; }
  std::size_t idle_count(const Key& key) const {
    auto it = idle_.find(key);
    return it == idle_.end() ? 0 : it->second.size();
  }
  const std::vector<Key>& order() const { return order_; }

 private:
  std::vector<Key> order_;
  std::unordered_map<Key, std::vector<Item>, typename Key::Hash> idle_;
  std::uint64_t bytes_ = 0;
};

}  // namespace talvane::gpu
