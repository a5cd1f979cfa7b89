/*
 * Checks the colours and the geometry of track backgrounds by value, without drawing them.
 * Expected colours are built from OkLCh or Oklab numbers through gamut::oklab_to_srgb and compared
 * exactly with what ramp_colour and readout_tint return, except near the top of the spectrum. The
 * mesh tests then read the vertices of ramp_mesh directly and lean on their order: two per column,
 * top before bottom, columns from left to right.
 */
#include "sidebar/widgets/track.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "gamut/oklab.hpp"

namespace talvane::sidebar::widgets::track {
namespace {

using ui::kit::Color32;

// The opaque sRGB of an OkLCh colour (hue in degrees).
Color32 lch(float l, float c, float h) {
  // The conversion takes Oklab's two colour axes rather than chroma and hue, so the polar pair
  // becomes c cos h and c sin h, with the angle in radians.
  const float r = h * std::numbers::pi_v<float> / 180.0f;
  const auto rgb = gamut::oklab_to_srgb({l, c * std::cos(r), c * std::sin(r)});
  return Color32::from_rgb(rgb[0], rgb[1], rgb[2]);
}

TEST(TrackRamps, EndsAndCentres) {
  struct Case {
    RampKind kind;
    float hue;
    Color32 low, centre, high;
  };
  // The hue argument shows in the AroundHue row: given 300, the high end has hue 300 and the low
  // end the opposite one, 300 - 180 = 120.
  const Case cases[] = {
      {RampKind::CoolWarm, 0.0f, lch(0.70f, 0.10f, 250.0f), lch(0.86f, 0.02f, 250.0f), lch(0.86f, 0.10f, 78.0f)},
      {RampKind::GreenMagenta, 0.0f, lch(0.78f, 0.11f, 145.0f), lch(0.86f, 0.02f, 320.0f), lch(0.78f, 0.12f, 330.0f)},
      {RampKind::AroundHue, 300.0f, lch(0.74f, 0.09f, 120.0f), lch(0.87f, 0.02f, 300.0f), lch(0.78f, 0.12f, 300.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(ramp_colour(c.kind, c.hue, 0.0f), c.low);
    EXPECT_EQ(ramp_colour(c.kind, c.hue, 0.5f), c.centre);
    EXPECT_EQ(ramp_colour(c.kind, c.hue, 1.0f), c.high);
    // Held to 0..1.
    EXPECT_EQ(ramp_colour(c.kind, c.hue, -3.0f), c.low);
    EXPECT_EQ(ramp_colour(c.kind, c.hue, 7.0f), c.high);
    // NaN fails every ordered comparison, so limiting to 0..1 has to settle it explicitly or by
    // the order of its comparisons; it must come out as the low end.
    EXPECT_EQ(ramp_colour(c.kind, c.hue, std::numeric_limits<float>::quiet_NaN()), c.low);
    EXPECT_EQ(readout_tint(c.kind, true, c.hue), c.high);
    EXPECT_EQ(readout_tint(c.kind, false, c.hue), c.low);
    EXPECT_EQ(ramp_colour(c.kind, c.hue, 0.25f).a, 255);
  }
  // Cool to warm: blue at the low end, amber at the high one.
  const Color32 cool = ramp_colour(RampKind::CoolWarm, 0.0f, 0.0f), warm = ramp_colour(RampKind::CoolWarm, 0.0f, 1.0f);
  EXPECT_GT(cool.b, cool.r);
  EXPECT_GT(warm.r, warm.b);
}

TEST(TrackRamps, MixesInOklab) {
  // A quarter of the way is the low end and the centre mixed half and half in Oklab.
  const float r = 250.0f * std::numbers::pi_v<float> / 180.0f;
  const gamut::Vec3 low{0.70f, 0.10f * std::cos(r), 0.10f * std::sin(r)};
  const gamut::Vec3 centre{0.86f, 0.02f * std::cos(r), 0.02f * std::sin(r)};
  // Both colours have hue 250, so the mix amounts to lightness (0.70 + 0.86) / 2 = 0.78 and chroma
  // (0.10 + 0.02) / 2 = 0.06. Averaging the converted sRGB values would not give the same colour,
  // because the conversion is not linear.
  const auto rgb = gamut::oklab_to_srgb({(low[0] + centre[0]) / 2, (low[1] + centre[1]) / 2, (low[2] + centre[2]) / 2});
  EXPECT_EQ(ramp_colour(RampKind::CoolWarm, 0.0f, 0.25f), Color32::from_rgb(rgb[0], rgb[1], rgb[2]));
}

TEST(TrackRamps, Spectrum) {
  EXPECT_EQ(ramp_colour(RampKind::Spectrum, 0.0f, 0.0f), lch(0.72f, 0.16f, 0.0f));
  // Eight steps span 0..1, so 0.125 lands on stop 1: hue 45, at lightness 0.78 where stop 0 has
  // 0.72.
  EXPECT_EQ(ramp_colour(RampKind::Spectrum, 0.0f, 0.125f), lch(0.78f, 0.16f, 45.0f));
  // At the top u is held at 7.9999: nearly stop 8, hue 360 at lightness 0.72.
  const Color32 top = ramp_colour(RampKind::Spectrum, 0.0f, 1.0f);
  const Color32 eight = lch(0.72f, 0.16f, 360.0f);
  // The colour is a hair before the stop, so a channel may round to the neighbouring level; an
  // exact comparison would be too strict.
  EXPECT_NEAR(top.r, eight.r, 1);
  EXPECT_NEAR(top.g, eight.g, 1);
  EXPECT_NEAR(top.b, eight.b, 1);
  EXPECT_EQ(readout_tint(RampKind::Spectrum, true, 0.0f), std::nullopt);
}

TEST(TrackGround, StripsAndRoundedEnds) {
  const TrackGround ramp{.kind = TrackKind::Ramp, .ramp = RampKind::CoolWarm};
  const ui::kit::Rect r{{10.0f, 0.0f}, {10.0f, 24.0f}};
  auto strips = [&](float width) {
    // A mesh of n strips has n + 1 columns of two vertices, 2n + 2 in all, so taking off 2 and
    // halving gives n back.
    return (ramp_mesh(ramp, {r.min, {r.min.x + width, r.max.y}}, 0.0f)->vertices.size() - 2) / 2;
  };
  EXPECT_EQ(strips(10.0f), 8u) << "never fewer than 8";
  EXPECT_EQ(strips(300.0f), 150u) << "2 points each";
  // At 2 points each this width would need 1000 strips; 512 is the upper limit.
  EXPECT_EQ(strips(2000.0f), 512u);
  EXPECT_EQ(strips(std::numeric_limits<float>::quiet_NaN()), 8u);

  const ui::kit::Rect row{{0.0f, 0.0f}, {300.0f, 24.0f}};
  const auto square = ramp_mesh(ramp, row, 0.0f);
  EXPECT_EQ(square->vertices.front().pos, row.min) << "no radius, no inset";
  // Each strip is a quad of two triangles, hence six indices.
  EXPECT_EQ(square->indices.size(), 6u * 150u);
  const auto round = ramp_mesh(ramp, row, 40.0f);  // held to half the height
  EXPECT_EQ(round->vertices[0].pos.y, 12.0f) << "the end columns meet at the middle";
  EXPECT_EQ(round->vertices[1].pos.y, 12.0f);
  EXPECT_EQ(round->vertices.back().pos.y, 12.0f);
  // Vertex 100 is the top of column 50, well away from the rounded ends, so it sits on the row's
  // upper edge.
  EXPECT_EQ(round->vertices[100].pos.y, 0.0f);
  EXPECT_EQ(round->vertices[0].color, ramp_colour(RampKind::CoolWarm, 0.0f, 0.0f));

  // Grounds of these kinds have no ramp, and the empty result says so; a caller must test it
  // before using the mesh.
  EXPECT_FALSE(ramp_mesh({.kind = TrackKind::Grain}, row, 0.0f));
  EXPECT_FALSE(ramp_mesh({.kind = TrackKind::Neutral}, row, 0.0f));
}

TEST(TrackGround, PairCrossesOver) {
  const TrackGround pair{.kind = TrackKind::Pair, .pair = {0.78f, 0.1f, 25.0f, 0.79f, 0.09f, 195.0f}};
  const auto mesh = ramp_mesh(pair, {{0.0f, 0.0f}, {300.0f, 24.0f}}, 0.0f);
  const Color32 a = lch(0.78f, 0.1f, 25.0f), b = lch(0.79f, 0.09f, 195.0f);
  EXPECT_EQ(mesh->vertices.front().color, b) << "top left: B";
  EXPECT_EQ(mesh->vertices[1].color, a) << "bottom left: A";
  // The last column holds the top right and then the bottom right vertex. The colours are swapped
  // against the left side: A runs from bottom left to top right, B from top left to bottom right.
  EXPECT_EQ(mesh->vertices[mesh->vertices.size() - 2].color, a);
  EXPECT_EQ(mesh->vertices.back().color, b);
  const TrackGround same{.kind = TrackKind::Pair, .pair = {0.7f, 0.1f, 90.0f, 0.7f, 0.1f, 90.0f}};
  const auto uniform = ramp_mesh(same, {{0.0f, 0.0f}, {50.0f, 24.0f}}, 12.0f);
  // With both colours equal, neither the crossing nor the rounded ends may shift a vertex's
  // colour.
  for (const auto& v : uniform->vertices) EXPECT_EQ(v.color, lch(0.7f, 0.1f, 90.0f));
}

}  // namespace
}  // namespace talvane::sidebar::widgets::track
