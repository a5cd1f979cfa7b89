/*
 * Checks the timing and device-selection helpers on plain values first, then frame timestamps and
 * serialised timing on a real device. The plain tests feed hand-made counts, ticks, labels,
 * directories and device lists to pure functions, so they need no GPU. The fixture tests record
 * small passes on the context, and the timestamp test waits for it to go idle before it reads
 * results. Timings themselves vary from run to run, so those tests pin pass counts, labels and
 * report layout instead.
 */
#include "gpu/timing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/gpu_fixture.hpp"
#include "gpu/sample.hpp"
#include "support/temp_dir.hpp"

namespace talvane::gpu::testing {
namespace {

using ::testing::ElementsAre;

TEST(LaunchShape, SpillsIntoASecondDimensionPastTheLimit) {
  struct Case {
    std::uint64_t n;
    std::uint32_t limit;
    Launch expected;
  };
  // A group holds 64 items, and row_stride is the number of items in one row of groups, x * 64.
  // The first case needs 65,536 groups, one past the limit, so x stays at 65,535 and y becomes 2.
  // In the last, 1000 items need 16 groups, which a limit of 4 folds into 4 by 4 with a stride of
  // 256. No items give no groups at all.
  const Case cases[] = {
      {64ull * 65535 + 1, 65535, {65535, 2, 4194240}},
      {0, 65535, {0, 0, 0}},
      {1, 65535, {1, 1, 64}},
      {64, 65535, {1, 1, 64}},
      {65, 65535, {2, 1, 128}},
      {6'100'000, 65535, {65535, 2, 4194240}},  // 95,313 groups
      {1000, 4, {4, 4, 256}},
  };
  for (const Case& c : cases) {
    const Launch l = launch_1d(c.n, c.limit);
    EXPECT_EQ(l.x, c.expected.x) << c.n;
    EXPECT_EQ(l.y, c.expected.y) << c.n;
    EXPECT_EQ(l.row_stride, c.expected.row_stride) << c.n;
    // Every item has an invocation.
    EXPECT_GE(std::uint64_t{l.x} * 64 * l.y, c.n);
  }
  // Partial tiles round up: 17 / 8 gives 3, while 8 / 8 is exactly 1.
  EXPECT_EQ(tiles_8x8(17, 8), std::make_pair(3u, 1u));
}

// Each entry is a label with its run count and its microseconds, so 1300 prints as 1.3 ms. Rows go
// from the longest total to the shortest, and the share is of the summed time: 3000 of 5000 is
// 60%.
TEST(KernelReport, HeaderRowsAndShares) {
  EXPECT_EQ(format_kernel_report({}), "GPU kernels (serialised, 0.0 ms in total):");
  EXPECT_EQ(format_kernel_report({{"quantise", {3, 1300}}}),
            "GPU kernels (serialised, 1.3 ms in total):\n"
            "  quantise                      1.3 ms    3 x   100%");
  const std::string report =
      format_kernel_report({{"a", {1, 1000}}, {"b", {2, 3000}}, {"c", {1, 1000}}});
  EXPECT_EQ(report,
            "GPU kernels (serialised, 5.0 ms in total):\n"
            "  b                             3.0 ms    2 x    60%\n"
            "  a                             1.0 ms    1 x    20%\n"
            "  c                             1.0 ms    1 x    20%");
}

// Two adds under one label merge into a single row: 500 + 700 is 1200 of 1300, or 92%, with a
// count of 2.
TEST(KernelReport, TimingTableAddsByLabel) {
  KernelTiming timing;
  timing.add("combine", 500);
  timing.add("combine", 700);
  timing.add("sub rect", 100);
  EXPECT_EQ(timing.report(),
            "GPU kernels (serialised, 1.3 ms in total):\n"
            "  combine                       1.2 ms    2 x    92%\n"
            "  sub rect                      0.1 ms    1 x     8%");
  timing.clear();
  EXPECT_EQ(timing.report(), "GPU kernels (serialised, 0.0 ms in total):");
}

// Sync mode goes by the variable being set, not by its value, so even "0" turns it on; a lone 0xff
// byte, which is not valid UTF-8, counts as unset. CPU devices are stricter: of the values tried
// here, just "1" admits them.
TEST(Environment, SwitchesOfTheBackEnd) {
  EXPECT_FALSE(sync_mode_requested(nullptr));
  EXPECT_TRUE(sync_mode_requested(""));
  EXPECT_TRUE(sync_mode_requested("0"));
  EXPECT_FALSE(sync_mode_requested("\xff"));
  EXPECT_FALSE(cpu_devices_allowed(nullptr));
  EXPECT_FALSE(cpu_devices_allowed(""));
  EXPECT_FALSE(cpu_devices_allowed("true"));
  EXPECT_TRUE(cpu_devices_allowed("1"));
}

// A search for a GPU goes on only where /dev holds a node a GPU driver opens.
TEST(DeviceChoice, AGpuDeviceNodeIsARenderNodeOrAVendorDevice) {
  namespace fs = std::filesystem;
  const talvane::testing::TempDir dev;
  EXPECT_FALSE(gpu_device_node_present(dev.path())) << "an empty /dev";
  fs::create_directories(dev.path() / "dri");
  talvane::testing::write_text(dev.path() / "dri" / "card0", "");
  EXPECT_FALSE(gpu_device_node_present(dev.path())) << "a display node alone renders nothing";
  talvane::testing::write_text(dev.path() / "dri" / "renderD128", "");
  EXPECT_TRUE(gpu_device_node_present(dev.path()));
  // A fresh directory for each name, so that this one file alone decides the answer.
  for (const char* vendor : {"nvidia0", "nvidiactl", "dxg"}) {
    const talvane::testing::TempDir other;
    talvane::testing::write_text(other / vendor, "");
    EXPECT_TRUE(gpu_device_node_present(other.path())) << vendor;
  }
  // A directory that does not exist answers false, like an empty one.
  EXPECT_FALSE(gpu_device_node_present(dev / "missing"));
}

TEST(DeviceChoice, PrefersRealDevicesAndAdmitsCpuOnesOnlyWhenAllowed) {
  using C = DeviceCandidate;
  const C cpu{VK_PHYSICAL_DEVICE_TYPE_CPU, true};
  const C integrated{VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true};
  const C discrete{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true};
  const C unusable_discrete{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false};
  struct Case {
    std::vector<C> devices;
    bool allow_cpu;
    std::optional<std::size_t> chosen;
  };
  // The result is an index into the list as given. A discrete device wins over an integrated one
  // listed before it, an unusable one is passed over, and of two equals the first is taken.
  const Case cases[] = {
      {{cpu}, false, std::nullopt},
      {{cpu}, true, 0},
      {{cpu, integrated}, false, 1},
      {{integrated, discrete, cpu}, true, 1},
      {{unusable_discrete, integrated}, false, 1},
      {{}, true, std::nullopt},
      {{integrated, integrated}, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_device(c.devices, c.allow_cpu), c.chosen);
}

TEST(TimestampSummary, BusySpanAndLabels) {
  // Begin and end ticks alternate, one pair for each label: 100 to 150, 160 to 260, 300 to 290,
  // 400 to 425. The span runs from 100 to 425, gaps included.
  const std::vector<std::uint64_t> ticks = {100, 150, 160, 260, 300, 290, 400, 425};
  const std::vector<std::string> labels = {"a", "b", "a", "a"};
  std::vector<film_simulation::PassTime> per_pass;
  std::vector<film_simulation::LabelTime> per_label;
  const auto s = summarise_timestamps(ticks, labels, 1000.0f, per_pass, per_label);  // 1 µs a tick
  EXPECT_EQ(s.passes, 4u);
  EXPECT_FLOAT_EQ(s.busy_ms, 0.175f);  // 50 + 100 + 0 (its end precedes its begin) + 25
  EXPECT_FLOAT_EQ(s.span_ms, 0.325f);
  ASSERT_EQ(per_pass.size(), 4u);
  EXPECT_FLOAT_EQ(per_pass[2].ms, 0.0f);
  // Labels are ordered by total time, so "b" with 0.1 ms precedes "a" with 0.05 + 0 + 0.025. The
  // reversed pass adds no time but still counts among the three.
  ASSERT_EQ(per_label.size(), 2u);
  EXPECT_EQ(per_label[0].label, "b");
  EXPECT_FLOAT_EQ(per_label[0].total_ms, 0.1f);
  EXPECT_EQ(per_label[1].count, 3u);
  EXPECT_FLOAT_EQ(per_label[1].total_ms, 0.075f);
}

// Frames of `passes` timed passes, each a channel scale of a one-pixel image.
std::unique_ptr<film_simulation::FrameTimestamps> timed_frame(VulkanContext& gpu, const GpuImage& image, int passes) {
  gpu.begin_frame_timestamps();
  // EXPECT rather than ASSERT, because ASSERT macros need a function that returns void.
  for (int i = 0; i < passes; ++i) EXPECT_TRUE(scale_channels(gpu, image, {1, 1, 1}));
  return gpu.end_frame_timestamps();
}

TEST_F(Gpu, FrameTimestampsUpTo128PassesAndNoneBeyond) {
  if (!gpu().timestamps_supported()) GTEST_SKIP() << "the device has no timestamp queries";
  auto image = upload(1, 1, {0.5f, 0.5f, 0.5f});
  ASSERT_TRUE(image);

  auto frame = timed_frame(gpu(), *image, 128);
  ASSERT_NE(frame, nullptr);
  // The passes must have finished on the device before their timestamps are read.
  ASSERT_TRUE(gpu().wait_idle());
  auto summary = frame->read();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->passes, 128u);
  EXPECT_EQ(frame->per_pass.size(), 128u);
  ASSERT_EQ(frame->per_label.size(), 1u);
  EXPECT_EQ(frame->per_label[0].label, "channel scale");
  EXPECT_EQ(frame->per_label[0].count, 128u);
  EXPECT_GE(summary->span_ms, summary->busy_ms);
  EXPECT_FALSE(frame->read());  // delivered once

  EXPECT_EQ(timed_frame(gpu(), *image, 129), nullptr);  // overflowed
  EXPECT_EQ(timed_frame(gpu(), *image, 0), nullptr);    // nothing timed
  EXPECT_EQ(gpu().end_frame_timestamps(), nullptr);     // no frame begun
}

TEST_F(Gpu, SyncModeTimesEveryPassByLabel) {
  // The expectation follows the environment the tests run in, so one run covers just one of the
  // two branches below.
  const bool asked = sync_mode_requested(std::getenv("TALVANE_GPU_SYNC"));
  EXPECT_EQ(gpu().sync_mode(), asked);
  // Clears earlier passes from the table, which would otherwise add to the exact counts of 3 and 1
  // expected below.
  gpu().reset_statistics();
  auto image = upload(3, 2, std::vector<float>(18, 0.25f));
  ASSERT_TRUE(image);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(scale_channels(gpu(), *image, {2, 2, 2}));
  ASSERT_TRUE(stride_sample(gpu(), *image, 2));
  const auto report = gpu().kernel_report();
  if (!asked) {
    EXPECT_FALSE(report);
    return;
  }
  ASSERT_TRUE(report);
  EXPECT_THAT(*report, ::testing::StartsWith("GPU kernels (serialised, "));
  EXPECT_THAT(*report, ::testing::ContainsRegex("  channel scale +[0-9.]+ ms    3 x "));
  EXPECT_THAT(*report, ::testing::ContainsRegex("  stride sample +[0-9.]+ ms    1 x "));
  // In sync mode a reset leaves an empty table whose report is still the header, unlike the absent
  // report when the mode is off.
  gpu().reset_statistics();
  EXPECT_EQ(gpu().kernel_report(), "GPU kernels (serialised, 0.0 ms in total):");
}

}  // namespace
}  // namespace talvane::gpu::testing
