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

// The block at `p` holds `mark` at its first and last byte.
bool marked(const void* p, std::size_t bytes, unsigned char mark) {
  const auto* b = static_cast<const unsigned char*>(p);
  return b[0] == mark && b[bytes - 1] == mark;
}

void* marked_block(std::size_t bytes, unsigned char mark) {
  void* p = allocate_large_block(bytes);
  std::memset(p, mark, bytes);
  return p;
}

// With a limit, the blocks given back past it go back to the system, the oldest first;
// the newest stay kept and come back as they were.
TEST(LargeBlock, KeptBlocksStayWithinTheirLimitTheOldestGoingFirst) {
  reuse_large_blocks(true, 40 * kMiB);
  void* a = marked_block(16 * kMiB, 1);
  void* b = marked_block(16 * kMiB, 2);
  void* c = marked_block(16 * kMiB, 3);
  free_large_block(a);
  free_large_block(b);
  free_large_block(c);  // 48 MiB kept would pass the limit: a goes back
  void* first = allocate_large_block(16 * kMiB);
  void* second = allocate_large_block(16 * kMiB);
  void* third = allocate_large_block(16 * kMiB);
  EXPECT_TRUE((first == b && marked(first, 16 * kMiB, 2)) || (first == c && marked(first, 16 * kMiB, 3)));
  EXPECT_TRUE((second == b && marked(second, 16 * kMiB, 2)) || (second == c && marked(second, 16 * kMiB, 3)));
  EXPECT_NE(first, second);
  EXPECT_TRUE(marked(third, 16 * kMiB, 0)) << "fresh pages: the oldest was given back";
  for (void* p : {first, second, third}) free_large_block(p);
  reuse_large_blocks(false);
}

// A request that no kept block fits gives back only as many kept blocks as it takes for
// what is out and kept to stay within the most that was out at once.
TEST(LargeBlock, ARequestOfAnotherSizeGivesBackOnlyWhatWouldPassThePeak) {
  reuse_large_blocks(true);
  void* a = marked_block(32 * kMiB, 1);
  void* b = marked_block(32 * kMiB, 2);  // 64 MiB out at once
  free_large_block(a);
  free_large_block(b);
  void* small = allocate_large_block(16 * kMiB);  // 64 + 16 would pass 64: a goes back, b stays
  void* again = allocate_large_block(32 * kMiB);
  EXPECT_EQ(again, b);
  EXPECT_TRUE(marked(again, 32 * kMiB, 2));
  void* fresh = allocate_large_block(32 * kMiB);
  EXPECT_TRUE(marked(fresh, 32 * kMiB, 0));

  // With all three back (80 MiB kept, the peak), a request of a size none has gives back
  // every kept block when it alone passes the peak.
  free_large_block(again);
  free_large_block(fresh);
  free_large_block(small);
  void* big = allocate_large_block(96 * kMiB);  // 80 kept + 96 > 80: all go back
  void* after = allocate_large_block(32 * kMiB);
  EXPECT_TRUE(marked(after, 32 * kMiB, 0));
  free_large_block(big);
  free_large_block(after);
  reuse_large_blocks(false);
}

}  // namespace
}  // namespace talvane
