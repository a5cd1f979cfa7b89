/*
 * Holds a lazily built value to a single build when sixteen threads ask for it at once, and to no
 * build before the first access.
 */
#include "util/lazy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace talvane {
namespace {

std::atomic<int> builds{0};

std::vector<int> slow_build() {
  ++builds;
  // Gives other readers a chance to arrive while the build is still under way, the case this test
  // is after.
  std::this_thread::yield();
  return std::vector<int>(1000, 7);
}

TEST(Lazy, ConcurrentFirstReadersShareOneBuild) {
  static constinit const Lazy<std::vector<int>> value{&slow_build};
  EXPECT_FALSE(value.is_built());
  std::vector<const std::vector<int>*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &*value; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(builds.load(), 1);
  EXPECT_TRUE(value.is_built());
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(value->size(), 1000u);
  EXPECT_EQ(builds.load(), 1);
}

}  // namespace
}  // namespace talvane
