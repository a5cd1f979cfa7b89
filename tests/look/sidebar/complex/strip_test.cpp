#include "sidebar/complex/strip.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvane::sidebar::complex {
namespace {

using fs::Axis;
using fs::AxisWindow;

// 208 wide, so the handles' span (inset by 4 at each end) is 200: u maps to 4 + 200 u.
// The dots ride at y 10, the diamonds at y 53.5.
constexpr RowRect P{0.0f, 0.0f, 208.0f, 64.0f};
const StripMetrics M{};

AxisWindow window(Axis axis, std::array<float, 4> h) {
  AxisWindow w;
  w.axis = axis;
  w.handles = h;
  w.enabled = true;
  return w;
}

float x_at(float u) { return 4.0f + 200.0f * u; }

TEST(QualifierStrip, HitTestTakesHandlesFadesAndThePlateau) {
  struct Case {
    const char* what;
    std::array<float, 4> handles;
    float x, y;
    std::optional<StripGrab> want;
  };
  const std::array<float, 4> plain{0.2f, 0.4f, 0.6f, 0.8f};
  const Case cases[] = {
      {"a dot", plain, 84.0f, 10.0f, StripGrab{StripGrab::Handle, 1}},
      {"a diamond", plain, 44.0f, 53.0f, StripGrab{StripGrab::Handle, 0}},
      {"exactly point_grab away", plain, 93.0f, 10.0f, StripGrab{StripGrab::Handle, 1}},
      {"the lower fade", plain, 60.0f, 30.0f, StripGrab{StripGrab::Fade, 0, 0.28f}},
      {"the upper fade", plain, 150.0f, 30.0f, StripGrab{StripGrab::Fade, 1, 0.73f}},
      {"the plateau's middle third", plain, 104.0f, 30.0f, StripGrab{StripGrab::Plateau, 0, 0.5f}},
      {"the plateau's first third", plain, 94.0f, 30.0f, StripGrab{StripGrab::Fade, 0, 0.45f}},
      {"outside the window", plain, 200.0f, 30.0f, std::nullopt},
      // A hard edge h0 = h1: the row decides, and half-way the diamond, being first.
      {"hard edge, near the top", {0.4f, 0.4f, 0.6f, 0.8f}, 84.0f, 10.0f, StripGrab{StripGrab::Handle, 1}},
      {"hard edge, near the bottom", {0.4f, 0.4f, 0.6f, 0.8f}, 84.0f, 53.5f, StripGrab{StripGrab::Handle, 0}},
      {"hard edge, half-way", {0.4f, 0.4f, 0.6f, 0.8f}, 84.0f, 31.75f, StripGrab{StripGrab::Handle, 0}},
      // A plateau of no width: the side the pointer is on decides.
      {"no plateau, at it", {0.2f, 0.5f, 0.5f, 0.8f}, 104.0f, 10.0f, StripGrab{StripGrab::Handle, 1}},
      {"no plateau, right of it", {0.2f, 0.5f, 0.5f, 0.8f}, 106.0f, 10.0f, StripGrab{StripGrab::Handle, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = strip_handles(P, window(Axis::Lightness, c.handles), c.x, c.y, M);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->kind, c.want->kind);
    EXPECT_EQ(got->index, c.want->index);
    EXPECT_NEAR(got->a, c.want->a, 1e-6f);
  }
}

TEST(QualifierStrip, AHuePlateauAcrossTheTurnOffersOnlyItsFades) {
  // h1 at 320° sits right of h2 at 400° = 40°: a press on the plateau right of h1's
  // column takes the upper fade, one left of it the lower fade.
  const AxisWindow w = window(Axis::Hue, {300.0f, 320.0f, 400.0f, 420.0f});
  const auto right = strip_handles(P, w, x_at(355.0f / 360.0f), 30.0f, M);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->kind, StripGrab::Fade);
  EXPECT_EQ(right->index, 1);
  const auto left = strip_handles(P, w, x_at(10.0f / 360.0f), 30.0f, M);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->kind, StripGrab::Fade);
  EXPECT_EQ(left->index, 0);
}

TEST(QualifierStrip, ValueColumnsWrapHuesAndHoldTheEnds) {
  EXPECT_FLOAT_EQ(strip_value_x(Axis::Hue, P, 370.0f, 4.0f), strip_value_x(Axis::Hue, P, 10.0f, 4.0f));
  EXPECT_FLOAT_EQ(strip_value_x(Axis::Hue, P, -90.0f, 4.0f), x_at(0.75f));
  EXPECT_FLOAT_EQ(strip_value_x(Axis::Chroma, P, 0.9f, 4.0f), x_at(1.0f));
  EXPECT_FLOAT_EQ(strip_value_x(Axis::Lightness, P, -0.5f, 4.0f), x_at(0.0f));
  EXPECT_FLOAT_EQ(strip_unit_x(P, -50.0f, 4.0f), 0.0f);
  EXPECT_FLOAT_EQ(strip_unit_x(P, 500.0f, 4.0f), 1.0f);
}

TEST(QualifierStrip, ShiftsKeepTheListedHandlesOnTheStrip) {
  const std::array<float, 4> h{0.2f, 0.4f, 0.6f, 0.8f};
  const int all[] = {0, 1, 2, 3}, lower[] = {0, 1};
  EXPECT_FLOAT_EQ(clamp_strip_shift(Axis::Lightness, 0.5f, h, all), 0.2f);
  EXPECT_FLOAT_EQ(clamp_strip_shift(Axis::Lightness, -0.5f, h, all), -0.2f);
  EXPECT_FLOAT_EQ(clamp_strip_shift(Axis::Lightness, 0.5f, h, lower), 0.5f);
  EXPECT_FLOAT_EQ(clamp_strip_shift(Axis::Hue, 5.0f, {80.0f, 108.0f, 172.0f, 200.0f}, all), 5.0f);
}

// A grab taken at `from` and dragged through the columns `path`, one frame each.
AxisWindow dragged(AxisWindow w, float from_x, float from_y, std::initializer_list<float> path, float y = 30.0f) {
  auto grab = strip_grab_at(P, w, from_x, from_y, false, M);
  EXPECT_TRUE(grab);
  if (!grab) return w;
  for (float x : path) strip_drag(P, w, *grab, x, y, M);
  return w;
}

TEST(QualifierStrip, GroupDragsStopAtThePlateauAndTheEnds) {
  const AxisWindow l = window(Axis::Lightness, {0.2f, 0.4f, 0.6f, 0.8f});
  // The lower fade pushed right stops where h1 meets h2.
  const AxisWindow pushed = dragged(l, x_at(0.3f), 30.0f, {x_at(0.5f), x_at(0.9f), x_at(1.0f)});
  EXPECT_NEAR(pushed.handles[1], 0.6f, 1e-6f);
  EXPECT_NEAR(pushed.handles[0], 0.4f, 1e-6f);
  EXPECT_FLOAT_EQ(pushed.handles[3], 0.8f);
  // The plateau pushed right stops where h3 meets the end; turning back moves at once.
  const AxisWindow moved = dragged(l, x_at(0.5f), 30.0f, {x_at(0.9f), x_at(1.0f)});
  EXPECT_NEAR(moved.handles[0], 0.4f, 1e-6f);
  EXPECT_FLOAT_EQ(moved.handles[3], 1.0f);
  const AxisWindow back = dragged(l, x_at(0.5f), 30.0f, {x_at(0.9f), x_at(1.0f), x_at(0.9f)});
  EXPECT_NEAR(back.handles[3], 0.9f, 1e-6f);
  // A hue plateau moves without limit and keeps h0 within 0..360.
  const AxisWindow hue = window(Axis::Hue, {80.0f, 108.0f, 172.0f, 200.0f});
  const AxisWindow turned = dragged(hue, x_at(140.0f / 360.0f), 30.0f, {x_at(1.0f)});
  EXPECT_NEAR(turned.handles[0], 80.0f + 220.0f, 1e-3f);
  const AxisWindow wrapped =
      dragged(window(Axis::Hue, {20.0f, 40.0f, 100.0f, 120.0f}), x_at(70.0f / 360.0f), 30.0f, {x_at(0.0f)});
  EXPECT_NEAR(wrapped.handles[0], 310.0f, 1e-3f);
  EXPECT_NEAR(wrapped.handles[3], 410.0f, 1e-3f);
}

TEST(QualifierStrip, AHueHandleDraggedAcrossZeroContinues) {
  const AxisWindow w = window(Axis::Hue, {10.0f, 20.0f, 40.0f, 50.0f});
  const AxisWindow moved = dragged(w, x_at(10.0f / 360.0f), 53.5f, {x_at(350.0f / 360.0f)});
  // h0 went to -10°, and the window was carried a turn up.
  EXPECT_NEAR(moved.handles[0], 350.0f, 1e-3f);
  EXPECT_NEAR(moved.handles[1], 380.0f, 1e-3f);
  EXPECT_NEAR(moved.handles[3], 410.0f, 1e-3f);
}

TEST(QualifierStrip, NoDragEverLeavesTheHandlesOutOfOrder) {
  // Chroma goes through its warped unit scale and back in single precision: a fade
  // pushed against the plateau must land on it, not a hair past it.
  for (const Axis axis : {Axis::Chroma, Axis::Lightness, Axis::Hue}) {
    const float top = axis == Axis::Hue ? 360.0f : (axis == Axis::Chroma ? 0.37f : 1.0f);
    for (int k = 1; k < 40; ++k) {
      const float a = top * static_cast<float>(k) / 97.0f;
      const AxisWindow w = window(axis, {a * 0.5f, a, a * 1.0001f + top * 0.01f, a * 1.5f + top * 0.02f});
      for (const float start : {0.0f, 0.3f, 0.5f, 0.7f, 1.0f})
        for (const float end : {0.0f, 0.05f, 0.5f, 0.95f, 1.0f}) {
          AxisWindow e = w;
          for (const StripGrab::Kind kind : {StripGrab::Fade, StripGrab::Plateau}) {
            for (std::uint8_t side = 0; side < 2; ++side) {
              StripGrab grab{kind, side, start};
              strip_drag(P, e, grab, x_at(end), 30.0f, M);
              const auto& h = e.handles;
              ASSERT_TRUE(h[0] <= h[1] && h[1] <= h[2] && h[2] <= h[3])
                  << h[0] << " " << h[1] << " " << h[2] << " " << h[3];
            }
          }
        }
    }
  }
}

TEST(QualifierStrip, AltDragsBendTheFadeOnThePressedSide) {
  AxisWindow w = window(Axis::Lightness, {0.2f, 0.4f, 0.6f, 0.8f});
  // Pressed left of the centre, however far from the handles: the lower gamma.
  auto grab = strip_grab_at(P, w, x_at(0.05f), 40.0f, true, M);
  ASSERT_TRUE(grab);
  EXPECT_EQ(grab->kind, StripGrab::Gamma);
  EXPECT_EQ(grab->index, 0);
  EXPECT_TRUE(strip_drag(P, w, *grab, 0.0f, -20.0f, M));  // 60 up
  EXPECT_NEAR(w.gamma_lo, std::sqrt(6.0f), 1e-4f);
  strip_drag(P, w, *grab, 0.0f, -500.0f, M);  // held at 60
  EXPECT_NEAR(w.gamma_lo, std::sqrt(6.0f), 1e-4f);
  EXPECT_FLOAT_EQ(w.gamma_hi, 1.0f);
  // Pressed right of it: the upper gamma, never below 0.5.
  auto upper = strip_grab_at(P, w, x_at(0.95f), 10.0f, true, M);
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->index, 1);
  strip_drag(P, w, *upper, 0.0f, 400.0f, M);
  EXPECT_FLOAT_EQ(w.gamma_hi, 0.5f);
  // Double clicks straighten the side they land on.
  strip_reset_gamma(P, w, x_at(0.9f), 4.0f);
  EXPECT_FLOAT_EQ(w.gamma_hi, 1.0f);
  EXPECT_NEAR(w.gamma_lo, std::sqrt(6.0f), 1e-4f);
  strip_reset_gamma(P, w, x_at(0.1f), 4.0f);
  EXPECT_FLOAT_EQ(w.gamma_lo, 1.0f);
}

TEST(QualifierStrip, HighlightsAndReadouts) {
  EXPECT_EQ(strip_highlight(StripGrab{StripGrab::Fade, 1}), (std::array<bool, 4>{false, false, true, true}));
  EXPECT_EQ(strip_highlight(StripGrab{StripGrab::Plateau}), (std::array<bool, 4>{true, true, true, true}));
  EXPECT_EQ(strip_highlight(StripGrab{StripGrab::Gamma}), (std::array<bool, 4>{}));
  EXPECT_EQ(strip_highlight(std::nullopt), (std::array<bool, 4>{}));
  EXPECT_EQ(strip_readout(window(Axis::Chroma, {0.02f, 0.06f, 0.37f, 0.37f})), "0.06 – 0.37");
  EXPECT_EQ(strip_readout(window(Axis::Hue, {80.0f, 108.0f, 172.0f, 200.0f})), "108° – 172°");
}

TEST(QualifierStrip, GroundShadesTheFlanksAndFollowsTheHueTable) {
  EXPECT_EQ(hue_ground_lc(45.0f), (std::array<float, 2>{0.70f, 0.18f}));
  EXPECT_EQ(hue_ground_lc(360.0f), hue_ground_lc(0.0f));
  const auto half = hue_ground_lc(22.5f);
  EXPECT_NEAR(half[0], 0.66f, 1e-6f);
  EXPECT_NEAR(half[1], 0.19f, 1e-6f);
  // Full weight leaves the base colour; no weight halves L and keeps 0.12 of C.
  const auto in = strip_ground_lch(Axis::Chroma, 0.2f, 1.0f, 500.0f);
  EXPECT_NEAR(in[1], 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(in[2], 140.0f);
  const auto out = strip_ground_lch(Axis::Lightness, 0.8f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(out[0], 0.4f);
  EXPECT_NEAR(out[1], 0.02f * 0.12f, 1e-7f);
}

}  // namespace
}  // namespace talvane::sidebar::complex
