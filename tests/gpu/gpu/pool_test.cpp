/*
 * Exercises the bounded pool alone, with plain ids in place of device objects, then the byte cost
 * of mip chains, and last the context's buffer pool through its statistics. A put stores a
 * released item under its key up to a limit, a take hands back the latest item the caller accepts,
 * and a trim evicts whole keys until the cost fits. Items refused or evicted go to a callback,
 * which Recorder uses to log their ids.
 */
#include "gpu/pool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu_fixture.hpp"
#include "gpu/texture.hpp"

namespace talvane::gpu::testing {
namespace {

using ::testing::ElementsAre;

// The size is key, hash and cost at once, so expected byte totals are sums of the sizes put in.
struct Key {
  std::uint64_t size = 0;
  bool operator==(const Key&) const = default;
  struct Hash {
    std::size_t operator()(const Key& k) const { return k.size; }
  };
};
struct Cost {
  std::uint64_t operator()(const Key& k) const { return k.size; }
};
struct Item {
  int id = 0;
  bool ready = true;
};

// A pool whose destroyed items are recorded by id.
struct Recorder {
  BoundedPool<Key, Item, Cost> pool;
  std::vector<int> destroyed;
  bool put(std::uint64_t size, int id, std::size_t limit = 12, bool ready = true) {
    return pool.put({size}, {id, ready}, limit, [&](Item i) { destroyed.push_back(i.id); });
  }
  std::uint64_t trim(std::uint64_t limit) {
    return pool.trim(limit, [&](Item i) { destroyed.push_back(i.id); });
  }
  // Gives -1 when the key has no acceptable item; the ids used here are never negative.
  int take(std::uint64_t size) {
    auto item = pool.take({size}, [](const Item& i) { return i.ready; });
    return item ? item->id : -1;
  }
};

TEST(BoundedPool, KeepsAtMostTheLimitPerKeyAndReusesTheLatestFirst) {
  Recorder r;
  for (int id = 0; id < 12; ++id) EXPECT_TRUE(r.put(100, id));
  EXPECT_FALSE(r.put(100, 12));  // the 13th is destroyed, the cost unchanged
  EXPECT_THAT(r.destroyed, ElementsAre(12));
  EXPECT_EQ(r.pool.bytes(), 1200u);
  EXPECT_EQ(r.take(100), 11);
  EXPECT_EQ(r.take(100), 10);
  EXPECT_EQ(r.take(200), -1);
  EXPECT_EQ(r.pool.bytes(), 1000u);
}

TEST(BoundedPool, TakesOnlyItemsTheCallerAccepts) {
  Recorder r;
  r.put(8, 1);
  r.put(8, 2, 12, false);  // still in use by the device
  // Item 2 was released last and would come first, but it is not ready, so the take passes over it
  // and leaves it pooled.
  EXPECT_EQ(r.take(8), 1);
  EXPECT_EQ(r.take(8), -1);
  EXPECT_EQ(r.pool.idle_count({8}), 1u);
}

TEST(BoundedPool, TrimEvictsWholeKeysLeastRecentlyReleasedFirst) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> releases;  // sizes, in release order, each a new item
    std::uint64_t limit;
    std::vector<std::uint64_t> order_after;
    std::uint64_t evicted;
  };
  // In the second case 60 is over 50, and dropping key 10 leaves exactly 50, which is allowed. In
  // the third the total is 40 and key 20 is now the oldest; dropping it leaves the two items of
  // key 10.
  const std::vector<Case> cases = {
      {"under the limit nothing goes", {10, 20}, 30, {10, 20}, 0},
      {"the oldest key goes first", {10, 20, 30}, 50, {20, 30}, 10},
      {"a key released again moves to the end", {10, 20, 10}, 30, {10}, 20},
      {"the only key goes too", {40}, 30, {}, 40},
  };
  for (const Case& c : cases) {
    Recorder r;
    int id = 0;
    for (std::uint64_t size : c.releases) r.put(size, id++);
    EXPECT_EQ(r.trim(c.limit), c.evicted) << c.name;
    std::vector<std::uint64_t> order;
    for (const Key& k : r.pool.order()) order.push_back(k.size);
    EXPECT_EQ(order, c.order_after) << c.name;
    EXPECT_LE(r.pool.bytes(), c.limit) << c.name;
  }
}

TEST(BoundedPool, AnEmptiedKeyKeepsItsPlace) {
  Recorder r;
  r.put(10, 1);
  r.put(20, 2);
  EXPECT_EQ(r.take(10), 1);
  // A take does not touch the order: key 10 holds nothing now but is still listed first.
  EXPECT_THAT(r.pool.order(), ElementsAre(Key{10}, Key{20}));
}

TEST(TextureCost, IsTheWholeMipChain) {
  EXPECT_EQ(mip_chain_bytes(1, 1), 4u);
  // Each level halves both sides, rounding down but not below 1, at 4 bytes a pixel: 4x2, 2x1 and
  // 1x1.
  EXPECT_EQ(mip_chain_bytes(4, 2), 32u + 8u + 4u);
  EXPECT_EQ(mip_chain_bytes(1, 4), 16u + 8u + 4u);
  // The longer side sets the count: 4000 halves 11 times before reaching 1, which makes 12 levels.
  EXPECT_EQ(mip_levels(4000, 3000), 12u);
  EXPECT_EQ(mip_levels(1, 1), 1u);
  EXPECT_EQ(mip_levels(1, 4), 3u);
}

TEST_F(Gpu, BufferPoolCountsHitsMissesAndIdleBytes) {
  // A size no other test uses, so the key starts empty.
  constexpr std::uint64_t size = 4 * 7919;
  Statistics& s = gpu().counters();
  gpu().reset_statistics();
  // The reset leaves idle bytes alone, since they describe what the pool holds, so the test
  // measures from this reading.
  const std::uint64_t idle_before = s.pool_idle_bytes.load();
  {
    // All 13 are held at once, so none can be reused and each acquire is a miss; they are released
    // together when the block ends.
    std::vector<std::unique_ptr<DeviceBuffer>> held;
    for (int i = 0; i < 13; ++i) {
      auto b = gpu().acquire_buffer(size, kStorage | kCopySource);
      ASSERT_TRUE(b) << b.error();
      held.push_back(std::move(*b));
    }
    EXPECT_EQ(s.pool_misses.load(), 13u);
    EXPECT_EQ(s.pool_miss_bytes.load(), 13 * size);
  }  // 12 kept, the 13th destroyed
  EXPECT_EQ(s.pool_idle_bytes.load() - idle_before, 12 * size);

  // Usage is part of the key: 12 buffers of this size are idle, yet other flags still miss.
  auto other_usage = gpu().acquire_buffer(size, kStorage);
  ASSERT_TRUE(other_usage);
  EXPECT_EQ(s.pool_misses.load(), 14u);
  ASSERT_TRUE(gpu().wait_idle());
  auto same = gpu().acquire_buffer(size, kStorage | kCopySource);
  ASSERT_TRUE(same);
  EXPECT_EQ(s.pool_hits.load(), 1u);
  EXPECT_EQ(s.pool_idle_bytes.load() - idle_before, 11 * size);

  const std::uint64_t transfers = s.transfers.load();
  gpu().reset_statistics();
  EXPECT_EQ(s.pool_hits.load(), 0u);
  EXPECT_EQ(s.pool_misses.load(), 0u);
  EXPECT_EQ(s.transfers.load(), transfers);
  EXPECT_EQ(s.pool_idle_bytes.load() - idle_before, 11 * size);
}

}  // namespace
}  // namespace talvane::gpu::testing
