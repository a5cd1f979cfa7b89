/*
 * Checks box_mean on the device against a two-pass mean computed on the host. Each test builds
 * band-interleaved values, field() uploads them through a staging buffer, and mean() records the
 * passes, submits them and only then reads the result back. ElementsAreArray compares floats
 * exactly, so the host reference has to add and scale in the device's order, not just reach a
 * mathematically equal mean.
 */
#include "gpu/boxmean.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "gpu/gpu_fixture.hpp"

namespace talvane::gpu::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::Each;
using ::testing::FloatEq;

// The mean along x, then along y, summed in the kernel's order.
std::vector<float> host_box_mean(const std::vector<float>& in, int w, int h, int bands, int radius) {
  auto pass = [&](const std::vector<float>& src, bool along_y) {
    std::vector<float> out(src.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int b = 0; b < bands; ++b) {
          float sum = 0.0f;
          // Cells outside the frame clamp to the border, so the window keeps 2 * radius + 1
          // samples everywhere. In a row 1, 2, 3, 4 with radius 1 the first cell sums 1 + 1 + 2.
          for (int t = -radius; t <= radius; ++t) {
            const int cx = along_y ? x : std::clamp(x + t, 0, w - 1);
            const int cy = along_y ? std::clamp(y + t, 0, h - 1) : y;
            sum += src[(cy * w + cx) * bands + b];
          }
          // Multiplying by the rounded reciprocal can differ from a division in the last bit,
          // which the exact comparison would catch. Radius 0 multiplies by 1 and returns the
          // input.
          out[(y * w + x) * bands + b] = sum * (1.0f / float(2 * radius + 1));
        }
    return out;
  };
  return pass(pass(in, false), true);
}

class GpuBoxMean : public Gpu {
 protected:
  Field field(const std::vector<float>& values, std::uint32_t w, std::uint32_t h, std::uint32_t bands) {
    auto staging = gpu().acquire_buffer(values.size() * 4, kMapWrite);
    auto buffer = gpu().acquire_buffer(values.size() * 4, kImageUsage);
    EXPECT_TRUE(staging && buffer);
    std::memcpy((*staging)->mapped(), values.data(), values.size() * 4);
    EXPECT_TRUE(gpu().write_buffer((*buffer)->handle(), std::move(*staging), values.size() * 4));
    return Field{w, h, bands, std::move(*buffer)};
  }
  std::vector<float> mean(const Field& in, std::int32_t radius) {
    auto encoder = gpu().encoder();
    EXPECT_TRUE(encoder);
    auto out = box_mean(gpu(), *encoder, in, radius);
    EXPECT_TRUE(out) << out.error();
    EXPECT_TRUE(gpu().submit(std::move(*encoder)));
    auto values = read_buffer_f32(gpu(), *out->buffer, out->buffer->size());
    EXPECT_TRUE(values);
    return *values;
  }
};

TEST_F(GpuBoxMean, MatchesTheSeparableMeanForEveryBandCount) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (std::uint32_t bands : {2u, 4u, 6u}) {
    std::vector<float> values(13 * 7 * bands);
    for (float& v : values) v = u(rng);
    const Field in = field(values, 13, 7, bands);
    EXPECT_THAT(mean(in, 2), ElementsAreArray(host_box_mean(values, 13, 7, int(bands), 2))) << bands;
    EXPECT_THAT(mean(in, 0), ElementsAreArray(values)) << bands;
  }
}

TEST_F(GpuBoxMean, EdgesRepeatTheBorderCell) {
  // One column: along x every sample is the cell itself; along y the ends repeat.
  const std::vector<float> column = {1, 10, 2, 20, 3, 30, 4, 40};
  EXPECT_THAT(mean(field(column, 1, 4, 2), 1), ElementsAreArray(host_box_mean(column, 1, 4, 2, 1)));
  const std::vector<float> one_row = {1, 10, 2, 20, 3, 30, 4, 40};
  EXPECT_THAT(mean(field(one_row, 4, 1, 2), 0), ElementsAreArray(one_row));
  const std::vector<float> constant(6 * 5 * 4, 0.3f);
  // The window of 7 is wider than both sides, 6 and 5, so it clamps at both ends. Summing and
  // scaling 0.3 rounds, hence FloatEq rather than exact equality.
  EXPECT_THAT(mean(field(constant, 6, 5, 4), 3), Each(FloatEq(0.3f)));
}

}  // namespace
}  // namespace talvane::gpu::testing
