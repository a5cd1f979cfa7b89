/*
 * Pins the order and ownership rules of a cache that drops its least recently used entry when
 * full. The tests read the order through for_each, which visits the most recent entry first, and
 * so see what put, get and set_capacity move or drop. A disabled cache keeps what it holds but
 * neither takes nor hands out values.
 */
#include "util/lru_cache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvane {
namespace {

using Cache = LruCache<std::uint64_t, std::string>;

std::shared_ptr<const std::string> value(const char* s) { return std::make_shared<const std::string>(s); }

std::vector<std::uint64_t> keys_most_recent_first(const Cache& c) {
  std::vector<std::uint64_t> keys;
  c.for_each([&](std::uint64_t k, const std::string&) { keys.push_back(k); });
  return keys;
}

TEST(LruCache, CapacityZeroHoldsOneEntry) {
  Cache c(0);
  EXPECT_EQ(c.capacity(), 1u);
  c.put(1, value("a"));
  c.put(2, value("b"));
  EXPECT_FALSE(c.get(1));
  EXPECT_EQ(**c.get(2), "b");
  c.set_capacity(0);
  EXPECT_EQ(c.capacity(), 1u);
}

TEST(LruCache, EvictsLeastRecentlyUsedAndGetRefreshes) {
  Cache c(3);
  c.put(1, value("a"));
  c.put(2, value("b"));
  c.put(3, value("c"));
  ASSERT_TRUE(c.get(1));  // 1 is now the most recent; 2 is the oldest
  c.put(4, value("d"));
  EXPECT_FALSE(c.contains(2));
  // The order is 3, 2, 1 after three puts and 1, 3, 2 after the get; the fourth put then pushes 2
  // off the end.
  EXPECT_EQ(keys_most_recent_first(c), (std::vector<std::uint64_t>{4, 1, 3}));
}

TEST(LruCache, PutOnAPresentKeyReplacesWithoutGrowing) {
  Cache c(2);
  c.put(1, value("a"));
  c.put(2, value("b"));
  c.put(1, value("a2"));
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(**c.get(1), "a2");
  EXPECT_EQ(keys_most_recent_first(c), (std::vector<std::uint64_t>{1, 2}));
}

TEST(LruCache, ShrinkingKeepsTheMostRecent) {
  Cache c(4);
  for (std::uint64_t k : {1, 2, 3, 4}) c.put(k, value("x"));
  c.set_capacity(4);  // unchanged: nothing moves
  EXPECT_EQ(keys_most_recent_first(c), (std::vector<std::uint64_t>{4, 3, 2, 1}));
  c.set_capacity(2);
  EXPECT_EQ(keys_most_recent_first(c), (std::vector<std::uint64_t>{4, 3}));
}

TEST(LruCache, DisabledStoresAndReturnsNothingButContainsStillAnswers) {
  Cache c(4);
  c.put(1, value("a"));
  c.set_enabled(false);
  c.put(2, value("b"));
  EXPECT_FALSE(c.get(1));
  EXPECT_TRUE(c.contains(1));
  EXPECT_FALSE(c.contains(2));
  EXPECT_EQ(c.size(), 1u);
  c.set_enabled(true);
  EXPECT_EQ(**c.get(1), "a");
}

TEST(LruCache, EvictionNeverFreesAValueInUse) {
  Cache c(1);
  c.put(1, value("held"));
  // This takes a shared pointer out of the cache, and that owner keeps the string alive when the
  // next put evicts key 1.
  auto held = *c.get(1);
  c.put(2, value("other"));
  c.clear();
  EXPECT_EQ(*held, "held");
  c.clear();  // empty: nothing happens
  EXPECT_EQ(c.size(), 0u);
}

}  // namespace
}  // namespace talvane
