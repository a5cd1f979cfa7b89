/*
 * Checks the device's luma and channel histograms against counts made on the host, first over
 * random pixels and then over hand-picked edge values. Each test uploads a frame, starts two
 * histograms, waits for the device to go idle and collects the pair in one call, so the results
 * arrive together as first_luma, second_luma and the optional channels.
 */
#include "gpu/histogram.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "gpu/gpu_fixture.hpp"

namespace talvane::gpu::testing {
namespace {

using film_simulation::OutputBlock;
using film_simulation::SCAN_BINS;
using ::testing::ElementsAreArray;

// Waits for the device, then collects (collecting itself never blocks).
CollectedHistograms collected(VulkanContext& gpu, PendingHistogram& a, PendingHistogram& b) {
  EXPECT_TRUE(gpu.wait_idle());
  auto both = collect_histogram(a, b);
  EXPECT_TRUE(both);
  // A failed collect is recorded but does not end the test, which is why callers assert that
  // channels is set before reading it.
  return both ? *both : CollectedHistograms{};
}

TEST_F(Gpu, HistogramsEqualTheHostAnalysis) {
  // Under 2^18 pixels the host counts every pixel, as the device does.
  constexpr std::size_t w = 97, h = 61;
  std::mt19937 rng(17);
  // The range runs past [0, 1] at both ends, so clamping into the first and last bins is exercised
  // too.
  std::uniform_real_distribution<float> u(-0.1f, 1.1f);
  std::vector<float> values(w * h * 3);
  for (float& v : values) v = u(rng);
  const HostFrame frame = HostFrame::from_values(w, h, values);
  auto image = upload(w, h, values);
  ASSERT_TRUE(image);

  // The scale applies before the clamp: 2^0.7 is about 1.62, so a luma from about 0.62 up lands in
  // the last bin.
  const float scale = std::exp2(0.7f);
  auto linear = luma_histogram(gpu(), *image, false, false, scale);
  ASSERT_TRUE(linear) << linear.error();
  auto output = luma_histogram(gpu(), *image, true, true, 1.0f);
  ASSERT_TRUE(output) << output.error();
  const CollectedHistograms got = collected(gpu(), *linear, *output);

  Histogram host_linear{};
  for (std::size_t p = 0; p < w * h; ++p) {
    const float* px = &values[p * 3];
    const float luma = (0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2]) * scale;
    ++host_linear[film_simulation::luminance_bin(std::clamp(luma, 0.0f, 1.0f))];
  }
  EXPECT_THAT(got.first_luma, ElementsAreArray(host_linear));

  const OutputBlock host = film_simulation::count_output(frame);
  // The host block is four runs of SCAN_BINS counts, luma first, so channel c starts at (c + 1) x
  // SCAN_BINS.
  EXPECT_THAT(got.second_luma, ElementsAreArray(host.begin(), host.begin() + SCAN_BINS));
  ASSERT_TRUE(got.channels);
  for (std::size_t c = 0; c < 3; ++c)
    EXPECT_THAT((*got.channels)[c],
                ElementsAreArray(host.begin() + (c + 1) * SCAN_BINS, host.begin() + (c + 2) * SCAN_BINS))
        << "channel " << c;
}

TEST_F(Gpu, HistogramEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Pixels: a luma above 1, a negative luma, every channel exactly 1, a NaN.
  const std::vector<float> values = {3.0f, 3.0f, 3.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, nan, nan, nan};
  auto image = upload(4, 1, values);
  ASSERT_TRUE(image);
  auto plain = luma_histogram(gpu(), *image, false, false, 1.0f);
  auto channels = luma_histogram(gpu(), *image, false, true, 1.0f);
  ASSERT_TRUE(plain && channels);
  EXPECT_FALSE(plain->delivered());
  const CollectedHistograms got = collected(gpu(), *plain, *channels);
  Histogram luma{};
  luma[255] = 2;  // above 1 and exactly 1: the last bin
  luma[0] = 2;    // negative and NaN
  EXPECT_THAT(got.first_luma, ElementsAreArray(luma));
  EXPECT_THAT(got.second_luma, ElementsAreArray(luma));
  ASSERT_TRUE(got.channels);
  // Each channel holds 3, -1, 1 and NaN, so it splits as the luma does.
  for (const Histogram& channel : *got.channels) {
    EXPECT_EQ(channel[255], 2u);
    EXPECT_EQ(channel[0], 2u);
  }
  // Neither half was started with channels, so the optional stays empty.
  EXPECT_FALSE(collected(gpu(), *plain, *plain).channels);
}

}  // namespace
}  // namespace talvane::gpu::testing
