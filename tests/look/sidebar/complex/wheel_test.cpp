#include "sidebar/complex/wheel.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvane::sidebar::complex {
namespace {

using fs::Axis;

constexpr WheelGeometry G{100.0f, 100.0f, 90.0f};

float distance(WheelPoint p) { return std::hypot(p.x - G.cx, p.y - G.cy); }
// The on-screen hue of a point: 0° up, clockwise.
float screen_hue(WheelPoint p) {
  float h = std::atan2(p.x - G.cx, G.cy - p.y) * 57.29578f;
  return h < 0.0f ? h + 360.0f : h;
}

TEST(ChromaWheel, ArcStepsFollowTheHueSpan) {
  EXPECT_EQ(wheel_arc_steps(300.0f, 420.0f), 40u);
  EXPECT_EQ(wheel_arc_steps(0.0f, 360.0f), 120u);
  EXPECT_EQ(wheel_arc_steps(10.0f, 11.0f), 2u);
  EXPECT_EQ(wheel_arc_steps(0.0f, 3600.0f), 160u);
}

TEST(ChromaWheel, ABandWithoutAHueWindowIsARing) {
  SelectiveBand band;
  band.qualifier.hue->enabled = false;
  const WheelRegion ring = wheel_region(band);
  EXPECT_FALSE(ring.sector);
  EXPECT_EQ(ring.h_lo, 0.0f);
  EXPECT_EQ(ring.h_hi, 360.0f);
  EXPECT_FLOAT_EQ(ring.c_lo, 0.06f);
  const auto arcs = wheel_region_arcs(ring, G, band, wheel_lightness(band), false);
  const auto lines = wheel_region_outline(ring.sector, arcs, ring.c_lo);
  ASSERT_EQ(lines.size(), 2u);  // the inner circle and the outer one
  EXPECT_EQ(lines[0].size(), 122u);
  EXPECT_NEAR(distance(lines[1][37]), 90.0f, 1e-3f);
  // With the chroma window off too: one circle, on the rim.
  band.qualifier.chroma.enabled = false;
  const WheelRegion open = wheel_region(band);
  const auto rim = wheel_region_outline(false, wheel_region_arcs(open, G, band, 0.62f, false), open.c_lo);
  ASSERT_EQ(rim.size(), 1u);
  for (const WheelPoint& p : rim[0]) EXPECT_NEAR(distance(p), 90.0f, 1e-3f);
}

TEST(ChromaWheel, ASectorAcrossZeroAndAChromaPlateauPastTheRim) {
  SelectiveBand band;
  band.qualifier.hue->handles = {280.0f, 300.0f, 420.0f, 440.0f};
  band.qualifier.chroma.handles = {0.02f, 0.06f, 0.6f, 0.6f};
  const WheelRegion r = wheel_region(band);
  EXPECT_TRUE(r.sector);
  EXPECT_FLOAT_EQ(r.c_hi, 0.37f);
  const auto arcs = wheel_region_arcs(r, G, band, wheel_lightness(band), false);
  ASSERT_EQ(arcs.outer.size(), 41u);
  EXPECT_NEAR(distance(arcs.outer[20]), 90.0f, 1e-3f);
  EXPECT_NEAR(arcs.outer[20].x, 100.0f, 1e-3f);  // 360°: straight up
  EXPECT_LT(arcs.outer[20].y, 100.0f);
  const auto lines = wheel_region_outline(true, arcs, r.c_lo);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 41u + 41u + 1u);
}

TEST(ChromaWheel, TheEffectOutlineFollowsTheBandsAdjustment) {
  SelectiveBand band;
  const WheelRegion r = wheel_region(band);
  const float l = wheel_lightness(band);
  // A hue shift of +30 everywhere turns the outline 30° clockwise.
  band.hue.v0 = band.hue.v1 = 30.0f;
  const auto still = wheel_region_arcs(r, G, band, l, false);
  const auto turned = wheel_region_arcs(r, G, band, l, true);
  EXPECT_NEAR(screen_hue(turned.outer[10]), screen_hue(still.outer[10]) + 30.0f, 1e-2f);
  // A chroma gain of -1 collapses it onto the centre.
  band.hue.v0 = band.hue.v1 = 0.0f;
  band.chroma.v0 = band.chroma.v1 = -1.0f;
  for (const WheelPoint& p : wheel_region_arcs(r, G, band, l, true).outer) EXPECT_NEAR(distance(p), 0.0f, 1e-4f);
}

TEST(ChromaWheel, CellsShowThePicturesColoursBrightWhereSelected) {
  const SelectiveBand band;  // greens, 108..172°
  const float l = wheel_lightness(band);
  // Hue bin 56 is 141.25°, chroma bin 30 about 0.2: inside. Hue bin 0 is outside.
  const std::size_t inside = 56 * 36 + 30, outside = 0 * 36 + 30;
  EXPECT_FALSE(wheel_cell(inside, 0.05f, band, l, G));
  const auto out = wheel_cell(outside, 1.0f, band, l, G);
  const auto in = wheel_cell(inside, 1.0f, band, l, G);
  ASSERT_TRUE(out && in);
  EXPECT_FALSE(out->selected);
  EXPECT_TRUE(in->selected);
  // Half the smaller of the radial (R/36 = 2.5) and angular extent, times 1.35 inside.
  EXPECT_FLOAT_EQ(out->half, 1.25f);
  EXPECT_FLOAT_EQ(in->half, 1.25f * 1.35f);
  EXPECT_NEAR(distance(in->centre), (30.5f / 36.0f) * 90.0f, 1e-3f);
  EXPECT_NEAR(screen_hue(in->centre), 141.25f, 1e-3f);
  // On a large wheel the half-side is capped.
  const auto big = wheel_cell(inside, 1.0f, band, l, WheelGeometry{0.0f, 0.0f, 900.0f});
  EXPECT_FLOAT_EQ(big->half, 2.6f);
}

}  // namespace
}  // namespace talvane::sidebar::complex
