/*
 * Checks the grading masks: how an axis window turns a value into a weight, how a qualifier
 * combines its windows, how picking and widening move the handles, and how axis values become
 * strip positions, curve points and hash bytes. window() and qualifier_with_hue() build the
 * inputs, case tables feed the checks, and expect_handles() compares four handles within 1e-5. The
 * tests share helpers and constants but no mutable state, so their order does not matter. The put_
 * helpers spell out the hashed bytes by hand, so a change of field order or width fails there.
 */
#include "film_simulation/grading/qualifier.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace talvane::film_simulation {
namespace {

using Handles = std::array<float, 4>;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
// With t = 1/3, 3t² - 2t³ gives 3/9 - 2/27 = 7/27. The wrapped hue cases sit 2.5 degrees into a
// flank 7.5 degrees wide, so they share this value.
const float S_THIRD = smoothstep(1.0f / 3.0f);  // ≈ 0.2593

// The weight is 0 outside h0 and h3 and 1 between h1 and h2. Gammas of 1 leave the smoothstep
// flanks as they are, and the last field switches the window on.
AxisWindow window(Axis axis, Handles h, float gamma_lo = 1.0f, float gamma_hi = 1.0f) {
  return AxisWindow{axis, h, gamma_lo, gamma_hi, true};
}

void expect_handles(const AxisWindow& w, Handles expected, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(w.handles[i], expected[i], 1e-5f) << what << ", handle " << i;
}

TEST(AxisWindow, WeightOverTheTrapezoid) {
  const AxisWindow wrapped = window(Axis::Hue, {-17.5f, -10.0f, 20.0f, 27.5f});
  const AxisWindow steps = window(Axis::Lightness, {0.2f, 0.2f, 0.6f, 0.6f});
  const AxisWindow ramp = window(Axis::Lightness, {0.0f, 0.2f, 0.8f, 1.0f});
  struct Case {
    const char* what;
    AxisWindow w;
    float x;
    float weight;
  };
  // A flank whose two handles coincide is a step, and its edge counts as inside. A lightness
  // window ending at 1 and a chroma window ending at 0.37 also take in everything above. Gamma is
  // a power applied to one flank after the smoothstep: halfway up, 0.5 squared is 0.25, while the
  // other flank keeps 0.5.
  const Case cases[] = {
      {"hue 355 moved to -5, on the plateau", wrapped, 355.0f, 1.0f},
      {"hue 345 moved to -15, rising flank", wrapped, 345.0f, S_THIRD},
      {"hue 340 outside", wrapped, 340.0f, 0.0f},
      {"hue 10", wrapped, 10.0f, 1.0f},
      {"hue 25, falling flank", wrapped, 25.0f, S_THIRD},
      {"hue 385 is 25 again", wrapped, 385.0f, S_THIRD},
      {"a whole turn takes hue 400", window(Axis::Hue, {0, 0, 360, 360}), 400.0f, 1.0f},
      {"a whole turn takes hue -30", window(Axis::Hue, {0, 0, 360, 360}), -30.0f, 1.0f},
      {"step flank at its edge", steps, 0.2f, 1.0f},
      {"step flank inside", steps, 0.4f, 1.0f},
      {"step flank at the top edge", steps, 0.6f, 1.0f},
      {"below a step flank", steps, 0.19999f, 0.0f},
      {"above a step flank", steps, 0.60001f, 0.0f},
      {"lightness open top", window(Axis::Lightness, {0.4f, 0.6f, 1.0f, 1.0f}), 1.3f, 1.0f},
      {"chroma open top", window(Axis::Chroma, {0.1f, 0.2f, 0.37f, 0.37f}), 0.5f, 1.0f},
      {"chroma below its open top", window(Axis::Chroma, {0.1f, 0.2f, 0.37f, 0.37f}), 0.15f, 0.5f},
      {"a hue window has no open top", window(Axis::Hue, {340, 350, 360, 360}), 365.0f, 0.0f},
      {"plain smoothstep mid-flank", ramp, 0.1f, 0.5f},
      {"gamma_lo squares the rising flank", window(Axis::Lightness, {0.0f, 0.2f, 0.8f, 1.0f}, 2.0f), 0.1f, 0.25f},
      {"gamma_hi squares the falling flank", window(Axis::Lightness, {0.0f, 0.2f, 0.8f, 1.0f}, 1.0f, 2.0f), 0.9f,
       0.25f},
      {"gamma_lo leaves the falling flank", window(Axis::Lightness, {0.0f, 0.2f, 0.8f, 1.0f}, 2.0f), 0.9f, 0.5f},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.w.weight(c.x), c.weight, 1e-5f) << c.what;
}

Qualifier qualifier_with_hue(Handles hue) {
  Qualifier q;
  q.hue = window(Axis::Hue, hue);
  return q;
}

// The enabled windows are multiplied, the product is flipped if invert is set, and opacity scales
// the result last. The inverted grey shows the order: its hue factor is 0, the flip makes it 1 and
// opacity makes it 0.7. Scaling before the flip would give 1.
TEST(Qualifier, WeightCombinesWindowsFadeInvertAndOpacity) {
  Qualifier reds = qualifier_with_hue({-17.5f, -10.0f, 20.0f, 27.5f});
  Qualifier inverted = reds;
  inverted.invert = true;
  inverted.opacity = 0.7f;
  Qualifier dark = reds;
  dark.lightness = window(Axis::Lightness, {0.0f, 0.0f, 0.4f, 0.6f});
  dark.opacity = 0.5f;
  // Copied after dark is complete, so it keeps opacity 0.5 and a lightness window that would
  // reject 0.9. With both windows disabled the product is 1, which leaves 0.5.
  Qualifier off_windows = dark;
  off_windows.lightness.enabled = false;
  off_windows.hue->enabled = false;
  struct Case {
    const char* what;
    const Qualifier& q;
    float l, c, h;
    float weight;
  };
  const Case cases[] = {
      {"saturated red", reds, 0.5f, 0.2f, 10.0f, 1.0f},
      {"a grey gets nothing from a hue window", reds, 0.5f, 0.0f, 10.0f, 0.0f},
      {"the hue factor fades in over chroma 0..0.03", reds, 0.5f, 0.015f, 10.0f, 0.5f},
      {"inverted grey is the opacity", inverted, 0.5f, 0.0f, 10.0f, 0.7f},
      {"inverted red is nothing", inverted, 0.5f, 0.2f, 10.0f, 0.0f},
      {"lightness flank times opacity", dark, 0.5f, 0.2f, 10.0f, 0.25f},
      {"disabled windows do not restrict", off_windows, 0.9f, 0.0f, 200.0f, 0.5f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.q.weight(c.l, c.c, c.h), c.weight, 1e-5f) << c.what;
    // The OkLab form reads C and h from (a, b).
    const float rad = c.h * 0.017453292f;
    // The tolerance is wider because chroma and hue must be recovered from their cosine and sine
    // parts. At chroma 0 both parts are 0 and hold no hue, but the hue factor has faded to 0
    // there.
    EXPECT_NEAR(c.q.weight_oklab(c.l, c.c * std::cos(rad), c.c * std::sin(rad)), c.weight, 1e-4f) << c.what;
  }
}

// A pick lays a plateau around the colour, 0.1 either side in lightness, 0.04 in chroma and 15
// degrees in hue, with flanks a quarter as wide as the plateau. The lower end is held at 0 before
// the flanks are sized: lightness 0.05 gives a plateau of 0 to 0.15, a flank of 0.0375 and a top
// handle of 0.1875, not 0.2.
TEST(Qualifier, PickPlacesEveryWindowAroundTheColour) {
  struct Case {
    const char* what;
    float l, c, h;
    Handles lightness, chroma, hue;
  };
  const Case cases[] = {
      {"dark, nearly grey", 0.05f, 0.01f, 200.0f, {0, 0, 0.15f, 0.1875f}, {0, 0, 0.05f, 0.0625f},
       {177.5f, 185, 215, 222.5f}},
      {"mid", 0.5f, 0.2f, 90.0f, {0.35f, 0.4f, 0.6f, 0.65f}, {0.14f, 0.16f, 0.24f, 0.26f}, {67.5f, 75, 105, 112.5f}},
      {"bright: the top is not clamped", 0.95f, 0.36f, 300.0f, {0.8f, 0.85f, 1.05f, 1.1f}, {0.3f, 0.32f, 0.4f, 0.42f},
       {277.5f, 285, 315, 322.5f}},
      {"hue is neither clamped nor wrapped", 0.5f, 0.2f, 5.0f, {0.35f, 0.4f, 0.6f, 0.65f}, {0.14f, 0.16f, 0.24f, 0.26f},
       {-17.5f, -10, 20, 27.5f}},
  };
  for (const auto& c : cases) {
    // The starting state separates what a pick replaces from what it keeps: handles and enabled
    // flags must change, while the upper gamma of 2 must survive.
    Qualifier q = qualifier_with_hue({0, 0, 360, 360});
    q.hue->enabled = false;
    q.lightness.gamma_hi = 2.0f;
    ASSERT_TRUE(q.pick(c.l, c.c, c.h));
    expect_handles(q.lightness, c.lightness, c.what);
    expect_handles(q.chroma, c.chroma, c.what);
    expect_handles(*q.hue, c.hue, c.what);
    EXPECT_TRUE(q.lightness.enabled && q.chroma.enabled && q.hue->enabled) << c.what;
    EXPECT_EQ(q.lightness.gamma_hi, 2.0f) << c.what;
    EXPECT_EQ(q.chroma.axis, Axis::Chroma) << c.what;
  }
  // Without a hue window no hue is picked.
  Qualifier plain;
  ASSERT_TRUE(plain.pick(0.5f, 0.2f, 90.0f));
  EXPECT_FALSE(plain.hue.has_value());
  // Chroma is never placed below 0.
  Qualifier grey;
  ASSERT_TRUE(grey.pick(0.5f, 0.0f, 0.0f));
  expect_handles(grey.chroma, {0, 0, 0.04f, 0.05f}, "grey");
}

// The range a pick would give is joined to the existing plateau, and the flanks are sized anew
// from the joined width. Hue 20 is read as 380, near the window: 365 to 395 joined with 355 to 365
// gives 355 to 395, so the flanks are 10 wide and the outer handles 345 and 405.
TEST(Qualifier, WidenGrowsEnabledWindowsAndPicksDisabledOnes) {
  struct Case {
    const char* what;
    float h;
    Handles hue;
  };
  const Case cases[] = {
      {"2 degrees read as 362", 2.0f, {339.5f, 347, 377, 384.5f}},
      {"20 degrees read as 380", 20.0f, {345, 355, 395, 405}},
      {"on the plateau it still widens by the half-width", 360.0f, {337.5f, 345, 375, 382.5f}},
  };
  for (const auto& c : cases) {
    Qualifier q = qualifier_with_hue({350, 355, 365, 370});
    q.lightness = window(Axis::Lightness, {0.3f, 0.4f, 0.6f, 0.7f});
    q.chroma.enabled = false;
    ASSERT_TRUE(q.widen(0.8f, 0.1f, c.h));
    expect_handles(*q.hue, c.hue, c.what);
    expect_handles(q.lightness, {0.275f, 0.4f, 0.9f, 1.025f}, c.what);
    expect_handles(q.chroma, {0.04f, 0.06f, 0.14f, 0.16f}, c.what);  // as a pick
    EXPECT_TRUE(q.chroma.enabled);
  }
}

// One bad channel refuses the whole colour, and the return value says so. A NaN stored in a handle
// would spoil later weights and comparisons.
TEST(Qualifier, EyedropperIgnoresColoursThatAreNotFinite) {
  const float colours[][3] = {{NaN, 0.1f, 10}, {0.5f, NaN, 10}, {0.5f, 0.1f, NaN}, {Inf, 0.1f, 10}, {0.5f, -Inf, 10}};
  for (const auto& colour : colours) {
    for (bool widen : {false, true}) {
      Qualifier q = qualifier_with_hue({350, 355, 365, 370});
      const Qualifier before = q;
      const bool applied = widen ? q.widen(colour[0], colour[1], colour[2]) : q.pick(colour[0], colour[1], colour[2]);
      EXPECT_FALSE(applied);
      EXPECT_EQ(q.lightness.handles, before.lightness.handles);
      EXPECT_EQ(q.lightness.enabled, before.lightness.enabled);
      EXPECT_EQ(q.chroma.handles, before.chroma.handles);
      EXPECT_EQ(q.hue->handles, before.hue->handles);
    }
  }
}

// A handle is held between its neighbours, which stay put: h1 set to 0.7 stops at h2, 0.6. The
// last handle has no upper bound. The call still answers the value asked for, not the one stored.
TEST(AxisWindow, SetHandleKeepsTheOrder) {
  struct Case {
    std::size_t index;
    float value;
    Handles after;
  };
  const Case cases[] = {
      {0, 0.5f, {0.4f, 0.4f, 0.6f, 0.8f}},  // above h1: held at h1
      {0, 0.05f, {0.05f, 0.4f, 0.6f, 0.8f}},
      {1, 0.1f, {0.2f, 0.2f, 0.6f, 0.8f}},  // below h0
      {1, 0.7f, {0.2f, 0.6f, 0.6f, 0.8f}},  // above h2
      {2, 0.5f, {0.2f, 0.4f, 0.5f, 0.8f}},
      {2, 0.3f, {0.2f, 0.4f, 0.4f, 0.8f}},
      {3, 0.5f, {0.2f, 0.4f, 0.6f, 0.6f}},
      {3, 1.5f, {0.2f, 0.4f, 0.6f, 1.5f}},
  };
  for (const auto& c : cases) {
    AxisWindow w = window(Axis::Lightness, {0.2f, 0.4f, 0.6f, 0.8f});
    EXPECT_EQ(w.set_handle(c.index, c.value), c.value);
    EXPECT_EQ(w.handles, c.after) << "handle " << c.index << " set to " << c.value;
  }
}

// With h0 at 0.5 above h2 at 0.3 there is no range to hold h1 in, so ordered handles are a
// precondition and the process ends.
TEST(AxisWindowDeathTest, SetHandleBetweenUnorderedNeighboursStops) {
  AxisWindow w = window(Axis::Lightness, {0.5f, 0.4f, 0.3f, 0.8f});
  EXPECT_DEATH(w.set_handle(1, 0.4f), "min > max, or either was NaN");
}

// Chroma is not linear: the middle of its strip is 0.0558 rather than half of 0.37, which gives
// weak colours more room. The second check maps each value back to its t.
TEST(AxisUnit, StripPositionsAndBack) {
  struct Case {
    Axis axis;
    float t;
    float value;
  };
  const Case cases[] = {
      {Axis::Lightness, 0.25f, 0.25f}, {Axis::Hue, 0.5f, 180.0f},    {Axis::Hue, 1.0f, 360.0f},
      {Axis::Chroma, 0.0f, 0.0f},      {Axis::Chroma, 0.5f, 0.0558f}, {Axis::Chroma, 1.0f, 0.37f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(axis_from_unit(c.axis, c.t), c.value, 1e-4f) << static_cast<int>(c.axis) << " at " << c.t;
    EXPECT_NEAR(axis_to_unit(c.axis, axis_from_unit(c.axis, c.t)), c.t, 1e-5f) << static_cast<int>(c.axis);
  }
  for (float c : {0.37f, 0.5f, 10.0f}) EXPECT_FLOAT_EQ(axis_to_unit(Axis::Chroma, c), 1.0f) << c;
  // Values off the strip are held at its ends, and hue is not wrapped: 720 degrees lands at 1.
  EXPECT_EQ(axis_from_unit(Axis::Lightness, 1.5f), 1.0f);
  EXPECT_EQ(axis_from_unit(Axis::Hue, -0.5f), 0.0f);
  EXPECT_EQ(axis_to_unit(Axis::Hue, 720.0f), 1.0f);
  EXPECT_EQ(axis_to_unit(Axis::Lightness, -0.2f), 0.0f);
}

// The curve has its left edge at 10, its baseline at 100, a width of 200 and a height of 50.
// Weight w is drawn at y = 100 - 50w, so 0.5 gives 75, and x is the centre of the sample's cell.
TEST(QualifierStrip, PointsOfTheWeightCurve) {
  std::array<float, 256> weights{};
  weights[0] = 1.0f;
  weights[128] = 0.5f;
  weights[255] = 2.0f;  // clamped to the top
  std::vector<StripPoint> out;
  qualifier_strip_samples(Axis::Lightness, 0.0f, 1.0f, weights, 0, 256, {10.0f, 100.0f, 200.0f, 50.0f}, out);
  ASSERT_EQ(out.size(), 256u);
  EXPECT_FLOAT_EQ(out[0].x, 10.0f + 200.0f * 0.5f / 256.0f);
  EXPECT_FLOAT_EQ(out[0].y, 50.0f);
  EXPECT_FLOAT_EQ(out[128].y, 75.0f);
  EXPECT_FLOAT_EQ(out[255].y, 50.0f);
  EXPECT_FLOAT_EQ(out[1].y, 100.0f);
  // A sub-range appends only its points; the chroma axis places them by its warp.
  out.clear();
  // Indices 200 and 201 are drawn. The first lies at 0.74 x 200.5 / 256, about 0.58, which is past
  // 0.37.
  qualifier_strip_samples(Axis::Chroma, 0.0f, 0.74f, weights, 200, 202, {0.0f, 1.0f, 1.0f, 1.0f}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].x, 1.0f);  // above 0.37: the end of the strip
}

// The hash bytes: axis as 8 bytes, floats as bit patterns, the presence of the hue window
// and the booleans as one byte each.
std::uint64_t hash_of(const std::vector<std::uint8_t>& bytes) {
  // One write takes all the bytes, so a match means the hash depends on the byte sequence, not on
  // how the calls divide it.
  SipHasher13 h;
  h.write(bytes);
  return h.finish();
}

void put_u64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  // Least significant byte first, whatever the byte order of the machine.
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_f32(std::vector<std::uint8_t>& b, float v) {
  const auto u = std::bit_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
void put_window(std::vector<std::uint8_t>& b, const AxisWindow& w) {
  put_u64(b, static_cast<std::uint64_t>(w.axis));
  for (float v : w.handles) put_f32(b, v);
  put_f32(b, w.gamma_lo);
  put_f32(b, w.gamma_hi);
  b.push_back(w.enabled ? 1 : 0);
}

// The byte order is lightness, chroma, hue presence, hue, invert, opacity. A window takes 33
// bytes, so the total is 105 with a hue window and 72 without.
TEST(Qualifier, HashBytes) {
  for (bool with_hue : {false, true}) {
    Qualifier q = qualifier_with_hue({1, 2, 3, 4});
    if (!with_hue) q.hue.reset();
    q.invert = true;
    q.opacity = 0.25f;
    std::vector<std::uint8_t> b;
    put_window(b, q.lightness);
    put_window(b, q.chroma);
    b.push_back(with_hue ? 1 : 0);
    if (with_hue) put_window(b, *q.hue);
    b.push_back(1);
    put_f32(b, 0.25f);
    SipHasher13 h;
    q.hash(h);
    EXPECT_EQ(h.finish(), hash_of(b)) << with_hue;
  }
}

}  // namespace
}  // namespace talvane::film_simulation
