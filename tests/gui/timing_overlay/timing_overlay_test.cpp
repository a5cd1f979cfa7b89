/*
 * Tests the frame timing meter: its sample history, the late arrival of device timings, and the
 * scaling and smoothing of its plot. Host times are pushed together with a device state, and
 * timing_summary later polls the pending ones until they resolve. A fake timestamp source sets how
 * many polls that takes, so no device is needed.
 */
#include "timing_overlay/timing_overlay.hpp"

#include <gtest/gtest.h>

#include "ui/kit/headless.hpp"

namespace talvane::timing_overlay {
namespace {

using std::chrono::milliseconds;

// Timestamps that the device finishes after `ready_after` reads.
struct FakeTimestamps : film_simulation::FrameTimestamps {
  // Counts down by one per read. With 1, the first read gives nothing and later ones give the
  // summary, even after the count has gone below zero.
  int ready_after = 0;
  std::optional<film_simulation::TimestampSummary> read() override {
    if (ready_after-- > 0) return std::nullopt;
    return film_simulation::TimestampSummary{7, 3.5f, 4.25f};
  }
};

TEST(FrameMeter, PlotScale) {
  std::vector<float> spike(9, 20.0f);
  spike.push_back(100.0f);
  EXPECT_EQ(plot_scale(spike), 20.0f) << "index round(9 x 0.9) = 8: the spike is clipped";
  struct Case {
    float v, scale;
  };
  // The scale is the next step at or above the value: 20 stays 20, 101 goes up to 200, and 3 still
  // gets the smallest step, 20.
  for (const Case c : {Case{37, 50}, Case{20, 20}, Case{101, 200}, Case{1000, 1000}, Case{3, 20}, Case{150, 200}})
    EXPECT_EQ(plot_scale({c.v}), c.scale) << c.v;
}

TEST(FrameMeter, HoldsTheLast120Samples) {
  FrameMeter meter;
  for (int i = 0; i < 121; ++i) meter.push(milliseconds(i), device_timing::None{});
  ASSERT_EQ(meter.samples().size(), 120u);
  EXPECT_FLOAT_EQ(meter.samples().front().host_ms, 1.0f) << "the first push went first";
  EXPECT_FLOAT_EQ(meter.samples().back().host_ms, 120.0f);
}

TEST(FrameMeter, PendingTimingsResolveOnceTheDeviceIsDone) {
  FrameMeter meter;
  auto slow = std::make_shared<FakeTimestamps>();
  slow->ready_after = 1;
  slow->per_label = {{"chain", 2.5f, 3}};
  meter.push(milliseconds(30), device_timing::Pending{slow});
  meter.push(milliseconds(20), device_timing::None{});
  // This call uses up the single read without a result, so the sample stays pending; the next call
  // gets the summary and stores it in the sample.
  EXPECT_TRUE(timing_summary(meter)) << "still on the device";
  EXPECT_TRUE(std::holds_alternative<device_timing::Pending>(meter.samples()[0].device));
  EXPECT_FALSE(timing_summary(meter));
  const auto* r = std::get_if<device_timing::Resolved>(&meter.samples()[0].device);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->passes, 7u);
  EXPECT_FLOAT_EQ(r->span_ms, 4.25f);
  EXPECT_TRUE(std::holds_alternative<device_timing::None>(meter.samples()[1].device));
  // The span of 4.25 prints as 4.2 because it is exactly halfway between two tenths, and such ties
  // go to the even digit.
  EXPECT_EQ(device_timing_message({7, 3.5f, 4.25f}, slow->per_label),
            "device 4.2 ms span, 3.5 busy, 7 passes\n  chain                      2.50 ms   3 x");
}

TEST(FrameMeter, TrailingMeanStaysWithinARun) {
  using V = std::optional<float>;
  // The zeros are measured values and only nullopt is a gap. The run from index 3 has ten values,
  // so its last mean tells a window of eight, 16 / 8 = 2, from the whole run, 26 / 10 = 2.6.
  const std::vector<V> values{1.0f, 3.0f, std::nullopt, 8.0f, 2.0f, 0, 0, 0, 0, 0, 0, 0, 16.0f};
  const auto m = trailing_mean(values);
  EXPECT_EQ(m[1], 2.0f);
  EXPECT_EQ(m[2], std::nullopt);
  EXPECT_EQ(m[3], 8.0f) << "a gap starts a new run";
  EXPECT_EQ(m[4], 5.0f);
  EXPECT_EQ(m[12], 2.0f) << "eight values: 16 and seven zeros";
}

TEST(FrameMeter, DrawsNothingBeforeTheFirstSample) {
  ui::kit::HeadlessContext h;
  FrameMeter meter;
  const ui::kit::Rect viewport{{0, 0}, {800, 600}};
  EXPECT_EQ(h.run([&](ui::kit::Context& ctx) { meter.show(ctx, viewport); }).vertex_count(), 0u);
  meter.push(milliseconds(12), device_timing::None{});
  EXPECT_GT(h.run([&](ui::kit::Context& ctx) { meter.show(ctx, viewport); }).vertex_count(), 0u);
}

}  // namespace
}  // namespace talvane::timing_overlay
