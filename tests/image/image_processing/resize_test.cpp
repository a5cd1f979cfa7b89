#include "image_processing/resize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image_processing/bytes.hpp"

namespace talvane::image_processing {
namespace {

TEST(FitSize, KeepsTheAspectRatioInsideTheBox) {
  struct Case {
    std::uint64_t w, h, bw, bh;
    std::pair<std::uint32_t, std::uint32_t> expected;
  };
  const Case cases[] = {
      {6000, 4000, 256, 171, {256, 171}}, {4000, 6000, 256, 256, {171, 256}}, {1000, 10, 256, 3, {256, 3}},
      {1000, 1, 100, 100, {100, 1}},      // never below one pixel
      {3, 2, 0, 0, {1, 1}},
      {1, 1, 1ull << 40, 1ull << 40, {4294967295u, 4294967295u}},  // capped at the largest side
  };
  for (const Case& c : cases) EXPECT_EQ(fit_size(c.w, c.h, c.bw, c.bh), c.expected) << c.w << "x" << c.h;
}

HostFrame ramp(std::size_t w, std::size_t h) {
  HostFrame f = HostFrame::uninitialised(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) f.at(y, x, c) = static_cast<float>(x) / static_cast<float>(w) + 0.25f * c;
  return f;
}

TEST(Resize, LanczosKeepsFlatAreasAndMeansNearestPicksCentres) {
  HostFrame flat = HostFrame::uninitialised(37, 23);
  for (float& v : flat.values()) v = 0.4f;
  const HostFrame small = resize_lanczos3(flat, 5, 3);
  for (float v : small.values()) EXPECT_NEAR(v, 0.4f, 1e-5f);

  // A linear ramp stays a ramp away from the edges when reduced by 4.
  const HostFrame r = resize_lanczos3(ramp(80, 8), 20, 2);
  for (std::size_t x = 3; x < 17; ++x) EXPECT_NEAR(r.at(1, x, 0), (4.0f * x + 1.5f) / 80.0f, 1e-3f) << x;
  EXPECT_NEAR(r.at(1, 10, 2) - r.at(1, 10, 0), 0.5f, 1e-5f);

  const HostFrame n = resize_nearest(ramp(8, 8), 4, 2);
  EXPECT_FLOAT_EQ(n.at(0, 0, 0), 1.0f / 8.0f);  // the centre of pixels 0-1 falls in pixel 1
  EXPECT_FLOAT_EQ(n.at(1, 3, 0), 7.0f / 8.0f);

  // The sampling runs in single precision, as the device's metering kernel does: for a
  // 260-pixel row onto 255, column 229 sits at 229.5 x 260 / 255 = 234, which the f32
  // product reaches and the f64 one falls just short of.
  const auto [tw, th] = thumbnail_size(260, 173);
  ASSERT_EQ(tw, 255u);
  EXPECT_FLOAT_EQ(resize_nearest(ramp(260, 173), tw, th).at(0, 229, 0), 234.0f / 260.0f);
}

// Lanczos 3 in double precision: the output sample o of a side reduced by `ratio` reads
// the source samples within three times the ratio of its centre, weighted by the kernel
// at their distance over the ratio and normalised to sum 1.
std::vector<double> lanczos_reference(const HostFrame& source, std::size_t width, std::size_t height) {
  const auto kernel = [](double x) {
    if (x == 0.0) return 1.0;
    if (std::fabs(x) >= 3.0) return 0.0;
    const double px = 3.14159265358979323846 * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
  };
  const auto weights = [&](std::size_t n, std::size_t o, std::size_t target) {
    const double ratio = static_cast<double>(n) / static_cast<double>(target), scale = std::max(ratio, 1.0);
    const double centre = (static_cast<double>(o) + 0.5) * ratio;
    std::vector<double> w(n, 0.0);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
      if (std::fabs(static_cast<double>(i) + 0.5 - centre) <= 3.0 * scale + 1.0)
        sum += w[i] = kernel((static_cast<double>(i) + 0.5 - centre) / scale);
    for (double& v : w) v /= sum;
    return w;
  };
  std::vector<double> out(width * height * 3, 0.0);
  for (std::size_t y = 0; y < height; ++y) {
    const std::vector<double> wy = weights(source.height(), y, height);
    for (std::size_t x = 0; x < width; ++x) {
      const std::vector<double> wx = weights(source.width(), x, width);
      for (std::size_t sy = 0; sy < source.height(); ++sy)
        for (std::size_t sx = 0; sx < source.width(); ++sx)
          for (int c = 0; c < 3; ++c) out[(y * width + x) * 3 + c] += wy[sy] * wx[sx] * source.at(sy, sx, c);
    }
  }
  return out;
}

// Reductions and enlargements of uneven pictures whose rows hold whole runs of 64 and 32
// values and a rest, or only a rest, and whose output rows hold groups of four pixels with
// as many taps, with unlike counts, or fewer than four, follow the formula in double
// precision; so does one whose rows and columns the vertical pass takes in several pieces.
TEST(Resize, LanczosFollowsTheKernelOnEveryShape) {
  struct Case {
    std::size_t w, h, tw, th;
  };
  const Case cases[] = {{48, 40, 11, 9}, {23, 17, 7, 5}, {5, 30, 3, 4},   {64, 9, 16, 3},
                        {9, 7, 20, 13},  {40, 3, 40, 1}, {400, 50, 37, 19}, {33, 21, 11, 7}};
  for (const Case& c : cases) {
    HostFrame source = HostFrame::uninitialised(c.w, c.h);
    for (std::size_t i = 0; i < source.value_count(); ++i)
      source.values()[i] = static_cast<float>((i * 7919) % 1009) / 1009.0f;
    const HostFrame out = resize_lanczos3(source, static_cast<std::uint32_t>(c.tw), static_cast<std::uint32_t>(c.th));
    const std::vector<double> expected = lanczos_reference(source, c.tw, c.th);
    ASSERT_EQ(out.value_count(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_NEAR(out.values()[i], expected[i], 2e-5) << c.w << "x" << c.h << " to " << c.tw << "x" << c.th << " at " << i;
  }
}

TEST(ThumbnailSize, FitsTheLongerSideInto256) {
  struct Case {
    std::uint64_t w, h;
    std::uint32_t tw, th;
  };
  const Case cases[] = {
      {300, 200, 256, 171}, {100, 50, 100, 50}, {256, 256, 256, 256}, {257, 1, 256, 1},
      {200, 300, 171, 256}, {6000, 4000, 256, 171}, {10000, 3, 256, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thumbnail_size(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
}

TEST(RgbaToRgb8, DropsAlpha) {
  const Rgba8Image rgba{2, 1, {1, 2, 3, 255, 4, 5, 6, 0}};
  EXPECT_EQ(rgba_to_rgb8(rgba).bytes, (PictureBytes{1, 2, 3, 4, 5, 6}));
  // Four pixels at a time where the processor can, the rest one by one.
  for (std::uint32_t width = 1; width <= 9; ++width) {
    Rgba8Image many{width, 2, PictureBytes(std::size_t{width} * 2 * 4)};
    for (std::size_t i = 0; i < many.bytes.size(); ++i) many.bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const Rgb8Image rgb = rgba_to_rgb8(many);
    ASSERT_EQ(rgb.bytes.size(), std::size_t{width} * 2 * 3);
    for (std::size_t p = 0; p < std::size_t{width} * 2; ++p)
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(rgb.bytes[p * 3 + c], many.bytes[p * 4 + c]) << width << " " << p;
  }
}

}  // namespace
}  // namespace talvane::image_processing
