#include "film_simulation/stages/grain_stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/film/grain_model.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "support/library_profile.hpp"

namespace talvane::film_simulation::stages {
namespace {

std::shared_ptr<const film_data::Profile> library_film(const char* id) { return talvane::testing::library_profile(id); }

// A grey ramp in the density domain: column x reads the film's density curves from
// point 60 (a thin negative) to point 200 (a dense one).
HostFrame grey_ramp(const film_data::Profile& film, std::size_t width, std::size_t height) {
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) f.at(y, x, c) = film.data.density_curves(60 + (140 * x) / width, c);
  return f;
}

std::vector<float> values(const HostFrame& f) { return {f.values().begin(), f.values().end()}; }

struct Rig {
  std::unique_ptr<Stage> stage = make_grain_stage(std::make_shared<StageCache>(4), 4);
  RunContext run;

  explicit Rig(const char* film = "kodak_portra_400") {
    run.film_profile = library_film(film);
    run.um_per_pixel = 6.0f;
    GrainSettings& s = settings();
    s.enable_grain = true;
  }
  GrainSettings& settings() { return *stage->settings_mut().get<GrainSettings>(); }

  // The output for `input` under the upstream key, and the number of grain computations.
  std::pair<std::vector<float>, int> process(const HostFrame& input, std::uint64_t upstream) {
    ::testing::internal::CaptureStdout();
    auto out = stage->process(run, StageImage::host(input.clone()), upstream, std::nullopt);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out) << out.error();
    int computed = 0;
    for (std::size_t at = 0; (at = printed.find("[Stage 7] Applying grain (Poisson-Binomial model)\n", at)) !=
                             std::string::npos;
         ++at)
      ++computed;
    if (!out) return {{}, computed};
    EXPECT_EQ((*out)->kind(), StageImage::Kind::Host);
    return {values((*out)->host_frame()), computed};
  }
};

TEST(GrainStage, DefaultsLeaveTheFrameAlone) {
  auto stage = make_grain_stage(std::make_shared<StageCache>(2), 2);
  EXPECT_EQ(stage->name(), "Stage 7: Grain");
  EXPECT_TRUE(stage->is_identity());
  const GrainSettings s;
  EXPECT_FLOAT_EQ(s.grain_blur, 5.34f);
  EXPECT_EQ(s.grain_statistics, Statistics::Gaussian);
  EXPECT_EQ(s.reach(ReachContext{nullptr, 6.0f, 6000, false}), 0.0f);
  // Processed anyway, an identity copies its input.
  const HostFrame in = HostFrame::from_values(2, 1, std::vector<float>{1, 2, 3, 4, 5, 6});
  auto out = stage->process(RunContext{}, StageImage::host(in.clone()), 3, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(values((*out)->host_frame()), values(in));
}

TEST(GrainStage, NeedsTheFilmProfile) {
  Rig rig;
  rig.run.film_profile = nullptr;
  auto out = rig.stage->process(rig.run, StageImage::host(HostFrame::zeros(4, 4)), 0, std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Stage 7: Grain: the run carries no film profile");
}

// The mix blends the cached full-strength grain: changing only the mix, or dropping only
// the output cache, computes no new grain.
TEST(GrainStage, MixBlendsTheCachedGrain) {
  Rig rig;
  const HostFrame in = grey_ramp(*rig.run.film_profile, 64, 32);
  const auto [full, computed] = rig.process(in, 7);
  EXPECT_EQ(computed, 1);
  EXPECT_NE(full, values(in));

  rig.settings().grain_mix = 0.5f;
  const auto [half, again] = rig.process(in, 7);
  EXPECT_EQ(again, 0);
  ASSERT_EQ(half.size(), full.size());
  for (std::size_t i = 0; i < half.size(); ++i) ASSERT_EQ(half[i], in.values()[i] * 0.5f + full[i] * 0.5f) << i;

  rig.stage->clear_output_cache();
  rig.settings().grain_mix = 0.25f;
  EXPECT_EQ(rig.process(in, 7).second, 0);
  rig.stage->clear_caches();
  rig.settings().grain_mix = 0.3f;
  EXPECT_EQ(rig.process(in, 7).second, 1);
  // Another grain setting is other grain.
  rig.settings().grain_luma = 0.5f;
  EXPECT_EQ(rig.process(in, 7).second, 1);
}

// Two inputs that differ in a single value get their own grain: the grain cache is keyed
// by the upstream key, which names the whole input, not by a sample of its values.
TEST(GrainStage, AnEditAnywhereInThePictureGivesNewGrain) {
  Rig rig;
  const HostFrame before = grey_ramp(*rig.run.film_profile, 64, 48);
  HostFrame after = before.clone();
  after.at(20, 33, 1) += 0.5f;  // one value, away from any regular sample of the frame
  const auto first = rig.process(before, 100).first;
  const auto [edited, computed] = rig.process(after, 101);
  EXPECT_EQ(computed, 1);
  EXPECT_NE(edited, first);
  Rig fresh;
  EXPECT_EQ(edited, fresh.process(after, 555).first);
}

TEST(GrainStage, PoissonStatisticsRunOnTheHostWithADevice) {
  for (Statistics statistics : {Statistics::Exact, Statistics::Fast}) {
    Rig rig;
    rig.run.gpu = testing::EmulatedGpu::make();
    rig.settings().grain_statistics = statistics;
    const HostFrame in = grey_ramp(*rig.run.film_profile, 16, 8);
    const auto out = rig.process(in, 1).first;  // a host image, checked by the rig
    Rig host;
    host.settings().grain_statistics = statistics;
    EXPECT_EQ(out, host.process(in, 2).first);
  }
}

// A region of the picture, grained with the margin the stage asks for, carries the whole
// frame's grain on the region's pixels: the random numbers are drawn at the picture's
// columns and rows. The grain alone is sharpened locally; the whole field's acutance
// keeps the frame's total, which a region holds to a close but not equal scale.
TEST(GrainStage, ARegionCarriesTheWholeFramesGrain) {
  struct Case {
    const char* what;
    Statistics statistics;
    Texture texture;
    float acutance;
    float tolerance;
  };
  const Case cases[] = {
      {"exact", Statistics::Exact, Texture::WholeField, 0.0f, 1e-5f},
      {"fast, grain alone with acutance", Statistics::Fast, Texture::GrainOnly, 1.5f, 1e-5f},
      {"gaussian", Statistics::Gaussian, Texture::WholeField, 0.0f, 1e-5f},
      {"gaussian, grain alone with acutance", Statistics::Gaussian, Texture::GrainOnly, 1.5f, 1e-5f},
      {"gaussian, whole field with acutance", Statistics::Gaussian, Texture::WholeField, 1.5f, 2e-3f},
  };
  const std::uint32_t w = 96, h = 64, x0 = 37, y0 = 21, rw = 30, rh = 24;
  for (const Case& c : cases) {
    Rig rig;
    GrainSettings& s = rig.settings();
    s.grain_statistics = c.statistics;
    s.grain_texture = c.texture;
    s.grain_acutance = c.acutance;
    const film_data::Profile& film = *rig.run.film_profile;
    const auto margin = static_cast<std::uint32_t>(
        std::ceil(s.reach(ReachContext{rig.run.film_profile, rig.run.um_per_pixel, w, false})));
    ASSERT_GT(margin, 0u) << c.what;
    ASSERT_LE(x0 + rw + margin, w) << c.what;
    ASSERT_LE(y0 + rh + margin, h) << c.what;

    const HostFrame whole = grey_ramp(film, w, h);
    rig.run.placement = {w, h, 0, 0};
    const auto all = rig.process(whole, 1).first;
    const std::uint32_t px = x0 - margin, py = y0 - margin, pw = rw + 2 * margin, ph = rh + 2 * margin;
    HostFrame part = HostFrame::uninitialised(pw, ph);
    for (std::uint32_t y = 0; y < ph; ++y)
      for (std::uint32_t x = 0; x < pw; ++x)
        for (std::size_t k = 0; k < 3; ++k) part.at(y, x, k) = whole.at(py + y, px + x, k);
    rig.run.placement = {w, h, px, py};
    const auto region = rig.process(part, 2).first;
    ASSERT_EQ(region.size(), std::size_t{3} * pw * ph) << c.what;

    float worst = 0.0f;
    for (std::uint32_t y = margin; y < margin + rh; ++y)
      for (std::uint32_t x = margin; x < margin + rw; ++x)
        for (std::size_t k = 0; k < 3; ++k)
          worst = std::max(worst, std::abs(region[3 * (y * pw + x) + k] - all[3 * ((py + y) * w + px + x) + k]));
    EXPECT_LE(worst, c.tolerance) << c.what;
  }
}

TEST(GrainKey, EveryGrainSettingButTheMixAndTheSwitch) {
  const auto film = library_film("kodak_portra_400");
  const GrainSettings base;
  const std::uint64_t key = grain_key(1, *film, base, 6.0f);
  struct Case {
    const char* what;
    std::function<void(GrainSettings&)> edit;
    bool changes;
  };
  const Case cases[] = {
      {"amount", [](GrainSettings& s) { s.grain_amount = 1.5f; }, true},
      {"blur", [](GrainSettings& s) { s.grain_blur = 3.0f; }, true},
      {"acutance size", [](GrainSettings& s) { s.grain_acutance_size = 3.0f; }, true},
      {"acutance", [](GrainSettings& s) { s.grain_acutance = 1.0f; }, true},
      {"particle size", [](GrainSettings& s) { s.grain_particle_size = 10.0f; }, true},
      {"statistics", [](GrainSettings& s) { s.grain_statistics = Statistics::Exact; }, true},
      {"texture", [](GrainSettings& s) { s.grain_texture = Texture::GrainOnly; }, true},
      {"luma", [](GrainSettings& s) { s.grain_luma = 0.2f; }, true},
      {"mix", [](GrainSettings& s) { s.grain_mix = 0.2f; }, false},
      {"switch", [](GrainSettings& s) { s.enable_grain = true; }, false},
  };
  for (const Case& c : cases) {
    GrainSettings s = base;
    c.edit(s);
    EXPECT_EQ(grain_key(1, *film, s, 6.0f) != key, c.changes) << c.what;
  }
  EXPECT_NE(grain_key(2, *film, base, 6.0f), key);
  EXPECT_NE(grain_key(1, *film, base, 3.0f), key);
  EXPECT_NE(grain_key(1, *library_film("kodak_portra_800"), base, 6.0f), key);
}

TEST(GrainSettings, ReachAddsTheSpreads) {
  const auto film = library_film("kodak_portra_400");
  const ReachContext frame{film, 2.0f, 4000, false};
  GrainSettings s;
  s.enable_grain = true;
  GrainParams p = grain_params(s, stock_grain_params(*film), 2.0f);
  const float radius = *particle_radius(*fit_particle_model(film->data.density_curves_layers, p), p, 3);
  EXPECT_NEAR(s.reach(frame), 3.0f * (4.2f / 2.0f) + 3.0f * (5.34f / 2.0f) + 3.0f * radius, 1e-4f);
  s.grain_acutance = 0.0f;
  EXPECT_NEAR(s.reach(frame), 3.0f * (5.34f / 2.0f) + 3.0f * radius, 1e-4f);
  s.grain_particle_size = 0.0f;
  EXPECT_NEAR(s.reach(frame), 3.0f * (5.34f / 2.0f), 1e-5f);
  s.grain_mix = 0.0f;
  EXPECT_EQ(s.reach(frame), 0.0f);
}

// The stage's default grain on a grey ramp is visible and follows the stock's
// granularity: the faster stock is grainier.
TEST(GrainStage, GrainFollowsTheStock) {
  const auto rms_of = [](const char* id) {
    Rig rig(id);
    const HostFrame in = grey_ramp(*rig.run.film_profile, 256, 128);
    const auto out = rig.process(in, 9).first;
    double sum2 = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) sum2 += std::pow(out[i] - in.values()[i], 2.0);
    return std::sqrt(sum2 / static_cast<double>(out.size()));
  };
  const double slow = rms_of("kodak_portra_160"), fast = rms_of("kodak_portra_800_push2");
  EXPECT_GT(slow, 0.002);
  EXPECT_GT(fast, 1.8 * slow);
}

}  // namespace
}  // namespace talvane::film_simulation::stages
