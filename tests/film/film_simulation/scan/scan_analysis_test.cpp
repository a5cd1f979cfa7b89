/*
 * Tests the histograms drawn from a scan: how densely a frame is sampled, which bin a value falls
 * in, and how counts are gathered, cached and smoothed. Small constant frames make the expected
 * counts equal to the pixel count, since such frames are sampled at stride 1. The linear counts go
 * through a lookup table, replaced here by one that changes nothing, so the bins can be predicted
 * from the input values alone.
 */
#include "film_simulation/scan/scan_analysis.hpp"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "film_simulation/tables/lut3d.hpp"
#include "gamut/srgb_transfer.hpp"

namespace talvane::film_simulation {
namespace {

// A 2-node uniform table that passes every input through.
std::shared_ptr<const Lut3D> identity_table() {
  auto t = std::make_shared<Lut3D>();
  t->resolution = 2;
  t->uniform_grid = true;
  t->input_min = {0, 0, 0};
  t->input_max = {1, 1, 1};
  t->inv_range = {1, 1, 1};
  // Red varies fastest and blue slowest, and each of the 8 nodes stores its own coordinates;
  // another loop order would swap channels instead of passing them through.
  for (std::size_t b = 0; b < 2; ++b)
    for (std::size_t g = 0; g < 2; ++g)
      for (std::size_t r = 0; r < 2; ++r) t->data.insert(t->data.end(), {float(r), float(g), float(b)});
  return t;
}

HostFrame uniform(std::size_t width, std::size_t height, float value) {
  HostFrame f = HostFrame::zeros(width, height);
  for (float& v : f.values()) v = value;
  return f;
}

TEST(ScanAnalysis, StrideKeepsAboutAQuarterMillionSamples) {
  EXPECT_EQ(scan_stride(0), 1u);
  EXPECT_EQ(scan_stride(512 * 512), 1u);
  EXPECT_EQ(scan_stride(512 * 512 + 1), 2u);
  EXPECT_EQ(scan_stride(1024 * 1024), 2u);
  // The stride fits the square root of pixels / 512², rounded up: 24,000,000 / 262,144 is about
  // 91.6, its root 9.57, so 10. One pixel above 512² already gives 2, and an empty frame still
  // gives 1.
  EXPECT_EQ(scan_stride(6000 * 4000), 10u);
}

TEST(ScanAnalysis, LuminanceBinsFollowTheEncodedScale) {
  EXPECT_EQ(luminance_bin(0.0f), 0u);
  EXPECT_EQ(luminance_bin(-1.0f), 0u);
  EXPECT_EQ(luminance_bin(1.0f), 255u);
  const auto& edges = gamut::SRGB_ENCODE_TABLE->thresholds;
  // Each threshold belongs to the bin above it, and the next float below belongs to the bin
  // before. Starting at 1 keeps k - 1 from wrapping.
  for (std::size_t k : {1u, 17u, 128u, 255u}) {
    EXPECT_EQ(luminance_bin(edges[k]), k) << "on the lower edge";
    EXPECT_EQ(luminance_bin(std::nextafter(edges[k], 0.0f)), k - 1);
  }
  // 0.18 encodes to about 0.461, times 256 is 118.1, so bin 118.
  EXPECT_EQ(luminance_bin(0.18f), static_cast<std::size_t>(gamut::srgb_encode(0.18f) * 256.0f));
}

TEST(ScanAnalysis, OutputValuesOutsideTheRangeCountAtItsEnds) {
  HostFrame f = HostFrame::zeros(2, 1);
  f.at(0, 0, 0) = 1.5f;
  f.at(0, 0, 1) = -0.2f;
  f.at(0, 0, 2) = 0.5f;
  // Red, green and blue counts start at 256, 512 and 768. The second pixel stays black, so green
  // bin 0 gets two counts: the clamped -0.2 and that pixel's 0.
  const OutputBlock block = count_output(f);
  EXPECT_EQ(block[256 + 255], 1u);
  EXPECT_EQ(block[256 + 0], 1u) << "the second pixel's red";
  EXPECT_EQ(block[512 + 0], 2u);
  EXPECT_EQ(block[768 + 128], 1u);
  // The first 256 bins hold one count per pixel; only their total is checked.
  EXPECT_EQ(std::accumulate(block.begin(), block.begin() + 256, 0u), 2u);
}

TEST(ScanAnalysis, TheLinearPassScalesByTheExposure) {
  const auto table = identity_table();
  const HostFrame grey = uniform(4, 4, 0.3f);
  const Histogram plain = count_linear(grey, *table, nullptr, 0.0f);
  const Histogram pushed = count_linear(grey, *table, nullptr, 1.0f);
  // Exposure is in stops: three stops make 0.3 × 8 = 2.4, beyond the scale, so the 16 pixels pile
  // up in the last bin.
  const Histogram saturated = count_linear(grey, *table, nullptr, 3.0f);
  EXPECT_EQ(plain[luminance_bin(0.3f)], 16u);
  EXPECT_EQ(pushed[luminance_bin(0.6f)], 16u);
  EXPECT_EQ(saturated[255], 16u);
}

TEST(ScanAnalysis, ARepeatIsPublishedFromTheCachesWithoutSampling) {
  LruCache<std::uint64_t, Histogram> linear(4);
  LruCache<std::uint64_t, OutputBlock> output(4);
  int bakes = 0;
  // Counts how often the table is asked for, which shows whether the second call sampled again.
  ScanAnalysisSources sources{linear, output, 77, [&] {
                                ++bakes;
                                return identity_table();
                              }};
  const ImagePtr in = StageImage::host(uniform(8, 8, 0.2f));
  const ImagePtr out = StageImage::host(uniform(8, 8, 0.5f));
  ScanAnalysisRequest slot;
  analyse_scan_on_host(slot, nullptr, 0.0f, 0.0f, in, out, 1, 2, sources);
  ASSERT_TRUE(slot.value);
  EXPECT_EQ((*slot.value->linear)[luminance_bin(0.2f)], 64u);
  EXPECT_EQ((*slot.value->output_channels)[1][128], 64u);
  // Cleared so that the next assertion can only pass if the repeat publishes a fresh value.
  slot.value.reset();
  analyse_scan_on_host(slot, nullptr, 0.0f, 0.0f, in, out, 1, 2, sources);
  ASSERT_TRUE(slot.value);
  EXPECT_EQ(bakes, 1);

  // A different key and different image numbers keep the results stored above from answering, so
  // the table is needed and the callback returns null.
  ScanAnalysisSources no_table{linear, output, 78, [] { return std::shared_ptr<const Lut3D>(); }};
  slot.value.reset();
  analyse_scan_on_host(slot, nullptr, 0.0f, 0.0f, in, out, 3, 4, no_table);
  EXPECT_FALSE(slot.value) << "nothing is published without the table";
}

TEST(ScanAnalysis, CurvesAreTheBinomialSmoothing) {
  RgbHistograms block{};
  block[1][100] = 16;
  block[2][0] = 16;
  const std::array<char, 2> colours{'g', 'b'};
  // Curve 0 reads block[1] and curve 1 reads block[2]: the last argument is the index of the first
  // histogram.
  const auto curves = histogram_curves<char>(colours, block, 1);
  ASSERT_EQ(curves.size(), 2u);
  EXPECT_EQ(curves[0].colour, 'g');
  // The weights are 1, 4, 6, 4, 1 over 16, so a spike of 16 gives back the weights themselves. At
  // the edge, bin 0 stands in for its two lower neighbours: 6 + 4 + 1 = 11 for bin 0 and 4 + 1 = 5
  // for bin 1.
  const std::array<float, 5> expected{1, 4, 6, 4, 1};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(curves[0].values[98 + i], expected[i]);
  EXPECT_EQ(curves[1].values[0], 11.0f) << "clamped neighbours add their weights";
  EXPECT_EQ(curves[1].values[1], 5.0f);
}

}  // namespace
}  // namespace talvane::film_simulation
