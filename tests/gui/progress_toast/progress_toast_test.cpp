/*
 * Checks the progress toast with instants handed in by the tests, so nothing sleeps. enter_step
 * moves a run through steps numbered up to 14, and the time spent in a step is learned into
 * durations(), at index step - 1. fraction() weighs learned times against defaults for the other
 * steps, while show() draws a frame and moves the fade that alpha() reports. The last test checks
 * the pill's geometry without a toast.
 */
#include "progress_toast/progress_toast.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "ui/kit/headless.hpp"

namespace talvane::progress_toast {
namespace {

using std::chrono::milliseconds;
// An hour past the clock's epoch, so no instant used here equals a default-constructed time point.
const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

TEST(ProgressToast, UnlearnedStepsShareTheRunEvenly) {
  struct Case {
    unsigned first;
    float weight;
  };
  // A run from step 3 spans 12 steps and one from step 1 spans 14; the defaults share one second
  // between them.
  for (const Case c : {Case{3, 1.0f / 12.0f}, Case{1, 1.0f / 14.0f}}) {
    ProgressToast toast;
    toast.enter_step(c.first, t0);
    EXPECT_NEAR(toast.fraction(t0 + milliseconds(20)), 0.02f / 1.0f, 1e-5f) << "time runs within the step";
    EXPECT_NEAR(toast.fraction(t0 + milliseconds(900)), c.weight, 1e-6f) << "and stops at its weight";
    toast.enter_step(c.first + 1, t0 + milliseconds(900));
    EXPECT_NEAR(toast.durations()[c.first - 1], 0.9f, 1e-5f);
    // The learned 0.9 s now weighs against the defaults of the others.
    const float total = 0.9f + c.weight * static_cast<float>(14 - c.first);
    // From step 3 this is 0.9 / (0.9 + 11/12), about 0.495.
    EXPECT_NEAR(toast.fraction(t0 + milliseconds(900)), 0.9f / total, 1e-5f);
  }
}

TEST(ProgressToast, LearnsTheFirstDurationThenHalfwayTowardsEachNext) {
  ProgressToast toast;
  toast.enter_step(3, t0);
  toast.finish(t0 + milliseconds(1000));
  EXPECT_FLOAT_EQ(toast.durations()[2], 1.0f);
  EXPECT_EQ(toast.fraction(t0), 1.0f) << "idle";
  toast.enter_step(3, t0 + std::chrono::seconds(10));
  // If this call restarted the timing, step 3 would measure 2 s and learn 1.5 instead of 2.
  toast.enter_step(3, t0 + std::chrono::seconds(11)) /* the same step again changes nothing */;
  toast.enter_step(4, t0 + std::chrono::seconds(13));
  EXPECT_FLOAT_EQ(toast.durations()[2], 2.0f) << "1 + (3 - 1) / 2";

  toast.enter_step(2, t0 + std::chrono::seconds(14));
  EXPECT_EQ(toast.step(), 2u) << "a lower step starts a new run";
  EXPECT_FLOAT_EQ(toast.durations()[3], 0.0f) << "nothing learned from the run it ended";
  toast.hide();
  EXPECT_FALSE(toast.running());
  EXPECT_FLOAT_EQ(toast.durations()[1], 0.0f) << "hide learns nothing";

  toast.enter_step(14, t0);
  EXPECT_FLOAT_EQ(toast.fraction(t0 + std::chrono::hours(1)), 0.99f) << "never full while running";
}

TEST(ProgressToast, TraceLinesWhenAsked) {
  EXPECT_EQ(duration_debug_text(std::chrono::nanoseconds(1734170000500000000)), "1734170000.5s");
  EXPECT_EQ(duration_debug_text(std::chrono::seconds(1734170000)), "1734170000s");
  // The leading zeros of the nanoseconds must stay, or 7 ns would read as 0.7 s.
  EXPECT_EQ(duration_debug_text(std::chrono::nanoseconds(1000000007)), "1.000000007s");
  std::ostringstream trace;
  ProgressToast toast(&trace);
  toast.enter_step(10, t0);
  toast.enter_step(10, t0);
  toast.enter_step(20, t0);
  const std::string text = trace.str();
  EXPECT_EQ(text.rfind("TOAST stage 10 (dots-nine) at ", 0), 0u) << text;
  // The leading newline keeps the search from matching the first line again.
  EXPECT_NE(text.find("\nTOAST stage 10 (dots-nine) at "), std::string::npos) << "the same step is traced again";
  EXPECT_NE(text.find("\nTOAST stage 20 (?) at "), std::string::npos);
}

TEST(ProgressToast, FadesInForLoadsAtOnceAndForRendersAfterAQuarterSecond) {
  ui::kit::HeadlessContext h;
  const ui::kit::Rect viewport{{0, 0}, {800, 600}};
  auto show = [&](ProgressToast& toast, Clock::time_point at) {
    h.run([&](ui::kit::Context& ctx) { toast.show(ctx, viewport, at); });
    return toast.alpha();
  };
  ProgressToast load, render;
  load.enter_step(1, t0);
  render.enter_step(3, t0);
  // A frame at t0 gives both fades a known start, so the later gaps are exact.
  for (ProgressToast* t : {&load, &render}) show(*t, t0);
  EXPECT_GT(show(load, t0 + milliseconds(100)), 0.3f);
  EXPECT_EQ(show(render, t0 + milliseconds(200)), 0.0f) << "a render younger than 0.25 s is not drawn";
  ASSERT_TRUE(h.ctx().repaint_delay());
  EXPECT_NEAR(*h.ctx().repaint_delay(), 0.05, 1e-3) << "nor asks for a frame before it may show";
  EXPECT_GT(show(render, t0 + milliseconds(300)), 0.0f);
  // Two steps of 0.1 s in a fade-in of 0.3 s, although 4.9 s lie between these frames.
  EXPECT_NEAR(show(load, t0 + std::chrono::seconds(5)), 1.0f / 3.0f + 1.0f / 3.0f, 1e-5f)
      << "a long frame moves the fade by at most 0.1 s";
  load.finish(t0 + std::chrono::seconds(5));
  // Fading out takes 0.24 s, so one step of 0.1 s takes 0.417 from 0.667 and leaves 0.25.
  EXPECT_NEAR(show(load, t0 + std::chrono::seconds(10)), 2.0f / 3.0f - 0.1f / 0.24f, 1e-5f);
}

TEST(ProgressToast, PinnedForScreenshots) {
  ui::kit::HeadlessContext h;
  // Half of 14 steps is 7, so 0.5 falls in step 8, while 1.0 stays on the last step.
  for (const auto [p, step, icon] : {std::tuple{0.5f, 8u, "aperture"}, std::tuple{1.0f, 14u, "wave-triangle"}}) {
    ProgressToast toast;
    toast.pin(p, t0);
    h.run([&](ui::kit::Context& ctx) { toast.show(ctx, {{0, 0}, {800, 600}}, t0); });
    EXPECT_EQ(toast.step(), step);
    EXPECT_EQ(toast.icon(), icon);
    EXPECT_FLOAT_EQ(toast.shown(), p);
    EXPECT_EQ(toast.alpha(), 1.0f);
  }
}

TEST(ProgressToast, ShapeOpensFromTheCentre) {
  // The corner is away from the origin, so a shape that ignored the viewport's offset would fail;
  // the middle is at x = 500.
  const ui::kit::Rect viewport{{100, 50}, {900, 650}};
  const ToastShape open = toast_shape(viewport, 1.0f);
  EXPECT_EQ(open.pill, (ui::kit::Rect{{405.5f, 64.0f}, {594.5f, 94.0f}})) << "189 x 30, 14 below the top";
  EXPECT_FLOAT_EQ(open.icon.min.x, 417.5f) << "12 from the left edge";
  EXPECT_FLOAT_EQ(open.icon.min.y, 71.5f);
  const ToastShape closed = toast_shape(viewport, 0.2f);
  EXPECT_FLOAT_EQ(closed.pill.width(), 30.0f);
  EXPECT_FLOAT_EQ(closed.icon.center().x, 500.0f) << "the icon in the middle of the narrow pill";
  EXPECT_NEAR(closed.weight, 0.2f / 0.35f, 1e-6f);
}

}  // namespace
}  // namespace talvane::progress_toast
