/*
 * Moves frames to the device and back and compares the results bit for bit with what the chosen
 * precision should keep. Full images must return the uploaded bits; half images must return what
 * round_through_half gives on the host, whether they were halved on upload or by convert_image.
 * Further tests cover buffer sizes, the largest frame accepted, the transfer counters and several
 * threads working on the one shared context.
 */
#include "gpu/image.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "gpu/gpu_fixture.hpp"
#include "util/half.hpp"

namespace talvane::gpu::testing {
namespace {

using ::testing::ElementsAreArray;

// Values of every kind a frame may hold: ordinary, large, tiny, negative, signed zero,
// infinities, and values between two halves.
std::vector<float> awkward_values(std::size_t count) {
  // In IEEE half terms, 65504 is the largest finite value, 65520 is the tie that rounds to
  // infinity, 1e-7 falls among the subnormals and 1e-30 rounds to zero.
  const float specials[] = {0.0f,      -0.0f,   1.0f,    0.5f,     -2.5f,   1e-30f,     3.0e38f,
                            65504.0f,  65520.0f, 1e-7f,  0.1f,     1.0f / 3, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-4.0f, 4.0f);
  std::vector<float> v;
  // Short frames get only the head of the list: a 1x1 frame holds 0, -0 and 1.
  for (std::size_t i = 0; i < count; ++i) v.push_back(i < std::size(specials) ? specials[i] : u(rng));
  return v;
}

// Comparing bit patterns tells -0 from 0, which float equality would not.
std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> out;
  for (float f : v) out.push_back(std::bit_cast<std::uint32_t>(f));
  return out;
}

TEST(ImageBytes, RoundsHalfImagesUpToWholeWords) {
  // A half pixel takes 6 bytes and the total rounds up to a multiple of 4: one pixel gives 8,
  // three give 18 and so 20, two give exactly 12. A full pixel takes 12.
  EXPECT_EQ(image_bytes(1, 1, Precision::Half), 8u);
  EXPECT_EQ(image_bytes(3, 1, Precision::Half), 20u);
  EXPECT_EQ(image_bytes(2, 1, Precision::Half), 12u);
  EXPECT_EQ(image_bytes(3, 1, Precision::Full), 36u);
}

TEST_F(Gpu, FullPrecisionRoundTripIsExact) {
  const auto values = awkward_values(7 * 5 * 3);
  auto image = upload(7, 5, values);
  ASSERT_TRUE(image);
  EXPECT_EQ(buffer_of(*image).size(), 7u * 5 * 12);
  EXPECT_THAT(bits(download(*image)), ElementsAreArray(bits(values)));
}

TEST_F(Gpu, HalfPrecisionRoundTripKeepsTheNearestHalf) {
  if (!gpu().has_f16()) GTEST_SKIP() << "the device has no 16-bit floats";
  // The first two sizes hold an odd number of values and so need padding; 9x4 holds 108 and needs
  // none.
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{9, 4}}) {
    const auto values = awkward_values(std::size_t(w) * h * 3);
    auto image = upload(w, h, values, Precision::Half);
    ASSERT_TRUE(image);
    EXPECT_EQ(buffer_of(*image).size(), image_bytes(w, h, Precision::Half));
    std::vector<float> expected = values;
    round_through_half(std::span<float>(expected));
    const auto back = download(*image);
    EXPECT_EQ(back.size(), values.size());  // the padding is dropped
    EXPECT_THAT(bits(back), ElementsAreArray(bits(expected))) << w << "x" << h;
  }
}

TEST_F(Gpu, PrecisionConversionKeepsEveryHalfValue) {
  if (!gpu().has_f16()) GTEST_SKIP() << "the device has no 16-bit floats";
  const auto values = awkward_values(5 * 3 * 3);
  auto full = upload(5, 3, values);
  ASSERT_TRUE(full);
  auto half = convert_image(gpu(), *full, Precision::Half);
  ASSERT_TRUE(half) << half.error();
  EXPECT_EQ((*half)->precision(), Precision::Half);
  std::vector<float> expected = values;
  round_through_half(std::span<float>(expected));
  EXPECT_THAT(bits(download(**half)), ElementsAreArray(bits(expected)));
  // Every half is exactly a float, so widening must not change a bit of the rounded values.
  auto back = convert_image(gpu(), **half, Precision::Full);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ((*back)->precision(), Precision::Full);
  EXPECT_THAT(bits(download(**back)), ElementsAreArray(bits(expected)));
}

TEST_F(Gpu, FramesBeyondTheStorageBindingAreNotTaken) {
  const std::uint64_t limit = gpu().max_storage_buffer_range();
  // A full-precision pixel is 12 bytes, so this is the largest pixel count that fits one storage
  // binding.
  const std::uint64_t pixels = limit / 12;
  EXPECT_TRUE(gpu().takes_frame(pixels, 1));
  EXPECT_FALSE(gpu().takes_frame(pixels + 1, 1));
  // A width of 2^32 would become 0 if cut to 32 bits, so the check has to be made in 64.
  EXPECT_FALSE(gpu().takes_frame(std::size_t{1} << 32, 1));
}

TEST_F(Gpu, TransfersAreCounted) {
  Statistics& s = gpu().counters();
  gpu().reset_statistics();
  // reset_statistics leaves this counter running, so the test compares against a reading taken
  // after the reset.
  const std::uint64_t transfers = s.transfers.load();
  auto image = upload(4, 4, std::vector<float>(48, 0.25f));
  ASSERT_TRUE(image);
  download(*image);
  EXPECT_EQ(s.uploads.load(), 1u);
  EXPECT_EQ(s.readbacks.load(), 1u);
  EXPECT_EQ(s.transfers.load(), transfers + 2);
  EXPECT_EQ(s.dispatches.load(), 0u);
}

TEST_F(Gpu, ThreadsShareTheContext) {
  // Each thread's images pass through pooled buffers that the others give back meanwhile.
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
  // needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        // The value is unique to the thread and round, so pixels from another thread's buffer show
        // up as wrong. Doubled, it is at most 648, which a float holds exactly.
        const float v = float(t * 100 + round);
        auto image = upload_image(gpu(), HostFrame::from_values(5, 3, std::vector<float>(45, v)), Precision::Full);
        if (!image) {
          ++wrong[t];
          continue;
        }
        auto doubled = gpu().scale_channels(**image, {2, 2, 2});
        // A failed scale becomes a failed read-back, so the test below counts both kinds of
        // failure.
        auto back = doubled ? download_image(gpu(), **doubled) : Result<HostFrame>(fail("no scale"));
        if (!back || std::any_of(back->values().begin(), back->values().end(), [&](float x) { return x != 2 * v; }))
          ++wrong[t];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_THAT(wrong, ::testing::Each(0));
}

}  // namespace
}  // namespace talvane::gpu::testing
