#pragma once
// Per-id memory of widgets: small typed records that outlive a frame (an animation, a
// drag anchor, a click time), kept until removed and never saved. A value is found by
// its id and its type, so two widgets' records under one id do not meet.
#include <any>
#include <functional>
#include <optional>
#include <typeindex>
#include <unordered_map>

#include "ui/kit/id.hpp"

namespace talvane::ui::kit {

class Memory {
 public:
  template <class T>
  std::optional<T> get_temp(Id id) const {
    const auto it = data_.find(Key{id, typeid(T)});
    if (it == data_.end()) return std::nullopt;
    return std::any_cast<T>(it->second);
  }
  template <class T>
  void insert_temp(Id id, T value) {
    data_.insert_or_assign(Key{id, typeid(T)}, std::any(std::move(value)));
  }
  // The stored record, inserted as `initial` when there is none.
  template <class T>
  T& get_temp_mut_or(Id id, T initial) {
    auto [it, inserted] = data_.try_emplace(Key{id, typeid(T)}, std::any(std::move(initial)));
    return *std::any_cast<T>(&it->second);
  }
  template <class T>
  void remove(Id id) {
    data_.erase(Key{id, typeid(T)});
  }
  std::size_t size() const { return data_.size(); }

 private:
  struct Key {
    Id id;
    std::type_index type;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const { return std::hash<Id>()(k.id) ^ (k.type.hash_code() * 31); }
  };
  std::unordered_map<Key, std::any, KeyHash> data_;
};

}  // namespace talvane::ui::kit
