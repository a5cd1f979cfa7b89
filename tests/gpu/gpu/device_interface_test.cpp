// The run driver on the Vulkan device: stages that have a device body run on it, the
// others on the host, and every finish gives what the host path gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/pipeline/run_driver.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "gpu/gpu_fixture.hpp"
#include "gpu/texture.hpp"
#include "util/half.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;
using ::testing::ElementsAreArray;

constexpr float kFirstEv = 1.0f, kSecondEv = -0.5f;

// Two exposure stages, each a device pass of its own (one chain pass takes one scale).
fs::Pipeline exposure_pair() {
  std::vector<std::unique_ptr<fs::Stage>> stages;
  for (float ev : {kFirstEv, kSecondEv}) {
    stages.push_back(fs::stages::make_exposure_stage(std::make_shared<fs::StageCache>(2)));
    stages.back()->settings_mut().get<fs::stages::ExposureSettings>()->input_ev = ev;
  }
  return fs::Pipeline(std::move(stages));
}

fs::RunContext run_on(std::shared_ptr<VulkanContext> gpu, Precision precision) {
  fs::RunContext run;
  run.placement = {8, 5, 0, 0};
  run.gpu = std::move(gpu);
  run.precision = precision;
  return run;
}

std::vector<float> frame_values(const HostFrame& f) { return {f.values().begin(), f.values().end()}; }

class GpuRun : public Gpu {
 protected:
  void SetUp() override {
    Gpu::SetUp();
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> u(0.0f, 0.6f);
    values_.resize(8 * 5 * 3);
    for (float& v : values_) v = u(rng);
  }
  fs::ImagePtr input() const { return fs::StageImage::host(HostFrame::from_values(8, 5, values_)); }

  // What the two stages give on the host, with every device result rounded to half
  // precision when the run keeps its images at half.
  std::vector<float> expected(Precision p) const {
    const auto round = [p](float v) { return p == Precision::Half ? round_through_half(v) : v; };
    std::vector<float> out;
    for (float v : values_) out.push_back(round(round(round(v) * std::exp2(kFirstEv)) * std::exp2(kSecondEv)));
    return out;
  }
  std::vector<float> values_;
};

TEST_F(GpuRun, FinishesGiveTheHostResult) {
  for (Precision p : {Precision::Full, Precision::Half}) {
    if (p == Precision::Half && !gpu().has_f16()) continue;
    fs::Pipeline pipeline = exposure_pair();
    const fs::RunContext run = run_on(shared_context(), p);
    auto floats = fs::finish_float(pipeline, run, input());
    ASSERT_TRUE(floats) << floats.error();
    EXPECT_THAT(frame_values(*floats), ElementsAreArray(expected(p)));

    auto bytes = fs::finish_bytes(pipeline, run, input());
    ASSERT_TRUE(bytes) << bytes.error();
    auto host_bytes = fs::frame_to_rgba8(fs::StageImage::host(HostFrame::from_values(8, 5, expected(p))));
    ASSERT_TRUE(host_bytes);
    EXPECT_THAT(bytes->rgba, ElementsAreArray(*host_bytes));

    auto texture = fs::finish_texture(pipeline, run, input());
    ASSERT_TRUE(texture) << texture.error();
    ASSERT_TRUE(std::holds_alternative<fs::TexturePtr>(*texture));
    const auto& device_texture = dynamic_cast<const DeviceTexture&>(*std::get<fs::TexturePtr>(*texture));
    auto level0 = read_texture_level(gpu(), device_texture, 0);
    ASSERT_TRUE(level0);
    for (std::size_t i = 0; i < 8 * 5 * 3; ++i)
      EXPECT_EQ((*level0)[i / 3 * 4 + i % 3], std::lround(std::clamp(expected(p)[i], 0.0f, 1.0f) * 255.0f)) << i;
  }
}

TEST_F(GpuRun, FrameTimestampsReachTheRunsSlot) {
  if (!gpu().timestamps_supported()) GTEST_SKIP() << "the device has no timestamp queries";
  fs::Pipeline pipeline = exposure_pair();
  fs::RunContext run = run_on(shared_context(), Precision::Full);
  run.frame_timestamps = std::make_shared<fs::FrameTimestampSlot>();
  ASSERT_TRUE(fs::finish_float(pipeline, run, input()));
  ASSERT_NE(run.frame_timestamps->value, nullptr);
  ASSERT_TRUE(gpu().wait_idle());
  auto summary = run.frame_timestamps->value->read();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->passes, 2u);
  ASSERT_EQ(run.frame_timestamps->value->per_label.size(), 1u);
  EXPECT_EQ(run.frame_timestamps->value->per_label[0].label, "channel scale");
}

TEST_F(Gpu, CpuDevicesNeedTheirSwitch) {
  if (gpu().device_type() != VK_PHYSICAL_DEVICE_TYPE_CPU) GTEST_SKIP() << "the device is not a CPU device";
  const std::string allow = std::getenv("TALVANE_GPU_ALLOW_CPU");
  ::unsetenv("TALVANE_GPU_ALLOW_CPU");
  // This machine's only device is on the CPU: without the switch there is no context.
  EXPECT_EQ(VulkanContext::headless(), nullptr);
  ::setenv("TALVANE_GPU_ALLOW_CPU", allow.c_str(), 1);
}

}  // namespace
}  // namespace talvane::gpu::testing
