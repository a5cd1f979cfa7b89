#include "color_picker/color_picker.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace talvane::color_picker {
namespace {

using film_simulation::HostFrame;

// Red = x, green = y, blue = 10 x + y: every pixel tells where it is.
HostFrame positions(std::size_t w, std::size_t h) {
  HostFrame f = HostFrame::zeros(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      f.at(y, x, 0) = static_cast<float>(x);
      f.at(y, x, 1) = static_cast<float>(y);
      f.at(y, x, 2) = static_cast<float>(10 * x + y);
    }
  return f;
}

TEST(ColorPicker, DiscMedianIsCutToThePicture) {
  const HostFrame f = positions(20, 20);
  // At the corner only the quarter disc inside counts: x, y in 0..2 with x² + y² <= 4,
  // six pixels; the medians are the means of the two middle values.
  const auto corner = sample_disc_median(f, 0.0f, 0.0f, 2.0f);
  ASSERT_TRUE(corner);
  EXPECT_FLOAT_EQ((*corner)[0], 0.5f);  // 0 0 0 1 1 2
  EXPECT_FLOAT_EQ((*corner)[1], 0.5f);
  EXPECT_FLOAT_EQ((*corner)[2], 6.0f);  // 0 1 2 10 11 20
  const auto centre = sample_disc_median(f, 10.0f, 10.0f, 1.0f);
  ASSERT_TRUE(centre);
  EXPECT_EQ(*centre, (std::array{10.0f, 10.0f, 110.0f})) << "five pixels, odd: the middle one";
  EXPECT_EQ(sample_disc_median(f, -30.0f, 5.0f, 2.0f), std::nullopt) << "a disc beside the picture takes nothing";
}

TEST(ColorPicker, GainsStayWithinWbMax) {
  struct Case {
    std::array<float, 3> rgb;
    std::array<float, 3> gains;
    const char* line;
  };
  const Case cases[] = {
      {{0.0f, 1.0f, 0.0f}, {3.0f, 1.0f, 3.0f}, "Raw WB (unclamped): R=3.000, G=1.000, B=3.000"},
      {{0.01f, 0.5f, 0.5f}, {3.0f, 0.06f, 0.06f}, "Scaled by 0.060\u00d7 to fit WB_MAX: R=3.000, G=0.060, B=0.060"},
      {{0.0005f, 0.0009f, -1.0f}, {1.0f, 1.0f, 1.0f}, "too dark (max=0.000900), returning neutral WB"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    const auto gains = gains_from_sample(c.rgb[0], c.rgb[1], c.rgb[2], out);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(gains[i], c.gains[i], 1e-5f) << c.line;
    EXPECT_NE(out.str().find(c.line), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace talvane::color_picker
