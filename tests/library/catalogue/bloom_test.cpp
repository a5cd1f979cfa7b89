// The filter's size and probe positions.
#include "catalogue/bloom.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace talvane::catalogue {
namespace {

TEST(FrameFilter, SixteenBitsPerIdAtLeast16384) {
  struct Case {
    std::uint64_t count;
    std::uint64_t bits;
  };
  const Case cases[] = {{0, 16384}, {1, 16384}, {1024, 16384}, {1025, 32768}, {2048, 32768}, {2049, 65536}};
  for (const Case& c : cases) {
    const FrameFilter f = FrameFilter::with_keys(c.count, {});
    EXPECT_EQ(f.words().size() * 64, c.bits) << c.count;
    EXPECT_EQ(f.capacity(), c.bits / 16) << c.count;
  }
}

TEST(FrameFilter, ProbesStepByTheOddHighHalf) {
  // Each case: an id and the bits its 11 probes set in a 16384-bit filter.
  struct Case {
    FrameId id;
    std::vector<std::uint64_t> bits;
  };
  const Case cases[] = {
      {{0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {{0, 16383}, {16383, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},    // wraps through the mask
      {{2, 0}, {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30}},     // an even half steps by one more
      {{3, 0}, {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30}},     // an odd one by itself
      {{~0ull, 5}, {5, 4, 3, 2, 1, 0, 16383, 16382, 16381, 16380, 16379}},  // 2^64 - 1 steps back
  };
  for (const Case& c : cases) {
    FrameFilter f;
    f.insert(c.id);
    std::vector<std::uint64_t> expected(f.words().size());
    for (std::uint64_t b : c.bits) expected[b / 64] |= std::uint64_t{1} << (b % 64);
    EXPECT_EQ(std::vector<std::uint64_t>(f.words().begin(), f.words().end()), expected) << c.id.hex();
    EXPECT_TRUE(f.contains(c.id));
  }
}

TEST(FrameFilter, AnswersForTheIdsItHolds) {
  std::vector<FrameId> held, others;
  for (std::uint64_t i = 0; i < 1024; ++i) {
    held.push_back({i * 0x9E3779B97F4A7C15ull, i * 0xC2B2AE3D27D4EB4Full + 1});
    others.push_back({i * 0xD6E8FEB86659FD93ull + 7, i * 0xFF51AFD7ED558CCDull + 3});
  }
  EXPECT_FALSE(FrameFilter().contains(held[0]));
  const FrameFilter f = FrameFilter::with_keys(held.size(), held);
  for (const FrameId& id : held) EXPECT_TRUE(f.contains(id));
  int false_positives = 0;
  for (const FrameId& id : others) false_positives += f.contains(id);
  EXPECT_LE(false_positives, 5);  // about one in 2000 when full
}

}  // namespace
}  // namespace talvane::catalogue
