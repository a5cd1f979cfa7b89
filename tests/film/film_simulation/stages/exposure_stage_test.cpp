/*
 * Checks how per-channel exposure factors are derived and then applied to an image, by the host
 * and by an emulated device. Input and film offset stops come from the stage's settings, while
 * auto exposure and channel gains come from the RunContext handed to process. The cache key is
 * built from an upstream key that the caller passes in, so tests that run a stage repeatedly give
 * each run a new one; otherwise an earlier output could answer for a later run.
 */
#include "film_simulation/stages/exposure_stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"

namespace talvane::film_simulation::stages {
namespace {

using ::testing::ElementsAre;
using testing::EmulatedGpu;

// The three stop values add up to one power of two that multiplies the channel gains. In the last
// case 1 + 0.5 + 0.5 = 2 stops, a factor of 4, so {2, 1, 0.5} becomes {8, 4, 2}. The sums are
// whole stops, which lets the gains be compared exactly.
TEST(ExposureGains, ThreeStepFormula) {
  struct Case {
    const char* what;
    float input_ev, film_offset_ev, auto_ev;
    std::array<float, 3> channel_gains;
    std::array<float, 3> gains;
  };
  const Case cases[] = {
      {"defaults", 0, 0, 0, {1, 1, 1}, {1, 1, 1}},
      {"one stop up", 1, 0, 0, {1, 1, 1}, {2, 2, 2}},
      {"one stop down", -1, 0, 0, {1, 1, 1}, {0.5f, 0.5f, 0.5f}},
      {"offset against auto", 0, 1, -1, {1, 1, 1}, {1, 1, 1}},
      {"white balance", 0, 0, 0, {2, 1, 0.5f}, {2, 1, 0.5f}},
      {"all together", 1, 0.5f, 0.5f, {2, 1, 0.5f}, {8, 4, 2}},
  };
  for (const auto& c : cases) {
    ExposureSettings s;
    s.input_ev = c.input_ev;
    s.film_offset_ev = c.film_offset_ev;
    EXPECT_EQ(exposure_gains(s, c.channel_gains, c.auto_ev), c.gains) << c.what;
  }
}

// Reads host and device images alike through to_host, and copies the values so that they outlive
// the image.
std::vector<float> values_of(const ImagePtr& image) {
  auto host = to_host(image);
  EXPECT_TRUE(host) << host.error();
  return {(*host)->values().begin(), (*host)->values().end()};
}

TEST(ExposureStage, ScalesOnTheHostWithoutClamping) {
  // Even with a size of 0 the cache keeps the latest output, which the is_cached checks below rely
  // on.
  auto stage = make_exposure_stage(std::make_shared<StageCache>(0));
  EXPECT_EQ(stage->name(), "Stage 1: Exposure Adjustment");
  EXPECT_FALSE(stage->is_identity());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const ImagePtr input =
      StageImage::host(HostFrame::from_values(2, 1, std::vector<float>{0.5f, -0.25f, nan, inf, 0.0f, 1.0f}));

  RunContext run;
  auto same = stage->process(run, input, 7, std::nullopt);
  ASSERT_TRUE(same);
  const auto unchanged = values_of(*same);
  EXPECT_EQ(unchanged[0], 0.5f);
  EXPECT_TRUE(std::isnan(unchanged[2]));
  EXPECT_TRUE(stage->is_cached(stage->cache_key(7)));  // stored even when nothing changed

  run.channel_gains = {2.0f, 1.0f, 0.5f};
  run.auto_exposure_ev = 1.0f;
  // The new gains sit in the run, not in the settings, so the upstream key has to change with
  // them.
  auto scaled = stage->process(run, input, 8, std::nullopt);
  ASSERT_TRUE(scaled);
  // One stop of auto exposure doubles the channel gains to {4, 2, 1}: 0.5 becomes 2 and -0.25
  // becomes -0.5, while NaN and infinity pass through.
  const auto v = values_of(*scaled);
  EXPECT_EQ(v[0], 2.0f);
  EXPECT_EQ(v[1], -0.5f);
  EXPECT_TRUE(std::isnan(v[2]));
  EXPECT_EQ(v[3], inf);
  EXPECT_EQ(v[4], 0.0f);
  EXPECT_EQ(v[5], 1.0f);
  // Its cache holds one entry: the newer output replaced the first.
  EXPECT_FALSE(stage->is_cached(stage->cache_key(7)));
  EXPECT_TRUE(stage->is_cached(stage->cache_key(8)));
  // One entry of 2 pixels x 3 channels x 4 bytes.
  EXPECT_EQ(stage->output_cache_bytes(), 24u);
}

// The common host contract as the stages share it: an input handed over by its only
// holder is scaled in its own storage, a shared one is left alone, and the frame of an
// output that leaves the cache goes to the run's pool for the next output.
TEST(ExposureStage, FramesAreComputedInPlaceOrReusedFromThePool) {
  auto stage = make_exposure_stage(std::make_shared<StageCache>(0));
  RunContext run;
  run.channel_gains = {2.0f, 2.0f, 2.0f};
  run.buffer_pool = std::make_shared<BufferPool>();
  // fit takes the height first, uninitialised the width first; both mean a frame 4 wide and 3
  // high.
  run.buffer_pool->fit(3, 4, true);
  const auto frame = [] {
    HostFrame f = HostFrame::uninitialised(4, 3);
    for (float& v : f.values()) v = 0.25f;
    return f;
  };

  ImagePtr shared = StageImage::host(frame());
  auto first = stage->process(run, shared, 1, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(shared->host_frame().at(0, 0, 0), 0.25f) << "a shared input is left as it was";
  const float* first_storage = (*first)->host_frame().values().data();
  // The storage address is noted before this and later only compared, never read through. A
  // reference still held here would keep the frame from going back to the pool.
  first->reset();  // only the cache holds the first output now

  auto second = stage->process(run, shared, 2, std::nullopt);  // its put evicts the first
  ASSERT_TRUE(second);
  EXPECT_EQ(run.buffer_pool->pooled_frames(), 1u);
  // The second output was computed before its put evicted the first, so the third is the earliest
  // that can take the pooled frame.
  auto third = stage->process(run, shared, 3, std::nullopt);
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)->host_frame().values().data(), first_storage) << "the evicted output's frame is reused";
  EXPECT_EQ((*third)->host_frame().at(2, 3, 2), 0.5f);

  run.keep_outputs = false;
  ImagePtr owned = StageImage::host(frame());
  const float* storage = owned->host_frame().values().data();
  // Without the move, the test's own pointer would make this a shared input, which must not be
  // written to.
  auto in_place = stage->process(run, std::move(owned), 4, std::nullopt);
  ASSERT_TRUE(in_place);
  EXPECT_EQ((*in_place)->host_frame().values().data(), storage) << "an input handed over is scaled in place";
  EXPECT_EQ((*in_place)->host_frame().at(1, 1, 1), 0.5f);
  EXPECT_FALSE(stage->is_cached(stage->cache_key(4))) << "outputs not kept are not stored";
}

TEST(ExposureStage, DeviceStepAndHostAgree) {
  auto stage = make_exposure_stage(std::make_shared<StageCache>(0));
  auto& s = *stage->settings_mut().get<ExposureSettings>();
  s.input_ev = 0.5f;
  s.film_offset_ev = -0.25f;
  RunContext run;
  run.channel_gains = {1.5f, 1.0f, 0.75f};
  run.auto_exposure_ev = 0.125f;
  const auto gains = exposure_gains(s, run.channel_gains, run.auto_exposure_ev);

  auto step = stage->pointwise(run, nullptr);
  ASSERT_TRUE(step);
  ASSERT_TRUE(std::holds_alternative<ScaleStep>(step->op));
  EXPECT_EQ(std::get<ScaleStep>(step->op).gains, gains);

  const std::vector<float> in{0.1f, 0.2f, 0.3f, 4.0f, 5.0f, 6.0f};
  auto host = stage->process(run, StageImage::host(HostFrame::from_values(2, 1, in)), 1, std::nullopt);
  auto gpu = EmulatedGpu::make();
  run.gpu = gpu;
  // A new upstream key, since the host output cached under 1 would otherwise be returned without a
  // device pass.
  auto device = stage->process(run, StageImage::host(HostFrame::from_values(2, 1, in)), 2, std::nullopt);
  ASSERT_TRUE(host && device);
  EXPECT_EQ((*device)->kind(), StageImage::Kind::Device);
  EXPECT_EQ(gpu->scale_passes, 1);
  EXPECT_EQ(values_of(*device), values_of(*host));
  // Exact equality holds only if each value is multiplied once by its channel's combined gain;
  // applying the factors one after another could round differently.
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(values_of(*host)[i], in[i] * gains[i % 3]);
}

}  // namespace
}  // namespace talvane::film_simulation::stages
