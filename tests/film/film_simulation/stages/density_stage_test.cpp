#include "film_simulation/stages/density_stage.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/film/couplers.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/film_fixture.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation::stages {
namespace {

using testing::flat_frame;
using testing::test_film;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

HostFrame develop(const DensitySettings& s, const film_data::Profile& film, const HostFrame& exposure,
                  float um_per_pixel = 6.0f, bool quality = false) {
  BufferPool pool;
  pool.fit(exposure.height(), exposure.width(), true);
  return density_on_host(s, film, exposure, um_per_pixel, quality, pool);
}

HostFrame single_pass(const film_data::Profile& film, const HostFrame& exposure) {
  return interpolate_exposure_to_density(to_log_exposure(exposure), film.data.log_exposure, film.data.density_curves);
}

std::vector<float> values(const HostFrame& f) { return {f.values().begin(), f.values().end()}; }

// Exposures across the whole curve, with zero and a negative value among them.
HostFrame varied_exposure(std::size_t width, std::size_t height) {
  HostFrame f = HostFrame::uninitialised(width, height);
  auto v = f.values();
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::pow(10.0f, static_cast<float>((i * 37) % 61) / 10.0f - 3.0f);
  v[0] = 0.0f;
  v[4] = -1.0f;
  return f;
}

TEST(DensityStage, WithoutCouplersTheCurvesAreReadAtTheLogExposure) {
  auto stage = make_density_stage(std::make_shared<StageCache>(4));
  EXPECT_EQ(stage->name(), "Stage 6: Film Density");
  EXPECT_FALSE(stage->is_identity());
  stage->settings_mut().get<DensitySettings>()->enable_dir = false;
  const auto film = std::make_shared<const film_data::Profile>(test_film());
  RunContext run;
  run.film_profile = film;
  const HostFrame exposure = varied_exposure(13, 7);
  auto out = stage->process(run, StageImage::host(exposure.clone()), 5, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  const HostFrame& density = (*out)->host_frame();
  EXPECT_EQ(values(density), values(single_pass(*film, exposure)));
  // Zero and negative exposures read the curve's first density.
  EXPECT_EQ(density.at(0, 0, 0), film->data.density_curves(0, 0));
  EXPECT_EQ(density.at(0, 1, 1), film->data.density_curves(0, 1));
  EXPECT_TRUE(stage->is_cached(stage->cache_key(5)));

  // A device in the run: the stage hands on the exposure with the log10 curve read still
  // to do, which develops to the same values.
  run.gpu = testing::EmulatedGpu::make();
  auto on_device = stage->process(run, StageImage::host(exposure.clone()), 6, std::nullopt);
  ASSERT_TRUE(on_device) << on_device.error();
  ASSERT_EQ((*on_device)->kind(), StageImage::Kind::Deferred);
  const auto* step = std::get_if<CurveStep>(&(*on_device)->deferred_step().op);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->input, CurveInput::Log10);
  auto developed = to_host(*on_device);
  ASSERT_TRUE(developed) << developed.error();
  EXPECT_EQ(values(**developed), values(density));
}

TEST(DensityStage, NeedsTheFilmProfile) {
  auto stage = make_density_stage(std::make_shared<StageCache>(1));
  auto out = stage->process(RunContext{}, StageImage::host(flat_frame(2, 2, 1, 1, 1)), 0, std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Stage 6: Film Density: the run carries no film profile");
}

// A uniform neutral field (every layer at one exposure) releases a uniform inhibitor,
// which the corrected curves undo: the couplers change nothing but edges. Also for a
// stock with unmeasured samples. (Below the exposures tested the shifted exposure leaves
// the axis, where the corrected curve holds its first value.)
TEST(DensityStage, FlatFramesDevelopAsOnePassThroughTheCurves) {
  auto gapped = test_film({"gapped"});
  testing::unmeasure(gapped, 1, 0, 40);
  testing::unmeasure(gapped, 0, 130, 134);
  for (const auto& film : {test_film(), test_film({"slide", true}), gapped}) {
    for (bool quality : {false, true}) {
      for (float exposure : {0.01f, 0.05f, 0.184f, 1.0f, 20.0f, 3000.0f}) {
        const HostFrame in = flat_frame(24, 16, exposure, exposure, exposure);
        const HostFrame dir = develop(DensitySettings{}, film, in, 2.0f, quality);
        const HostFrame plain = single_pass(film, in);
        for (std::size_t i = 0; i < dir.value_count(); ++i)
          ASSERT_NEAR(dir.values()[i], plain.values()[i], 1e-3f)
              << film.info.stock << (quality ? " quality" : " fast") << " exposure " << exposure << " value " << i;
      }
    }
  }
}

TEST(DensityStage, NoReleaseIsOnePass) {
  DensitySettings s;
  s.dir_amount = 0.0f;
  const auto film = test_film();
  const HostFrame in = varied_exposure(40, 30);
  const HostFrame dir = develop(s, film, in);
  const HostFrame plain = single_pass(film, in);
  for (std::size_t i = 0; i < dir.value_count(); ++i) ASSERT_NEAR(dir.values()[i], plain.values()[i], 1e-5f) << i;
}

// An edge between a dim and a bright field: the bright side's inhibitor holds the dim
// side back near the edge, and the dim side's weaker inhibitor lets the bright side
// develop further, as on film.
// The stage's couplers give, value for value, the three steps as the film model states
// them: a first density pass, the spread inhibitor, a density pass through the corrected
// curves; for a negative and a slide, in both forms of the spread, from a shared input and
// from one it develops in place.
TEST(DensityStage, CouplersGiveThePassesOfTheFilmModel) {
  constexpr std::size_t w = 61, h = 47;
  const HostFrame exposure = varied_exposure(w, h);
  const DensitySettings s;
  for (const auto& film : {test_film(), test_film({"slide", true})}) {
    const Matrix3 m =
        CouplerMatrix::for_profile(film).scaled(s.dir_inhibition_samelayer, s.dir_inhibition_interlayer);
    const DirModel model(m, film.data.density_curves, film.data.log_exposure, film.info.type == film_data::ProfileType::Positive,
                         {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b},
                         {s.dir_ratio_r, s.dir_ratio_g, s.dir_ratio_b}, s.dir_amount);
    const auto& axis = film.data.log_exposure;
    for (bool quality : {false, true}) {
      BufferPool pool;
      pool.fit(h, w, true);
      const HostFrame log_exposure = to_log_exposure(exposure);
      ScratchPlanes planes(pool, !quality);
      HostFrame expected = interpolate_exposure_to_density(
          diffuse_inhibitor(log_exposure, single_pass(film, exposure), model, s.inhibitor_diffusion(2.0f), planes),
          axis, dir_corrected_curves(film.data.density_curves, axis, model));
      EXPECT_EQ(values(develop(s, film, exposure, 2.0f, quality)), values(expected)) << film.info.stock << quality;
      EXPECT_EQ(values(density_on_host(s, film, exposure.clone(), 2.0f, quality, pool)), values(expected))
          << film.info.stock << quality << " in place";
    }
  }
}

TEST(DensityStage, EdgesGainContrast) {
  constexpr std::size_t w = 120, h = 8;
  HostFrame in = HostFrame::uninitialised(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) in.at(y, x, c) = x < w / 2 ? 0.05f : 2.0f;
  for (bool positive : {false, true}) {
    const auto film = test_film({"film", positive});
    const HostFrame out = develop(DensitySettings{}, film, in, 4.0f);  // core 5 px, tail 50 px
    const HostFrame plain = single_pass(film, in);
    for (std::size_t c = 0; c < 3; ++c) {
      // Distance from the flat value, positive where the edge raised the contrast.
      const float sign = positive ? -1.0f : 1.0f;
      const float dim_side = sign * (plain.at(4, w / 2 - 2, c) - out.at(4, w / 2 - 2, c));
      const float bright_side = sign * (out.at(4, w / 2 + 1, c) - plain.at(4, w / 2 + 1, c));
      EXPECT_GT(dim_side, 0.01f) << (positive ? "positive" : "negative") << " layer " << c;
      EXPECT_GT(bright_side, 0.01f) << (positive ? "positive" : "negative") << " layer " << c;
      // Far from the edge the field is flat again.
      EXPECT_NEAR(out.at(4, 0, c), out.at(4, 10, c), 0.02f);
    }
  }
}

TEST(DensityStage, SameResultOnOneAndOnEightThreads) {
  const auto film = test_film();
  HostFrame in = varied_exposure(131, 97);
  for (bool quality : {false, true}) {
    const auto render = [&](int threads) {
      // Above the machine's own thread count too (CI has two cores).
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
      tbb::task_arena arena(threads);
      HostFrame out;
      arena.execute([&] { out = develop(DensitySettings{}, film, in, 1.5f, quality); });
      return values(out);
    };
    EXPECT_EQ(render(1), render(8)) << (quality ? "quality" : "fast");
  }
}

// Every camera film of the library develops with and without couplers: without them
// exactly the curve read, with them densities that differ, never negative or NaN; and
// its curves suit the device.
TEST(DensityStage, EveryLibraryFilmWithAndWithoutCouplers) {
  HostFrame scene = HostFrame::uninitialised(64, 48);
  for (std::size_t y = 0; y < 48; ++y)
    for (std::size_t x = 0; x < 64; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        scene.at(y, x, c) = 0.184f * std::exp2(static_cast<float>((x + 3 * y + 5 * c) % 13) - 6.0f);
  scene.at(0, 0, 0) = 0.0f;
  DensitySettings without;
  without.enable_dir = false;
  for (const auto& entry : film_data::FILM_STOCKS) {
    const auto film = film_data::load_profile(entry.id);
    ASSERT_TRUE(film) << film.error();
    const HostFrame plain = single_pass(*film, scene);
    EXPECT_EQ(values(develop(without, *film, scene)), values(plain)) << entry.id;
    const HostFrame dir = develop(DensitySettings{}, *film, scene, 4.0f);
    float moved = 0.0f;
    for (std::size_t i = 0; i < dir.value_count(); ++i) {
      const float d = dir.values()[i];
      ASSERT_TRUE(d >= 0.0f && std::isfinite(d)) << entry.id << " value " << i;
      moved = std::max(moved, std::abs(d - plain.values()[i]));
    }
    EXPECT_GT(moved, 0.02f) << entry.id;
    EXPECT_TRUE(device_curves(DensitySettings{}, *film)) << entry.id;
  }
}

TEST(DensitySettings, ReachAndGridFollowTheSpread) {
  struct Case {
    const char* what;
    bool enable_dir;
    float diffusion_um, tail_weight;
    float reach;
    std::uint32_t grid;
  };
  // 6 um a pixel: core 3.33 px, tail 33.3 px, tail terms 17.9, 50.8 and 92.3 px, on rungs
  // of factor 5, 15 and 30.
  const float widest = 200.0f / 6.0f * 2.7684f;
  const Case cases[] = {
      {"defaults", true, 20, 0.03f, 3 * widest, 30},
      {"all in the tail", true, 20, 1.0f, 3 * widest, 30},
      {"no tail", true, 20, 0.0f, 10.0f, 1},
      {"no spread", true, 0, 0.03f, 0.0f, 1},
      {"no couplers", false, 20, 0.03f, 0.0f, 1},
  };
  const ReachContext frame{nullptr, 6.0f, 6000, false};
  for (const auto& c : cases) {
    DensitySettings s;
    s.enable_dir = c.enable_dir;
    s.dir_diffusion_um = c.diffusion_um;
    s.dir_diffusion_tail_weight = c.tail_weight;
    EXPECT_FLOAT_EQ(s.reach(frame), c.reach) << c.what;
    EXPECT_EQ(s.decimation_grid(frame), c.grid) << c.what;
  }
}

TEST(ProfileFingerprint, StockIdThenCurveBitPatterns) {
  film_data::Profile p;
  p.info.stock = "ab";
  p.data.density_curves = {2, 3, {1.0f, -0.0f, kNaN, 0.5f, 2.0f, 3.0f}};
  std::vector<std::uint8_t> bytes{'a', 'b', 0xFF};
  for (float v : p.data.density_curves.values)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(std::bit_cast<std::uint32_t>(v) >> (8 * k)));
  EXPECT_EQ(profile_fingerprint(p), siphash13(bytes));

  // Another development of the stock, another stock, another NaN payload: all differ.
  auto developed = p;
  developed.data.density_curves.values[4] = 2.1f;
  auto renamed = p;
  renamed.info.stock = "ac";
  auto payload = p;
  payload.data.density_curves.values[2] = std::bit_cast<float>(0x7FC00001u);
  for (const auto* other : {&developed, &renamed, &payload}) EXPECT_NE(profile_fingerprint(*other), profile_fingerprint(p));
}

TEST(DeviceCurves, EveryCurveEvenlySampledOrTheHostDevelops) {
  const auto complete = test_film();
  auto toe = test_film();
  for (std::size_t c = 0; c < 3; ++c) testing::unmeasure(toe, c, 0, 20);
  auto gap = test_film();
  testing::unmeasure(gap, 2, 100, 103);
  // Unmeasured toes hide an uneven stretch of the axis from the measured curves, but not
  // from the corrected ones, which cover the whole axis.
  auto uneven_toe = toe;
  uneven_toe.data.log_exposure[5] += 0.01f;
  struct Case {
    const char* what;
    const film_data::Profile* film;
    bool enable_dir;
    bool on_device;
  };
  const Case cases[] = {
      {"complete, couplers on", &complete, true, true},
      {"complete, couplers off", &complete, false, true},
      {"unmeasured toe", &toe, true, true},
      {"a gap in the middle", &gap, true, false},
      {"a gap in the middle, couplers off", &gap, false, false},
      {"uneven corrected curves", &uneven_toe, true, false},
      {"uneven corrected curves, couplers off", &uneven_toe, false, true},
  };
  for (const auto& c : cases) {
    DensitySettings s;
    s.enable_dir = c.enable_dir;
    const auto curves = device_curves(s, *c.film);
    ASSERT_EQ(curves.has_value(), c.on_device) << c.what;
    if (!curves) continue;
    EXPECT_EQ(curves->measured.size(), 3u) << c.what;
    EXPECT_EQ(curves->corrected.size(), c.enable_dir ? 3u : 0u) << c.what;
  }
}

}  // namespace
}  // namespace talvane::film_simulation::stages
