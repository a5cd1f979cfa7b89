#include "util/large_block.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace talvane {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// While reuse is on, a huge-page block given back comes back untouched for the next request
// of its rounded size; a request of another size gets a block of its own.
TEST(LargeBlock, AKeptBlockComesBackAsItWasForItsRoundedSize) {
  reuse_large_blocks(true);
  auto* first = static_cast<unsigned char*>(allocate_large_block(64 * kMiB));
  std::memset(first, 0x5a, 64 * kMiB);
  free_large_block(first);

  auto* again = static_cast<unsigned char*>(allocate_large_block(64 * kMiB - 100));  // the same 2 MiB multiple
  EXPECT_EQ(again, first);
  EXPECT_EQ(again[0], 0x5a);
  EXPECT_EQ(again[64 * kMiB - 1], 0x5a);

  void* other = allocate_large_block(80 * kMiB);
  EXPECT_NE(other, static_cast<void*>(again));
  free_large_block(other);
  free_large_block(again);
  reuse_large_blocks(false);

  // Small blocks are plain allocations, given back at once whatever the setting.
  void* small = allocate_large_block(1000);
  ASSERT_NE(small, nullptr);
  free_large_block(small);
}

// A block given back as scratch is not kept even while reuse is on: the next request of
// its size gets fresh (zeroed) pages, as does the next request of a scratch allocator.
TEST(LargeBlock, AScratchBlockGoesBackAtOnce) {
  reuse_large_blocks(true);
  auto* scratch = static_cast<unsigned char*>(allocate_large_block(64 * kMiB));
  std::memset(scratch, 0x5a, 64 * kMiB);
  give_back_large_block(scratch);
  auto* fresh = static_cast<unsigned char*>(allocate_large_block(64 * kMiB));
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(fresh[64 * kMiB - 1], 0);
  free_large_block(fresh);
  {
    std::vector<unsigned char, ScratchBlockAllocator<unsigned char>> v(64 * kMiB);
    std::memset(v.data(), 0x5a, v.size());
  }
  auto* after = static_cast<unsigned char*>(allocate_large_block(64 * kMiB));
  EXPECT_EQ(after[0], 0);
  free_large_block(after);
  reuse_large_blocks(false);
}

}  // namespace
}  // namespace talvane
