/*
 * Checks the arithmetic behind a slider without drawing: the mapping between values and places on
 * the track, the choice of marks, and the change from pointer frames to values. Most drag tests go
 * through run, which carries one value and one anchor across a list of frames, so an expected
 * value can depend on the frames before it. Results that must hit a place exactly, such as the
 * pivot, are compared for equality and the rest within a small tolerance.
 */
#include "sidebar/widgets/slider_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvane::sidebar::widgets::slider {
namespace {

TEST(SliderScale, FractionsAndValues) {
  struct Case {
    SliderScale scale;
    float min, max, value, fraction;
  };
  // The fraction is the distance from the minimum in the scale's own measure. Linear: 0.5 in -2..2
  // is 2.5 / 4 = 0.625. Logarithmic: 10 in 1..1000 is one decade of three. Reciprocal: 350 mired
  // is midway between 500 and 200, so half of the lower half, 0.25.
  const Case cases[] = {
      {SliderScale::linear(), 0.0f, 2.0f, 0.5f, 0.25f},
      {SliderScale::linear(), -2.0f, 2.0f, 0.5f, 0.625f},
      {SliderScale::linear(), 0.0f, 1.0f, 3.0f, 1.0f},  // clamped
      {SliderScale::log(), 1.0f, 1000.0f, 10.0f, 1.0f / 3.0f},
      {SliderScale::reciprocal(5000.0f), 2000.0f, 12000.0f, 5000.0f, 0.5f},
      // Linear in mired on each half: 2000 K is 500 mired, 5000 K 200, 12000 K 83.3.
      {SliderScale::reciprocal(5000.0f), 2000.0f, 12000.0f, 1e6f / 350.0f, 0.25f},
      {SliderScale::reciprocal(5000.0f), 2000.0f, 12000.0f, 12000.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(fraction(c.scale, c.min, c.max, c.value), c.fraction, 1e-5f) << c.value;
    // The way back is checked only below 1, since a clamped value such as 3 in 0..1 cannot be
    // recovered from its fraction. The tolerance grows with the value, about 0.05 at 5000.
    if (c.fraction < 1.0f)
      EXPECT_NEAR(value_at(c.scale, c.min, c.max, c.fraction), c.value, std::fabs(c.value) * 1e-5f) << c.value;
  }
  EXPECT_EQ(fraction(SliderScale::reciprocal(5000.0f), 2000.0f, 12000.0f, 5000.0f), 0.5f) << "the pivot exactly";
  // With min equal to max the plain formula would divide zero by zero.
  EXPECT_EQ(fraction(SliderScale::linear(), 1.0f, 1.0f, 1.0f), 0.0f) << "an empty range gives no NaN";
}

std::vector<float> marks_of(float min, float max, std::optional<float> step, std::uint32_t ticks,
                            SliderScale scale = SliderScale::linear()) {
  return generate_marks(min, max, step, ticks, scale);
}

TEST(SliderMarks, Generated) {
  // Eleven marks include both ends, so rounding error in ten steps of 0.1 must not lose the last
  // one.
  EXPECT_EQ(marks_of(0.0f, 1.0f, 0.1f, 0).size(), 11u) << "0, 0.1, ..., 1.0";
  EXPECT_TRUE(marks_of(0.0f, 1.0f, 0.01f, 0).empty()) << "100 intervals of a step: ticks decide, and there are none";
  EXPECT_EQ(marks_of(0.0f, 1.0f, 0.01f, 4).size(), 11u) << "raw 0.25, decade 0.1: every 0.1";
  // The marks are counted from zero and not from the minimum, which would have given 1, 3, 5, 7,
  // 9. Four intervals are few enough for the step to decide, so the 8 ticks play no part.
  EXPECT_EQ(marks_of(1.0f, 9.0f, 2.0f, 8), (std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f})) << "multiples of the step";

  std::vector<float> tens;
  for (int k = 0; k <= 10; ++k) tens.push_back(10.0f * static_cast<float>(k));
  EXPECT_EQ(marks_of(0.0f, 100.0f, std::nullopt, 4), tens) << "raw 25, decade 10, 10 intervals";
  // The raw distance 1000 / 4 = 250 goes down to the decade 100, which makes 10 intervals and 11
  // marks.
  EXPECT_EQ(marks_of(0.0f, 1000.0f, std::nullopt, 4).size(), 11u);
  EXPECT_EQ(marks_of(0.0f, 1000.0f, std::nullopt, 4)[1], 100.0f);

  EXPECT_EQ(marks_of(1.0f, 1000.0f, std::nullopt, 1, SliderScale::log()),
            (std::vector<float>{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}));
  EXPECT_EQ(marks_of(3.0f, 4.0f, std::nullopt, 4, SliderScale::log()).size(), 11u)
      << "no 1-2-5 mark inside: the linear rule (every 0.1)";

  const auto kelvin = marks_of(2000.0f, 12000.0f, std::nullopt, 8, SliderScale::reciprocal(5000.0f));
  ASSERT_FALSE(kelvin.empty());
  EXPECT_TRUE(std::is_sorted(kelvin.begin(), kelvin.end())) << "ascending kelvin";
  // Each half of the scale makes its own marks and both include their shared end, so callers must
  // expect this duplicate.
  EXPECT_EQ(std::count(kelvin.begin(), kelvin.end(), 5000.0f), 2) << "the pivot from both halves";
  EXPECT_EQ(kelvin.front(), 2000.0f);

  // The input is in mired, ascending. Since 1e6 / 100 = 10000 and 1e6 / 500 = 2000, the order has
  // to be reversed to come out ascending in kelvin.
  EXPECT_EQ(reciprocal_marks({100.0f, 200.0f, 500.0f}), (std::vector<float>{2000.0f, 5000.0f, 10000.0f}));

  // NaN compares false with everything, so a plain test for max <= min would let it through.
  for (const float max : {1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_TRUE(marks_of(1.0f, max, 0.1f, 4).empty()) << "empty or backward range " << max;
}

TEST(SliderMarks, ListWithOriginAndDefault) {
  MarkInput in;
  in.min = -2.0f;
  in.max = 2.0f;
  in.bipolar = true;
  in.step = 1.0f;
  in.value = 0.0f;
  in.default_value = 0.0f;
  auto marks = mark_list(in);
  // Five steps from -2 to 2 and the origin tick make six. The step at 0 shares the fraction 0.5
  // with the origin and both stay, while no Default mark appears because the value is at its
  // default.
  ASSERT_EQ(marks.size(), 6u);
  EXPECT_EQ(marks[0], (Mark{0.5f, MarkKind::Tick})) << "the bipolar origin";
  EXPECT_EQ(marks[1], (Mark{0.0f, MarkKind::Step}));

  in.value = 1.0f;  // off its default: the marks at the default give way
  marks = mark_list(in);
  // The origin tick and the step at 0.5 are dropped and one Default mark is added: 6 - 2 + 1 = 5.
  ASSERT_EQ(marks.size(), 5u);
  EXPECT_EQ(marks.back(), (Mark{0.5f, MarkKind::Default}));
  EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const Mark& m) { return m.fraction == 0.5f; }), 1);

  // With steps and ticks also gone, the Default mark is all that remains.
  in.origin = 2.0f;  // at the end of the range: no origin tick
  in.bipolar = false;
  in.step.reset();
  in.ticks = 0;
  EXPECT_EQ(mark_list(in), (std::vector<Mark>{{0.5f, MarkKind::Default}}));
}

// One frame of a drag, and the value it leaves.
struct Step {
  DragFrame frame;
  float value_after;
  bool changed;
  DragMode mode;
};

// The anchor starts empty, as at the start of a new drag, and is then kept between steps as the
// slider would keep it. With the default track a pointer place is simply 300 times its fraction.
void run(const DragSpec& spec, float start, const std::vector<Step>& steps, float track_left = 0.0f,
         float track_width = 300.0f) {
  std::optional<RateAnchor> anchor;
  float value = start;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const DragResult r = drag_value(steps[i].frame, anchor, track_left, track_width, value, spec);
    EXPECT_NEAR(value, steps[i].value_after, 1e-5f) << "step " << i;
    EXPECT_EQ(r.changed, steps[i].changed) << "step " << i;
    EXPECT_EQ(r.mode, steps[i].mode) << "step " << i;
  }
}

// A frame with the pointer held down and no double click.
DragFrame at(float x, bool shift = false, bool command = false) { return {true, false, x, shift, command}; }

TEST(SliderDrag, AbsoluteFineAndSnap) {
  DragSpec spec;
  spec.min = 0.0f;
  spec.max = 1.0f;
  spec.resettable = true;
  spec.default_value = 0.5f;
  // Only the command modifier makes the drag use these marks; their order matters when two are
  // equally near.
  spec.marks = {0.25f, 0.75f, 0.5f};

  // Pressing Shift at 150 leaves 0.5 as it is, and 100 more points add 0.15 * 100 / 300 = 0.05.
  // Releasing Shift returns to absolute placing, so the value jumps from 0.55 to 250 / 300 =
  // 0.833. At 400 the pointer is past the track and the value stops at 1.
  run(spec, 0.0f,
      {{at(150.0f), 0.5f, true, DragMode::Normal},
       {at(150.0f, true), 0.5f, false, DragMode::Fine},  // Shift: anchored here
       {at(250.0f, true), 0.5f + 0.15f * 100.0f / 300.0f, true, DragMode::Fine},
       {at(250.0f), 250.0f / 300.0f, true, DragMode::Normal},  // Shift let go: the pointer's place
       {at(400.0f), 1.0f, true, DragMode::Normal},
       {{false, false, 400.0f}, 1.0f, false, DragMode::None}});

  // Fine adjustment continues from the value when Shift comes mid-drag.
  run(spec, 0.0f, {{at(60.0f), 0.2f, true, DragMode::Normal}, {at(90.0f, true), 0.2f, false, DragMode::Fine},
                   {at(60.0f, true), 0.2f - 0.15f * 0.1f, true, DragMode::Fine}});

  // Snap: the nearest mark, the earlier one on a tie (0.5 lies as near 0.25 as 0.75).
  run(spec, 0.0f, {{at(210.0f, false, true), 0.75f, true, DragMode::Snap}});
  // The same two marks in either order show that list order settles the tie, not the lower value.
  // All the numbers are exact in binary, so the distances of 0.25 really are equal.
  DragSpec tie = spec;
  tie.marks = {0.75f, 0.25f};
  run(tie, 0.0f, {{at(150.0f, false, true), 0.75f, true, DragMode::Snap}});
  tie.marks = {0.25f, 0.75f};
  run(tie, 0.0f, {{at(150.0f, false, true), 0.25f, true, DragMode::Snap}});

  // Without marks the command modifier drags plainly, without the step's rounding.
  DragSpec stepped = spec;
  stepped.marks.clear();
  stepped.round_to_step = true;
  stepped.step = 0.25f;
  // 1/3 is kept as it is under the command modifier; the same place without it rounds to the
  // nearest multiple of 0.25.
  run(stepped, 0.0f, {{at(100.0f, false, true), 1.0f / 3.0f, true, DragMode::Snap},
                      {at(100.0f), 0.25f, true, DragMode::Normal}});
}

TEST(SliderDrag, DoubleClickRestoresTheDefault) {
  DragSpec spec;
  spec.resettable = true;
  spec.default_value = 0.5f;
  // The pointer is not held in this frame, so its place, which would mean 10 / 300, must not reach
  // the value.
  const DragFrame double_click{false, true, 10.0f};
  run(spec, 0.9f, {{double_click, 0.5f, true, DragMode::Normal}});
  run(spec, 0.5f, {{double_click, 0.5f, false, DragMode::None}});  // already at the default: nothing
  spec.resettable = false;
  run(spec, 0.9f, {{double_click, 0.9f, false, DragMode::None}});
}

TEST(SliderDrag, RelativeDragAtTheChipsRate) {
  // In a relative drag the first frame only sets the anchor. An absolute drag would jump to (500 -
  // 390) / 220 = 0.5 there, but the value stays at 0.2. The next 110 points add half the range,
  // and 300 points would reach 1.56 and stop at 1.
  DragSpec spec;  // 0..1, linear, a 220-point track
  spec.relative = true;
  run(spec, 0.2f, {{at(500.0f), 0.2f, false, DragMode::Normal}, {at(610.0f), 0.7f, true, DragMode::Normal}}, 390.0f,
      220.0f);
  run(spec, 0.2f, {{at(500.0f), 0.2f, false, DragMode::Normal}, {at(800.0f), 1.0f, true, DragMode::Normal}}, 390.0f,
      220.0f);
  run(spec, 0.2f,
      {{at(500.0f, true), 0.2f, false, DragMode::Fine}, {at(610.0f, true), 0.2f + 0.15f * 0.5f, true, DragMode::Fine}},
      390.0f, 220.0f);
}

// The anchor is the pointer place and value from which a drag is measured. While the rate is
// unchanged, later places are ignored; a new rate replaces the anchor with the current place and
// value, which keeps the value from jumping when Shift changes mid-drag.
TEST(DragAnchor, KeptWhileTheRateHolds) {
  std::optional<RateAnchor> slot;
  EXPECT_EQ(place_anchor(slot, 1.0f, 10.0f, 0.3f).pointer_x, 10.0f);
  EXPECT_EQ(place_anchor(slot, 1.0f, 50.0f, 0.9f).pointer_x, 10.0f) << "the first anchor stays";
  const RateAnchor fine = place_anchor(slot, 0.15f, 50.0f, 0.9f);
  EXPECT_EQ(fine.pointer_x, 50.0f);
  EXPECT_EQ(fine.value, 0.9f);
}

}  // namespace
}  // namespace talvane::sidebar::widgets::slider
