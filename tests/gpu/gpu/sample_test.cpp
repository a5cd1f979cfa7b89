/*
 * Runs the device's crop, decimation, channel scaling and two-frame blend on one small frame and
 * compares the downloads with values worked out on the host. The fixture uploads that frame once
 * per test, and each operation returns a new image, so later steps can read the source again.
 * Every pixel encodes its own position, which makes a shifted or transposed read show up as a
 * wrong value. Pixel comparisons are exact, with no tolerance.
 */
#include "gpu/sample.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "gpu/gpu_fixture.hpp"

namespace talvane::gpu::testing {
namespace {

using ::testing::ElementsAreArray;

// Pixel (x, y) of a w x h frame holds (x, y, 100 y + x).
std::vector<float> coordinates(std::size_t w, std::size_t h) {
  std::vector<float> v;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) v.insert(v.end(), {float(x), float(y), float(100 * y + x)});
  return v;
}

class GpuSample : public Gpu {
 protected:
  // The base set-up may skip the test, so it runs first and nothing is uploaded after a skip.
  void SetUp() override {
    Gpu::SetUp();
    if (!IsSkipped()) image_ = upload(10, 10, coordinates(10, 10));
  }
  std::shared_ptr<const GpuImage> image_;
};

// The far edge is exclusive: x 7 plus width 3 gives 10 and fits, while x 8 gives 11 and is
// refused. An empty side is refused even inside the frame.
TEST_F(GpuSample, SubRectCutsInsideTheFrameOnly) {
  struct Case {
    Extent extent;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, ""},
      {{7, 6, 3, 4}, ""},  // touches the right and bottom edges
      {{8, 6, 3, 4}, "3x4 at (8, 6) is not inside a 10x10 frame"},
      {{7, 7, 3, 4}, "3x4 at (7, 7) is not inside a 10x10 frame"},
      {{2, 2, 0, 3}, "0x3 at (2, 2) is not inside a 10x10 frame"},
      {{2, 2, 3, 0}, "3x0 at (2, 2) is not inside a 10x10 frame"},
  };
  for (const Case& c : cases) {
    auto cut = sub_rect(gpu(), *image_, c.extent);
    if (!c.error.empty()) {
      ASSERT_FALSE(cut);
      EXPECT_EQ(cut.error(), c.error);
      continue;
    }
    ASSERT_TRUE(cut) << cut.error();
    std::vector<float> expected;
    for (std::uint32_t y = c.extent.y; y < c.extent.y + c.extent.height; ++y)
      for (std::uint32_t x = c.extent.x; x < c.extent.x + c.extent.width; ++x)
        expected.insert(expected.end(), {float(x), float(y), float(100 * y + x)});
    EXPECT_EQ((*cut)->width(), c.extent.width);
    EXPECT_THAT(download(**cut), ElementsAreArray(expected));
  }
}

TEST_F(GpuSample, StrideSampleKeepsTopLeftPixelsOfBlocks) {
  auto same = stride_sample(gpu(), *image_, 1);
  ASSERT_TRUE(same);
  EXPECT_THAT(download(**same), ElementsAreArray(coordinates(10, 10)));
  // Blocks cut short by the edge still give a pixel: 10 / 4 rounds up to 3, taken at 0, 4 and 8.
  auto every_fourth = stride_sample(gpu(), *image_, 4);
  ASSERT_TRUE(every_fourth);
  EXPECT_EQ((*every_fourth)->width(), 3u);
  EXPECT_EQ((*every_fourth)->height(), 3u);
  std::vector<float> expected;
  for (float y : {0, 4, 8})
    for (float x : {0, 4, 8}) expected.insert(expected.end(), {x, y, 100 * y + x});
  EXPECT_THAT(download(**every_fourth), ElementsAreArray(expected));
  // Through the device interface: sampled on the device, then downloaded.
  auto host = gpu().stride_sample(*image_, 11);
  ASSERT_TRUE(host);
  // A stride of 11 exceeds both sides, so a single block remains.
  EXPECT_EQ(host->pixel_count(), 1u);
}

TEST_F(GpuSample, ChannelScaleAndLinearCombination) {
  const auto v = coordinates(10, 10);
  auto unit = scale_channels(gpu(), *image_, {1, 1, 1});
  ASSERT_TRUE(unit);
  EXPECT_THAT(download(**unit), ElementsAreArray(v));
  auto scaled = scale_channels(gpu(), *image_, {0.5f, 2.0f, -1.0f});
  ASSERT_TRUE(scaled);
  std::vector<float> expected = v;
  for (std::size_t i = 0; i < v.size(); ++i) expected[i] *= std::array{0.5f, 2.0f, -1.0f}[i % 3];
  EXPECT_THAT(download(**scaled), ElementsAreArray(expected));

  auto a_only = linear_combine(gpu(), *image_, **scaled, {1, 1, 1}, {0, 0, 0});
  ASSERT_TRUE(a_only);
  EXPECT_THAT(download(**a_only), ElementsAreArray(v));
  const std::array<float, 3> k0{0.3f, 0.7f, 1.1f}, k1{0.9f, -0.2f, 0.1f};
  auto mixed = linear_combine(gpu(), *image_, **scaled, k0, k1);
  ASSERT_TRUE(mixed);
  // Until overwritten here, expected[i] is the scaled frame's value: at pixel (3, 2) the first
  // channel is 3 x 0.3 + 1.5 x 0.9 = 2.25.
  for (std::size_t i = 0; i < v.size(); ++i) expected[i] = v[i] * k0[i % 3] + expected[i] * k1[i % 3];
  EXPECT_THAT(download(**mixed), ElementsAreArray(expected));

  auto other = upload(10, 9, coordinates(10, 9));
  ASSERT_TRUE(other);
  auto refused = linear_combine(gpu(), *image_, *other, k0, k1);
  ASSERT_FALSE(refused);
  // Height comes first in this message, unlike sub_rect's: the frame 10 wide and 9 high reads
  // 9x10.
  EXPECT_EQ(refused.error(), "combining a 10x10 frame with a 9x10 one");
}

}  // namespace
}  // namespace talvane::gpu::testing
