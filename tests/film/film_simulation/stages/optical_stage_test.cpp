#include "film_simulation/stages/optical_stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/film/diffusion_filter.hpp"
#include "film_simulation/film/halation.hpp"
#include "film_simulation/film/optical.hpp"
#include "film_simulation/film_fixture.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"

namespace talvane::film_simulation::stages {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

std::vector<float> values(const HostFrame& f) { return {f.values().begin(), f.values().end()}; }

std::shared_ptr<const film_data::Profile> film(film_data::Antihalation layer = film_data::Antihalation::No,
                                               film_data::ProfileUse use = film_data::ProfileUse::Still) {
  film_data::Profile p = testing::test_film();
  p.info.antihalation = layer;
  p.info.use = use;
  return std::make_shared<const film_data::Profile>(std::move(p));
}

// Exposures with highlights above the boost's protected level and structure everywhere.
HostFrame scene(std::size_t width, std::size_t height) {
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        f.at(y, x, c) = 0.184f * std::exp2(6.0f * std::sin(0.3f * static_cast<float>(x + 2 * c)) *
                                           std::cos(0.2f * static_cast<float>(y)));
  return f;
}

OpticalSettings everything_on() {
  OpticalSettings s;
  s.halation.boost_ev = 1.0f;
  s.diffusion.enabled = true;
  s.enable_lens_blur = true;
  s.enable_halation = true;
  return s;
}

TEST(OpticalStage, DefaultsAreAnIdentity) {
  auto stage = make_optical_stage(std::make_shared<StageCache>(2));
  EXPECT_EQ(stage->name(), "Stage 3: Optical Effects");
  EXPECT_TRUE(stage->is_identity());
  struct Case {
    const char* what;
    void (*change)(OpticalSettings&);
    bool identity;
  };
  const Case cases[] = {
      {"boost", [](OpticalSettings& s) { s.halation.boost_ev = 1.0f; }, false},
      {"negative boost", [](OpticalSettings& s) { s.halation.boost_ev = -1.0f; }, false},
      {"NaN boost", [](OpticalSettings& s) { s.halation.boost_ev = kNaN; }, false},
      {"diffusion", [](OpticalSettings& s) { s.diffusion.enabled = true; }, false},
      {"diffusion without strength", [](OpticalSettings& s) { s.diffusion.enabled = true, s.diffusion.strength = 0; }, true},
      {"lens blur", [](OpticalSettings& s) { s.enable_lens_blur = true; }, false},
      {"lens blur of 0 um", [](OpticalSettings& s) { s.enable_lens_blur = true, s.lens_blur_um = 0; }, true},
      {"halation", [](OpticalSettings& s) { s.enable_halation = true; }, false},
      {"fast mode off", [](OpticalSettings& s) { s.enable_fast_optical = false; }, true},
  };
  for (const Case& c : cases) {
    OpticalSettings s;
    c.change(s);
    EXPECT_EQ(s.is_identity(), c.identity) << c.what;
  }
}

TEST(OpticalStage, TheBoostAloneIsAChainStep) {
  auto stage = make_optical_stage(std::make_shared<StageCache>(2));
  OpticalSettings& s = *stage->settings_mut().get<OpticalSettings>();
  const RunContext run;
  EXPECT_FALSE(stage->pointwise(run, nullptr)) << "no boost";
  s.halation.boost_ev = 1.0f;
  const auto step = stage->pointwise(run, nullptr);
  ASSERT_TRUE(step);
  const auto* boost = std::get_if<BoostStep>(&step->op);
  ASSERT_NE(boost, nullptr);
  EXPECT_FLOAT_EQ(boost->curve.protected_level, 2.944f);
  s.enable_lens_blur = true;
  EXPECT_FALSE(stage->pointwise(run, nullptr)) << "with a spatial effect the stage runs whole";
  s.enable_lens_blur = false;
  s.halation.protect_ev = 9.0f;
  EXPECT_FALSE(stage->pointwise(run, nullptr)) << "a boost that is not effective";
}

TEST(OpticalStage, EffectsRunInOrderOnTheHost) {
  const OpticalSettings s = everything_on();
  const auto stock = film();
  const HostFrame in = scene(48, 36);
  const float pitch = 6.0f;

  // By hand: boost, diffusion filter, lens blur, scatter and halation.
  BufferPool pool;
  pool.fit(in.height(), in.width(), true);
  HostFrame expected = in.clone();
  apply_highlight_boost(expected, 1.0f, 0.3f, 4.0f, 8.0f);
  {
    ScratchPlanes scratch(pool, true);
    expected = apply_psf(*diffusion_psf(s.diffusion, false, pitch), expected, scratch);
  }
  expected = apply_lens_blur(expected, pool, s.lens_blur_um, pitch);
  {
    ScratchPlanes scratch(pool, true);
    expected = apply_halation(expected, s.halation, stock_halation_baseline(*stock), false, scratch, pitch);
  }

  auto stage = make_optical_stage(std::make_shared<StageCache>(2));
  stage->set_settings(*[&] {
    auto box = stage->default_settings();
    *box->as_any_mut().get<OpticalSettings>() = s;
    return box;
  }());
  RunContext run;
  run.film_profile = stock;
  run.um_per_pixel = pitch;
  auto out = stage->process(run, StageImage::host(in.clone()), 9, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(values((*out)->host_frame()), values(expected));
  EXPECT_TRUE(stage->is_cached(stage->cache_key(9)));

  // A device in the run takes the fast forms (the emulated device's failing blur is the
  // stage's error); the exact forms stay on the host, to the host's values.
  run.gpu = testing::EmulatedGpu::make();
  auto on_device = stage->process(run, StageImage::host(in.clone()), 10, std::nullopt);
  ASSERT_FALSE(on_device);
  EXPECT_EQ(on_device.error(), "the emulated device has no blurs");
  OpticalSettings exact = s;
  exact.enable_fast_optical = false;
  stage->set_settings(*[&] {
    auto box = stage->default_settings();
    *box->as_any_mut().get<OpticalSettings>() = exact;
    return box;
  }());
  auto with_device = stage->process(run, StageImage::host(in.clone()), 12, std::nullopt);
  run.gpu = nullptr;
  auto on_host = stage->process(run, StageImage::host(in.clone()), 13, std::nullopt);
  ASSERT_TRUE(with_device && on_host);
  EXPECT_EQ((*with_device)->kind(), StageImage::Kind::Host);
  EXPECT_EQ(values((*with_device)->host_frame()), values((*on_host)->host_frame()));

  // Halation reads the stock: without a film in the run the stage fails.
  run.film_profile.reset();
  auto missing = stage->process(run, StageImage::host(in.clone()), 11, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Stage 3: Optical Effects: the run carries no film profile");
}

// A run that changes the halation amount alone reuses the last run's spread; any other
// change (the input, a setting, the film, the pitch) or a channel not halated before
// computes it again. Every output is the one a fresh computation gives.
TEST(OpticalStage, RunsOfAnotherHalationAmountGiveTheFreshValues) {
  const auto still = film(film_data::Antihalation::Strong);  // no halation in blue
  const auto cine = film(film_data::Antihalation::No, film_data::ProfileUse::Cine);
  const HostFrame first = scene(40, 28), second = scene(28, 40);
  struct Step {
    float amount;
    std::uint32_t bounces;
    std::uint64_t upstream;
    const HostFrame* in;
    std::shared_ptr<const film_data::Profile> stock;
    float pitch;
  };
  const Step steps[] = {
      {1.0f, 3, 5, &first, still, 6.0f},  {0.4f, 3, 5, &first, still, 6.0f},  {0.0f, 3, 5, &first, still, 6.0f},
      {2.0f, 3, 5, &first, still, 6.0f},  {2.0f, 2, 5, &first, still, 6.0f},  {0.7f, 2, 6, &second, still, 6.0f},
      {0.3f, 2, 6, &second, cine, 6.0f},  {0.35f, 2, 6, &second, cine, 4.0f},  {1.5f, 2, 6, &second, cine, 4.0f},
  };
  auto stage = make_optical_stage(std::make_shared<StageCache>(2));
  for (const Step& step : steps) {
    OpticalSettings s;
    s.enable_halation = true;
    s.halation.halation_amount = step.amount;
    s.halation.halation_n_bounces = step.bounces;
    s.halation.boost_ev = 1.0f;
    stage->set_settings(*[&] {
      auto box = stage->default_settings();
      *box->as_any_mut().get<OpticalSettings>() = s;
      return box;
    }());
    RunContext run;
    run.film_profile = step.stock;
    run.um_per_pixel = step.pitch;
    BufferPool pool;
    pool.fit(step.in->height(), step.in->width(), true);
    auto expected = optical_on_host(s, step.stock.get(), *step.in, step.pitch, pool);
    auto out = stage->process(run, StageImage::host(step.in->clone()), step.upstream, std::nullopt);
    ASSERT_TRUE(out && expected);
    EXPECT_EQ(values((*out)->host_frame()), values(*expected)) << step.amount << " " << step.bounces;
  }
}

TEST(OpticalStage, ReachAndGridOfEachEffect) {
  const ReachContext still{film(), 6.0f, 6000, false};
  const ReachContext cine{film(film_data::Antihalation::No, film_data::ProfileUse::Cine), 6.0f, 6000, false};
  OpticalSettings s;
  EXPECT_EQ(s.reach(still), 0.0f);
  EXPECT_EQ(s.decimation_grid(still), 1u);

  // Lens blur of 5 um at 6 um a pixel: sigma 0.833, reach 2.5; no grid.
  s.enable_lens_blur = true;
  EXPECT_FLOAT_EQ(s.reach(still), 2.5f);
  EXPECT_EQ(s.decimation_grid(still), 1u);

  // Halation: the scatter's widest tail term (green, 9.7 um x 2.5177) and the third
  // bounce (sqrt 3 x 65 / 6 pixels) at three sigmas each.
  s.enable_lens_blur = false;
  s.enable_halation = true;
  const float scatter = 3.0f * (9.7f * (1.0f / 6.0f) * 2.5177f);
  const float bounce = 3.0f * (std::sqrt(3.0f) * (65.0f * (1.0f / 6.0f)));
  EXPECT_NEAR(s.reach(still), scatter + bounce, 1e-4f);
  EXPECT_NEAR(s.reach(cine), scatter + 3.0f * std::sqrt(3.0f) * (50.0f / 6.0f), 1e-4f);
  // Bounce sigmas 10.8, 15.3, 18.8: a rung of factor 3, then one of 2 more.
  EXPECT_EQ(s.decimation_grid(still), 6u);

  // The diffusion filter adds 3 x its widest sigma and its own grid.
  s.enable_halation = false;
  s.diffusion.enabled = true;
  const auto psf = diffusion_psf(s.diffusion, false, 6.0f);
  EXPECT_NEAR(s.reach(still), psf_reach(*psf), 1e-4f);
  EXPECT_NEAR(psf_reach(*psf), 3.0f * (950.0f / 6.0f * 2.5177f), 1e-2f);
  EXPECT_EQ(s.decimation_grid(still), psf_grid(*psf));
  EXPECT_GT(psf_grid(*psf), 6u);

  // Without a film the halation is reckoned at its widest, a still stock's.
  s.diffusion.enabled = false;
  s.enable_halation = true;
  EXPECT_EQ(s.reach({nullptr, 6.0f, 6000, false}), s.reach(still));
}

// The scatter's reach is the widest of the channels that scatter: one channel without
// scatter (red's core and tail at 0 um) leaves green's tail in the reach and the grid.
TEST(OpticalStage, AChannelWithoutScatterLeavesTheOthersInTheReach) {
  const ReachContext still{film(), 6.0f, 6000, false};
  const float bounce = 3.0f * (std::sqrt(3.0f) * (65.0f * (1.0f / 6.0f)));
  struct Case {
    const char* what;
    void (*change)(HalationSettings&);
    float fast_scatter, exact_scatter;  // 3 x the widest scatter sigma, pixels
  };
  const float green_tail = 9.7f * (1.0f / 6.0f);
  const Case cases[] = {
      {"every channel scatters", [](HalationSettings&) {}, 3.0f * green_tail * 2.5177f, 3.0f * green_tail * 2.7684f},
      {"red without scatter", [](HalationSettings& h) { h.scatter_core_um[0] = h.scatter_tail_um[0] = 0.0f; },
       3.0f * green_tail * 2.5177f, 3.0f * green_tail * 2.7684f},
      {"green without scatter", [](HalationSettings& h) { h.scatter_core_um[1] = h.scatter_tail_um[1] = 0.0f; },
       3.0f * 9.3f / 6.0f * 2.5177f, 3.0f * 9.3f / 6.0f * 2.7684f},
      {"no scatter amount", [](HalationSettings& h) { h.scatter_amount = 0.0f; }, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    for (const bool fast : {true, false}) {
      OpticalSettings s;
      s.enable_halation = true;
      s.enable_fast_optical = fast;
      c.change(s.halation);
      EXPECT_NEAR(s.reach(still), bounce + (fast ? c.fast_scatter : c.exact_scatter), 1e-3f)
          << c.what << (fast ? ", fast" : ", exact");
    }
  }
  // Without bounces, a scatter five times as wide (green's tail term 20 px) decimates
  // the frame, red's scatter gone or not.
  OpticalSettings s;
  s.enable_halation = true;
  s.halation.halation_n_bounces = 0;
  s.halation.scatter_spatial_scale = 5.0f;
  const std::uint32_t with_red = s.decimation_grid(still);
  s.halation.scatter_core_um[0] = s.halation.scatter_tail_um[0] = 0.0f;
  EXPECT_GT(with_red, 1u);
  EXPECT_EQ(s.decimation_grid(still), with_red);
}

// A region rendered with the margin the stage reports, and aligned to its grid, reads as
// the same pixels of the whole frame: here the light of a point outside the region,
// spread into it by green's scatter while red has none.
TEST(OpticalStage, ARegionWithItsReachMatchesTheWholeFrame) {
  const auto stock = film(film_data::Antihalation::Strong);
  constexpr std::size_t kSide = 121;
  HostFrame whole_in = HostFrame::zeros(kSide, kSide);
  for (std::size_t c = 0; c < 3; ++c) whole_in.at(60, 60, c) = 1000.0f;
  for (const bool fast : {true, false}) {
    OpticalSettings s;
    s.enable_halation = true;
    s.enable_fast_optical = fast;
    s.halation.halation_n_bounces = 0;  // the scatter alone
    s.halation.scatter_core_um[0] = s.halation.scatter_tail_um[0] = 0.0f;
    const float pitch = 2.0f;
    const ReachContext frame{stock, pitch, kSide, !fast};
    const auto margin = static_cast<std::size_t>(std::ceil(s.reach(frame)));
    const std::size_t grid = s.decimation_grid(frame);
    // The region: columns 75 to 94 of rows 50 to 69, 15 pixels right of the point.
    const std::size_t x0 = 75, y0 = 50, w = 20, h = 20;
    const auto down = [&](std::size_t v, std::size_t m) { return v > m ? (v - m) / grid * grid : 0; };
    const std::size_t rx = down(x0, margin), ry = down(y0, margin);
    const std::size_t rx1 = std::min(kSide, x0 + w + margin), ry1 = std::min(kSide, y0 + h + margin);
    ASSERT_LT(rx, 60u) << "the margin reaches the point";
    HostFrame region_in = HostFrame::zeros(rx1 - rx, ry1 - ry);
    for (std::size_t y = ry; y < ry1; ++y)
      for (std::size_t x = rx; x < rx1; ++x)
        for (std::size_t c = 0; c < 3; ++c) region_in.at(y - ry, x - rx, c) = whole_in.at(y, x, c);

    BufferPool whole_pool, region_pool;
    whole_pool.fit(kSide, kSide, true);
    region_pool.fit(region_in.height(), region_in.width(), true);
    auto whole = optical_on_host(s, stock.get(), whole_in, pitch, whole_pool);
    auto region = optical_on_host(s, stock.get(), region_in, pitch, region_pool);
    ASSERT_TRUE(whole && region);
    float peak = 0.0f, worst = 0.0f;
    for (std::size_t y = y0; y < y0 + h; ++y)
      for (std::size_t x = x0; x < x0 + w; ++x) {
        peak = std::max(peak, whole->at(y, x, 1));
        worst = std::max(worst, std::fabs(whole->at(y, x, 1) - region->at(y - ry, x - rx, 1)));
        EXPECT_EQ(region->at(y - ry, x - rx, 0), 0.0f) << "red does not scatter";
      }
    EXPECT_GT(peak, 1e-3f) << "green's scatter reaches the region" << (fast ? ", fast" : ", exact");
    EXPECT_LT(worst, 0.02f * peak) << (fast ? "fast" : "exact");
  }
}

TEST(OpticalStage, SizesAndCountsFromSettingsStayBounded) {
  // Any bounce count and any size finish on a small frame with a frame of the same shape.
  struct Case {
    const char* what;
    void (*change)(OpticalSettings&);
  };
  const Case cases[] = {
      {"every u32 bounce", [](OpticalSettings& s) { s.halation.halation_n_bounces = 4294967295u; }},
      {"huge sizes", [](OpticalSettings& s) {
         s.lens_blur_um = 1e30f;
         s.diffusion.spatial_scale = 1e30f;
         s.halation.scatter_spatial_scale = 1e30f;
         s.halation.halation_spatial_scale = 1e30f;
       }},
      {"infinite sizes", [](OpticalSettings& s) {
         s.lens_blur_um = kInf;
         s.diffusion.bloom_size = kInf;
         s.halation.scatter_tail_um = {kInf, kInf, kInf};
         s.halation.halation_spatial_scale = kInf;
       }},
  };
  const auto stock = film();
  const HostFrame in = scene(40, 30);
  for (const bool fast : {true, false}) {
    for (const Case& c : cases) {
      OpticalSettings s = everything_on();
      s.enable_fast_optical = fast;
      c.change(s);
      BufferPool pool;
      pool.fit(in.height(), in.width(), true);
      auto out = optical_on_host(s, stock.get(), in, 6.0f, pool);
      ASSERT_TRUE(out) << c.what;
      EXPECT_EQ(out->width(), in.width()) << c.what;
      EXPECT_EQ(out->height(), in.height()) << c.what;
      const ReachContext frame{stock, 6.0f, 40, !fast};
      EXPECT_GE(s.decimation_grid(frame), 1u) << c.what;
      EXPECT_GE(s.reach(frame), 0.0f) << c.what;
    }
  }
}

}  // namespace
}  // namespace talvane::film_simulation::stages
