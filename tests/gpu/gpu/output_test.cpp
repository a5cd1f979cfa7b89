/*
 * Checks that two device outputs, RGBA bytes and a small metering thumbnail, match what the host
 * code makes of the same values. Bytes are compared with frame_to_rgba8 and thumbnails with
 * make_thumbnail, alongside expectations worked out in the tests themselves. NaN and values
 * outside [0, 1] go through both, because device and host have to settle them alike.
 */
#include "gpu/output.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "film_simulation/core/frame.hpp"
#include "gpu/gpu_fixture.hpp"
#include "imageload/develop.hpp"
#include "util/half.hpp"

namespace talvane::gpu::testing {
namespace {

using ::testing::ElementsAreArray;

// The host's answer for the same values. A failed conversion is recorded and gives an empty
// vector, which then cannot match the device's bytes either.
std::vector<std::uint8_t> host_bytes(std::size_t w, std::size_t h, const std::vector<float>& values) {
  auto bytes = film_simulation::frame_to_rgba8(film_simulation::StageImage::host(HostFrame::from_values(w, h, values)));
  EXPECT_TRUE(bytes);
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

TEST_F(Gpu, QuantisedBytesTruncateAsTheHostDoes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Channel values and their levels: 0.5 x 255 = 127.5 truncates to 127.
  const std::vector<float> values = {0.5f, 1.0f, 0.0f, -0.25f, 2.0f, nan, 0.999f, 1.0f / 255, 0.996f};
  // Each pixel gains a fourth byte of 255. Negative values and NaN give 0, 2.0 gives 255, 0.999 x
  // 255 = 254.7 gives 254 and 0.996 x 255 = 253.98 gives 253.
  const std::vector<std::uint8_t> expected = {127, 255, 0, 255, 0, 255, 0, 255, 254, 1, 253, 255};
  for (Precision p : {Precision::Full, Precision::Half}) {
    if (p == Precision::Half && !gpu().has_f16()) continue;
    auto image = upload(3, 1, values, p);
    ASSERT_TRUE(image);
    auto bytes = quantise_to_bytes(gpu(), *image);
    ASSERT_TRUE(bytes) << bytes.error();
    if (p == Precision::Full) {
      EXPECT_THAT(*bytes, ElementsAreArray(expected));
    } else {
      // Rounding to half can carry a value over a level, so the list above does not hold here:
      // 0.996 becomes 0.99609375, and times 255 that is 254.004, so 254 instead of 253.
      std::vector<float> halves = values;
      round_through_half(std::span<float>(halves));
      EXPECT_THAT(*bytes, ElementsAreArray(host_bytes(3, 1, halves)));
    }
  }

  // An odd size, so the last workgroup is partly out of the frame.
  const auto many = random_values(37 * 5 * 3, -0.2f, 1.2f, 3);
  auto image = upload(37, 5, many);
  ASSERT_TRUE(image);
  auto bytes = quantise_to_bytes(gpu(), *image);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_THAT(*bytes, ElementsAreArray(host_bytes(37, 5, many)));
}

TEST_F(Gpu, MeteringThumbnailSamplesTheNearestPixelClamped) {
  auto values = random_values(300 * 200 * 3, 0.0f, 1.0f, 5);
  auto image = upload(300, 200, values);
  ASSERT_TRUE(image);
  auto thumb = metering_thumbnail(gpu(), *image);
  ASSERT_TRUE(thumb) << thumb.error();
  ASSERT_EQ(thumb->width(), 256u);
  // The height follows the width's reduction: 200 x 256 / 300 = 170.67, which comes out as 171.
  ASSERT_EQ(thumb->height(), 171u);
  // Pixel (x, y) is source pixel (⌊(x + 0.5) w / 256⌋, ⌊(y + 0.5) h / 171⌋), in 32-bit floats.
  const float rx = 300.0f / 256.0f, ry = 200.0f / 171.0f;
  std::vector<float> expected;
  for (std::size_t y = 0; y < 171; ++y)
    for (std::size_t x = 0; x < 256; ++x) {
      // For the last column, 255.5 x 1.171875 = 299.41 gives 299; the min keeps the index inside
      // the frame should rounding ever reach 300.
      const auto sx = std::min<std::size_t>(static_cast<std::size_t>((static_cast<float>(x) + 0.5f) * rx), 299);
      const auto sy = std::min<std::size_t>(static_cast<std::size_t>((static_cast<float>(y) + 0.5f) * ry), 199);
      for (std::size_t c = 0; c < 3; ++c) expected.push_back(values[(sy * 300 + sx) * 3 + c]);
    }
  EXPECT_THAT(std::vector<float>(thumb->values().begin(), thumb->values().end()), ElementsAreArray(expected));

  // This frame is already small and keeps its size, so only the clamp shows: -1 and NaN become 0,
  // and 7 becomes 1.
  const std::vector<float> wild = {-1.0f, 0.5f, 7.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.25f};
  auto small = upload(2, 1, wild);
  ASSERT_TRUE(small);
  auto full = metering_thumbnail(gpu(), *small);
  ASSERT_TRUE(full) << full.error();
  EXPECT_THAT(std::vector<float>(full->values().begin(), full->values().end()),
              ElementsAreArray({0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.25f}));
}

// A develop meters the same pixels whether its thumbnail is made on the device or on
// the host. The sizes are ones where a double-precision sampling ratio picks another
// source row or column than the device's single-precision one.
TEST_F(Gpu, MeteringThumbnailIsTheHostThumbnail) {
  const std::pair<std::size_t, std::size_t> sizes[] = {{300, 200}, {260, 173}, {257, 192}, {279, 156}, {90, 40}};
  for (const auto& [w, h] : sizes) {
    auto values = random_values(w * h * 3, -0.1f, 1.1f, 11);
    // This is the second pixel's green value, and the sampling does reach it: at width 300, column
    // 1 reads 1.5 x 300 / 256 = 1.76, so source column 1.
    values[4] = std::numeric_limits<float>::quiet_NaN();
    const HostFrame picture = HostFrame::from_values(w, h, values);
    auto image = upload(w, h, values);
    ASSERT_TRUE(image);
    auto device = metering_thumbnail(gpu(), *image);
    ASSERT_TRUE(device) << device.error();
    const HostFrame host = imageload::make_thumbnail(picture);
    ASSERT_EQ(host.width(), device->width()) << w << "x" << h;
    ASSERT_EQ(host.height(), device->height()) << w << "x" << h;
    // NaN equals nothing, itself included, so this passes only if both sides have replaced it with
    // the same number.
    EXPECT_THAT(std::vector<float>(host.values().begin(), host.values().end()),
                ElementsAreArray(device->values().begin(), device->values().end()))
        << w << "x" << h;
  }
}

}  // namespace
}  // namespace talvane::gpu::testing
