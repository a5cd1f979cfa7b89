#include "sidebar/complex/ramp.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "film_simulation/stages/colorize_stage.hpp"

namespace talvane::sidebar::complex {
namespace {

using fs::Axis;
using fs::stages::ColorizeBand;
using fs::stages::SelectiveBand;

// 208 x 92, inset by 4: the inner plot runs from x 4 to 204 and y 4 to 88.
constexpr RowRect PLOT{0.0f, 0.0f, 208.0f, 92.0f};

RampPlot plot_of(Axis driver, const fs::Qualifier& q, float min, float max) {
  return RampPlot::of(PLOT, 4.0f, ramp_domain(driver, q), min, max);
}

TEST(RampEditor, TheDomainIsTheDriversWindowWhileItIsOn) {
  SelectiveBand band;
  EXPECT_EQ(ramp_domain(Axis::Hue, band.qualifier).lo, 80.0f);
  EXPECT_EQ(ramp_domain(Axis::Hue, band.qualifier).hi, 200.0f);
  band.qualifier.hue->enabled = false;
  EXPECT_EQ(ramp_domain(Axis::Hue, band.qualifier).hi, 360.0f);
  EXPECT_EQ(ramp_domain(Axis::Lightness, band.qualifier).hi, 1.0f);  // off by default
  band.qualifier.hue.reset();
  EXPECT_EQ(ramp_domain(Axis::Hue, band.qualifier).hi, 360.0f);
  // Anchors outside a narrowed domain sit at the plot's edge.
  band.qualifier.hue = SelectiveBand{}.qualifier.hue;
  const RampPlot p = plot_of(Axis::Hue, band.qualifier, -30.0f, 30.0f);
  EXPECT_FLOAT_EQ(p.x_of(0.0f), 4.0f);
  EXPECT_FLOAT_EQ(p.x_of(360.0f), 204.0f);
  EXPECT_FLOAT_EQ(p.x_of(140.0f), 104.0f);
}

TEST(RampEditor, ChromaPositionsFollowTheWarpedScaleBothWays) {
  const fs::Qualifier q;  // chroma window off: the whole scale
  const RampPlot p = plot_of(Axis::Chroma, q, -1.0f, 1.0f);
  for (const float c : {0.0f, 0.02f, 0.0558f, 0.2f, 0.37f}) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(p.x_of(c), 4.0f + 200.0f * fs::axis_to_unit(Axis::Chroma, c), 1e-3f);
    EXPECT_NEAR(p.position_at(p.x_of(c)), c, 1e-5f);
  }
  EXPECT_FLOAT_EQ(p.value_at(-50.0f), 1.0f);
  EXPECT_FLOAT_EQ(p.value_at(46.0f), 0.0f);
  EXPECT_FLOAT_EQ(p.y_of(5.0f), 4.0f);
}

TEST(RampEditor, HitsTakeTheNearerAnchorOrAPartOfTheSegment) {
  const fs::Qualifier q;
  const Ramp ramp{Axis::Lightness, 0.2f, 0.0f, 0.8f, 0.0f};  // anchors at x 44 and 164
  const RampPlot p = plot_of(Axis::Lightness, q, -0.25f, 0.25f);
  struct Case {
    float x;
    std::optional<RampGrab::Kind> kind;
    std::uint8_t part;
  };
  const Case cases[] = {
      {44.0f, RampGrab::Anchor, 0}, {53.0f, RampGrab::Anchor, 0},  {155.0f, RampGrab::Anchor, 1},
      {70.0f, RampGrab::Segment, 0}, {104.0f, RampGrab::Segment, 2}, {150.0f, RampGrab::Segment, 1},
      {20.0f, std::nullopt, 0},      {190.0f, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const auto hit = ramp_hit(p, ramp, c.x, 9.0f);
    ASSERT_EQ(hit.has_value(), c.kind.has_value());
    if (!hit) continue;
    EXPECT_EQ(hit->kind, *c.kind);
    EXPECT_EQ(hit->part, c.part);
  }
  // Anchors on one column: anchor 0.
  const Ramp flat{Axis::Lightness, 0.5f, 0.1f, 0.5f, 0.2f};
  EXPECT_EQ(ramp_hit(p, flat, 106.0f, 9.0f)->part, 0);
  EXPECT_FLOAT_EQ(flat.at(0.1f, 0.0f, 0.0f), 0.1f);  // d0 = d1: v0 everywhere
}

TEST(RampEditor, DragsKeepTheAnchorsInOrderAndTheValuesInRange) {
  const fs::Qualifier q;
  const RampPlot p = plot_of(Axis::Lightness, q, -0.25f, 0.25f);
  Ramp ramp{Axis::Lightness, 0.2f, 0.0f, 0.8f, 0.0f};
  // Anchor 0 pushed past anchor 1 and above the plot's top.
  auto grab = ramp_grab_at(p, ramp, 44.0f, 46.0f, 9.0f);
  ASSERT_TRUE(grab);
  ramp_drag(p, ramp, *grab, 200.0f, -100.0f);
  EXPECT_FLOAT_EQ(ramp.d0, 0.8f);
  EXPECT_FLOAT_EQ(ramp.v0, 0.25f);
  EXPECT_EQ(ramp_readout(RampKind::adjust(Axis::Lightness), ramp, -0.25f, 0.25f), "+0.25 / +0.00");
  // Anchor 1 pulled left of anchor 0 stops on it.
  ramp = {Axis::Lightness, 0.2f, 0.0f, 0.8f, 0.0f};
  grab = ramp_grab_at(p, ramp, 164.0f, 46.0f, 9.0f);
  ramp_drag(p, ramp, *grab, 0.0f, 46.0f);
  EXPECT_FLOAT_EQ(ramp.d1, 0.2f);
  // The middle of the segment carries both anchors, accumulating frame by frame.
  ramp = {Axis::Lightness, 0.2f, 0.0f, 0.8f, 0.0f};
  grab = ramp_grab_at(p, ramp, 104.0f, 46.0f, 9.0f);
  ASSERT_EQ(grab->kind, RampGrab::Segment);
  ramp_drag(p, ramp, *grab, 114.0f, 46.0f - 8.4f);
  ramp_drag(p, ramp, *grab, 124.0f, 46.0f - 16.8f);
  EXPECT_NEAR(ramp.d0, 0.3f, 1e-5f);
  EXPECT_NEAR(ramp.d1, 0.9f, 1e-5f);
  EXPECT_NEAR(ramp.v0, 0.1f, 1e-5f);
  EXPECT_NEAR(ramp.v1, 0.1f, 1e-5f);
  EXPECT_LE(ramp.d0, ramp.d1);
}

TEST(RampEditor, ADriverChangeCarriesThePositionsOverInProportion) {
  SelectiveBand band;
  Ramp ramp = band.hue;
  ramp_set_driver(ramp, Axis::Lightness);
  EXPECT_EQ(ramp.driver, Axis::Lightness);
  EXPECT_FLOAT_EQ(ramp.d0, 0.0f);
  EXPECT_FLOAT_EQ(ramp.d1, 1.0f);
  ramp_set_driver(ramp, Axis::Hue);
  EXPECT_FLOAT_EQ(ramp.d1, 360.0f);
  ramp_set_driver(ramp, Axis::Chroma);
  EXPECT_FLOAT_EQ(ramp.d1, 0.37f);
  EXPECT_FLOAT_EQ(ramp.v0, band.hue.v0);
}

TEST(RampEditor, ReadoutsOfTheNewBands) {
  const SelectiveBand s;
  const ColorizeBand c;
  EXPECT_EQ(ramp_readout(RampKind::adjust(Axis::Hue), s.hue, -30.0f, 30.0f), "+0° / +0°");
  EXPECT_EQ(ramp_readout(RampKind::adjust(Axis::Chroma), s.chroma, -1.0f, 1.0f), "+0.00 / +0.00");
  EXPECT_EQ(ramp_readout(RampKind::tint(250.0f), c.amount, 0.0f, 0.25f), "0.05 / 0.05");
  EXPECT_EQ(ramp_readout(RampKind::tint(250.0f), Ramp{Axis::Lightness, 0, 12.4f, 1, 3}, 0.0f, 20.0f), "12 / 3");
}

TEST(RampEditor, TheGroundAppliesTheValueOnTheEditedAxis) {
  SelectiveBand band;  // windows' middles: L 0.5, C 0.195, h 140
  const auto shifted = ramp_ground_lab(RampKind::adjust(Axis::Hue), band.qualifier, Axis::Hue, 350.0f, 30.0f);
  // 350° + 30° wraps to 20°.
  EXPECT_NEAR(std::atan2(shifted[2], shifted[1]) * 57.29578f, 20.0f, 1e-3f);
  const auto gone = ramp_ground_lab(RampKind::adjust(Axis::Chroma), band.qualifier, Axis::Chroma, 0.2f, -1.5f);
  EXPECT_FLOAT_EQ(gone[1], 0.0f);
  EXPECT_FLOAT_EQ(gone[2], 0.0f);
  const auto dark = ramp_ground_lab(RampKind::adjust(Axis::Lightness), band.qualifier, Axis::Hue, 0.0f, -0.9f);
  EXPECT_FLOAT_EQ(dark[0], 0.0f);
  const ColorizeBand c;
  const auto tint = ramp_ground_lab(RampKind::tint(90.0f), c.qualifier, Axis::Lightness, 0.3f, 0.1f);
  EXPECT_FLOAT_EQ(tint[0], 0.3f);
  EXPECT_NEAR(tint[1], 0.0f, 1e-6f);
  EXPECT_NEAR(tint[2], 0.1f, 1e-6f);
}

TEST(RampEditor, TheGroundGridSpansTheDomainAndRepeatsTheExtremeValues) {
  fs::Qualifier q;  // the hue window off: the whole turn
  const RampPlot plot = plot_of(Axis::Hue, q, -30.0f, 30.0f);
  // Columns step through the domain by 24ths, whatever the anchor inset.
  EXPECT_FLOAT_EQ(ramp_ground_position(plot, 0), 0.0f);
  EXPECT_FLOAT_EQ(ramp_ground_position(plot, 1), 15.0f);
  EXPECT_FLOAT_EQ(ramp_ground_position(plot, 12), 180.0f);
  EXPECT_FLOAT_EQ(ramp_ground_position(plot, 24), 360.0f);
  // Rows run over the whole height: the outer rows lie beyond the inset and repeat the
  // range's ends, the middle one is the middle value.
  EXPECT_FLOAT_EQ(ramp_ground_value(plot, PLOT, 0), 30.0f);
  EXPECT_FLOAT_EQ(ramp_ground_value(plot, PLOT, 4), 0.0f);
  EXPECT_FLOAT_EQ(ramp_ground_value(plot, PLOT, 8), -30.0f);
  // On a chroma driver the columns follow the warped scale.
  const RampPlot chroma = plot_of(Axis::Chroma, q, -1.0f, 1.0f);
  EXPECT_NEAR(fs::axis_to_unit(Axis::Chroma, ramp_ground_position(chroma, 6)), 0.25f, 1e-5f);
}

}  // namespace
}  // namespace talvane::sidebar::complex
