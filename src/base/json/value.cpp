/*
 * Keeps an object's members in one vector sorted by key, so that lookups are binary searches and
 * each change must preserve the order. Lookup, insertion and removal share one search, whose
 * result is either the member or the place where it belongs.
 */
#include "json/value.hpp"

#include <algorithm>

namespace talvane::json {

// Whole numbers beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
double Number::as_double() const {
  switch (kind_) {
    case Kind::unsigned_integer: return static_cast<double>(unsigned_);
    case Kind::signed_integer: return static_cast<double>(signed_);
    case Kind::floating: break;
  }
  return float_;
}

namespace {
// Gives the first member whose key is not below `key`, possibly the end, so callers must still
// compare keys. A template, to serve const and mutable members alike.
template <class Members>
auto lower(Members& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const Object::Member& m, std::string_view k) { return std::string_view(m.first) < k; });
}
}  // namespace

Object Object::from_members(std::vector<Member> members) {
  // Stability keeps equal keys in their given order, so the later value overwrites below: b:1,
  // a:2, b:3 becomes a:2, b:3.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.first < b.first; });
  Object out;
  for (auto& m : members) {
    if (!out.members_.empty() && out.members_.back().first == m.first)
      out.members_.back().second = std::move(m.second);
    else
      out.members_.push_back(std::move(m));
  }
  return out;
}

const Value* Object::find(std::string_view key) const {
  auto it = lower(members_, key);
  return it != members_.end() && it->first == key ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
  auto it = lower(members_, key);
  return it != members_.end() && it->first == key ? &it->second : nullptr;
}

Value& Object::operator[](std::string_view key) {
  auto it = lower(members_, key);
  // Inserting at the found place keeps the order, but may move other members and invalidate
  // references to their values.
  if (it == members_.end() || it->first != key) it = members_.emplace(it, std::string(key), Value());
  return it->second;
}

void Object::insert_or_assign(std::string key, Value value) {
  auto it = lower(members_, key);
  if (it != members_.end() && it->first == key)
    it->second = std::move(value);
  else
    members_.emplace(it, std::move(key), std::move(value));
}

bool Object::erase(std::string_view key) {
  auto it = lower(members_, key);
  if (it == members_.end() || it->first != key) return false;
  members_.erase(it);
  return true;
}

std::size_t Object::size() const { return members_.size(); }
bool Object::empty() const { return members_.empty(); }
Object::const_iterator Object::begin() const { return members_.begin(); }
Object::const_iterator Object::end() const { return members_.end(); }

// Sorted, unique keys make this independent of insertion order.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

}  // namespace talvane::json
