/*
 * Checks how HDR settings become fusion parameters, and when the stage computes, passes its input
 * through or answers from its cache. Synthetic frames go through a fresh stage, and results are
 * compared by value and by image pointer, since the pointer tells a cached answer from a newly
 * computed one. The fit travels through the run context: a whole render leaves it in the sink, and
 * a later render of a rectangle receives it as its grid.
 */
#include "film_simulation/stages/hdr_stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/grading/exposure_fusion.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"

namespace talvane::film_simulation::stages {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(HdrFusionParams, FromTheSettings) {
  struct Case {
    const char* what;
    HdrSettings s;
    // Filled by position in the table below, so reordering the members of FusionParams changes
    // what the rows expect.
    FusionParams p;
  };
  // Edits a copy of the default settings, so a row departs from the first one only in the members
  // its edit touches.
  const auto with = [](auto edit) {
    HdrSettings s;
    edit(s);
    return s;
  };
  const Case cases[] = {
      {"defaults", {}, {6, 1.5f, 1.5f, 0.11875f, 0.35f}},
      {"levels 0 is 1", with([](HdrSettings& s) { s.levels = 0; }), {1, 1.5f, 1.5f, 0.11875f, 0.35f}},
      {"width 0 is 0.001", with([](HdrSettings& s) { s.width_ev = 0.0f; }), {6, 1.5f, 1.5f, 0.001f, 0.35f}},
      {"NaN width is 0.001", with([](HdrSettings& s) { s.width_ev = NaN; }), {6, 1.5f, 1.5f, 0.001f, 0.35f}},
      {"local contrast 2 is 1", with([](HdrSettings& s) { s.local_contrast = 2.0f; }), {6, 1.5f, 1.5f, 0.11875f, 1}},
      {"local contrast -1 is 0", with([](HdrSettings& s) { s.local_contrast = -1.0f; }), {6, 1.5f, 1.5f, 0.11875f, 0}},
      {"negative and NaN exposures are 0", with([](HdrSettings& s) { s.shadow_lift = -1.0f, s.highlight_recovery = NaN; }),
       {6, 0.0f, 0.0f, 0.11875f, 0.35f}},
  };
  for (const auto& c : cases) {
    const FusionParams p = fusion_params(c.s);
    EXPECT_EQ(p.levels, c.p.levels) << c.what;
    // EXPECT_FLOAT_EQ fails when either side is NaN, so a NaN that gets past the limits cannot go
    // unnoticed here.
    EXPECT_FLOAT_EQ(p.shadow_lift, c.p.shadow_lift) << c.what;
    EXPECT_FLOAT_EQ(p.highlight_recovery, c.p.highlight_recovery) << c.what;
    EXPECT_FLOAT_EQ(p.width, c.p.width) << c.what;
    EXPECT_FLOAT_EQ(p.local_contrast, c.p.local_contrast) << c.what;
  }
}

// The first channel swings up to 5 stops either way around 0.184, so it stays within 0.184 / 32 =
// 0.00575 and 0.184 * 32 = 5.888. The other two are fixed fractions of it, which varies the
// brightness across the frame but keeps the channel ratio.
HostFrame textured_frame(std::size_t width, std::size_t height) {
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const float v = 0.184f * std::exp2(5.0f * std::sin(0.21f * x) * std::cos(0.17f * y));
      f.at(y, x, 0) = v;
      f.at(y, x, 1) = 0.8f * v;
      f.at(y, x, 2) = 0.5f * v;
    }
  return f;
}

// Each instance has a new cache, so no result of one test can answer another. The reference from
// settings() is to the stage's own record, so edits take effect without handing the settings back.
struct Staged {
  std::unique_ptr<Stage> stage = make_hdr_stage(std::make_shared<StageCache>(4));
  HdrSettings& settings() { return *stage->settings_mut().get<HdrSettings>(); }
};

std::vector<float> values_of(const ImagePtr& image) {
  auto host = to_host(image);
  EXPECT_TRUE(host) << host.error();
  return {(*host)->values().begin(), (*host)->values().end()};
}

TEST(HdrStage, OffOrNoMixIsIdentityAndACopy) {
  const ImagePtr input = StageImage::host(textured_frame(6, 4));
  for (float mix : {1.0f, 0.0f, -1.0f}) {
    Staged st;
    // Mix 1 is paired with the switch off, 0 and -1 with it on, so each reason for doing nothing
    // is tried by itself.
    st.settings().enabled = mix != 1.0f;
    st.settings().mix = mix;
    EXPECT_TRUE(st.stage->is_identity()) << mix;
    EXPECT_FALSE(st.stage->pointwise(RunContext{}, nullptr));
    auto out = st.stage->process(RunContext{}, input, 3, std::nullopt);
    ASSERT_TRUE(out) << out.error();
    EXPECT_NE(out->get(), input.get());
    EXPECT_EQ(values_of(*out), values_of(input));
  }
  Staged nan_mix;
  nan_mix.settings().enabled = true;
  nan_mix.settings().mix = NaN;
  // A NaN mix fails every ordered comparison with zero, and the stage must not take it for "no
  // mix". Only the identity answer is checked; nothing is rendered.
  EXPECT_FALSE(nan_mix.stage->is_identity());
}

TEST(HdrStage, PublishesItsFitAndRegionRendersReuseIt) {
  Staged st;
  st.settings().enabled = true;
  st.settings().mix = 0.8f;
  st.settings().saturation = 1.2f;
  const ImagePtr whole = StageImage::host(textured_frame(48, 32));

  RunContext run;
  run.placement = {48, 32, 0, 0};
  run.hdr_grid_sink = std::make_shared<FusionModelSink>();
  auto first = st.stage->process(run, whole, 5, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  // Keeps hold of the first fit, because the second run puts a new one in the slot and their
  // generations are compared.
  const auto published = run.hdr_grid_sink->slot;
  ASSERT_TRUE(published && published->model);
  EXPECT_GT(published->generation, 0u);  // 0 is the input key of a run without a model
  EXPECT_EQ(published->model->a.columns, 512u);  // a 2048 x 1365 reference, a quarter per axis
  // 1365 / 4 is 341.25, rounded up to 342 rows.
  EXPECT_EQ(published->model->a.rows, 342u);

  // With a sink the stage fits again although its output is cached, and stores it again.
  ASSERT_TRUE(st.stage->is_cached(st.stage->cache_key(5)));
  auto second = st.stage->process(run, whole, 5, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_NE(second->get(), first->get());
  EXPECT_EQ(run.hdr_grid_sink->slot->generation, published->generation + 1);
  EXPECT_EQ(values_of(*second), values_of(*first));
  // Without one the cache answers.
  RunContext plain;
  auto cached = st.stage->process(plain, whole, 5, std::nullopt);
  ASSERT_TRUE(cached);
  // The pointer is that of the second result, not the first: the repeated fit replaced the entry
  // stored for upstream key 5.
  EXPECT_EQ(cached->get(), second->get());

  // A rectangle of the picture rendered with the published model gives the whole render's
  // pixels there, and publishes nothing.
  HostFrame part = HostFrame::uninitialised(20, 12);
  const HostFrame& all = **to_host(whole);
  // The rectangle covers columns 25 to 44 and rows 7 to 18, inside the 48 x 32 picture; its
  // offsets must agree with the placement below.
  for (std::size_t y = 0; y < 12; ++y)
    for (std::size_t x = 0; x < 20; ++x)
      for (std::size_t c = 0; c < 3; ++c) part.at(y, x, c) = all.at(y + 7, x + 25, c);
  RunContext region;
  region.placement = {48, 32, 25, 7};
  region.hdr_grid = run.hdr_grid_sink->slot;
  // The sink is supplied on purpose: its empty slot then shows that a run given a model does not
  // publish, rather than that it had nowhere to publish.
  region.hdr_grid_sink = std::make_shared<FusionModelSink>();
  auto out = st.stage->process(region, StageImage::host(std::move(part)), 6, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_FALSE(region.hdr_grid_sink->slot);
  const HostFrame& whole_out = **to_host(*first);
  const HostFrame& region_out = **to_host(*out);
  // Equality is exact, with no tolerance, so the region has to apply the model at its position in
  // the whole picture and not at its own origin.
  for (std::size_t y = 0; y < 12; ++y)
    for (std::size_t x = 0; x < 20; ++x)
      for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(region_out.at(y, x, c), whole_out.at(y + 7, x + 25, c));
}

TEST(HdrStage, DeviceRunsUseTheCacheUnlessTheyPublish) {
  Staged st;
  st.settings().enabled = true;
  HostFrame grey = HostFrame::uninitialised(16, 8);
  for (float& v : grey.values()) v = 0.184f;
  const ImagePtr input = StageImage::host(std::move(grey));
  RunContext run;
  run.gpu = testing::EmulatedGpu::make();
  auto first = st.stage->process(run, input, 2, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->kind(), StageImage::Kind::Host);
  for (float v : values_of(*first)) ASSERT_NEAR(v, 0.184f, 0.184f * 1e-3f);  // flat mid-grey: no gain
  auto hit = st.stage->process(run, input, 2, std::nullopt);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->get(), first->get());
  // The same input and key were just answered from the cache; adding a sink is the only change,
  // and it alone must force a new fit.
  run.hdr_grid_sink = std::make_shared<FusionModelSink>();
  auto fitted = st.stage->process(run, input, 2, std::nullopt);
  ASSERT_TRUE(fitted);
  EXPECT_NE(fitted->get(), first->get());
  EXPECT_TRUE(run.hdr_grid_sink->slot);
}

}  // namespace
}  // namespace talvane::film_simulation::stages
