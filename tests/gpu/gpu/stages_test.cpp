// The stages' device branches on the Vulkan device against their host paths: the film
// density stage's deferred curve read (with the DIR release made in one pass or by the
// fused run before it), the paper's curves, the boost alone, and whole renders whose
// per-pixel stages fuse into chain passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "film_simulation/film_fixture.hpp"
#include "film_simulation/grading/exposure_fusion.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/pipeline/run_driver.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/render_fixture.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "gpu/gpu_fixture.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;
using ::testing::Contains;

std::vector<float> values_of(const HostFrame& f) { return {f.values().begin(), f.values().end()}; }

// Exposures over the film's whole curve, zero and a negative value among them.
HostFrame varied_frame(std::size_t width, std::size_t height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> stops(-9.0f, 5.0f);
  HostFrame f = HostFrame::uninitialised(width, height);
  for (float& v : f.values()) v = std::exp2(stops(rng));
  f.values()[0] = 0.0f;
  f.values()[4] = -1.0f;
  return f;
}

// A 64 x 48 scene of 0.18 with a smooth bump of five stops either way in its middle
// 16 x 10 pixels, flat near the borders.
HostFrame smooth_scene() {
  const std::size_t w = 64, h = 48;
  HostFrame f = HostFrame::uninitialised(w, h);
  const double pi = 3.141592653589793;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const bool inside = x >= 24 && x < 40 && y >= 19 && y < 29;
      const double window = inside ? std::pow(std::sin(pi * (x - 24.0) / 16.0) * std::sin(pi * (y - 19.0) / 10.0), 2) : 0.0;
      for (std::size_t c = 0; c < 3; ++c)
        f.values()[3 * (y * w + x) + c] =
            static_cast<float>(0.18 * std::exp2(5.0 * window * std::sin(0.5 * x + 2.0 * c) * std::cos(0.4 * y)));
    }
  return f;
}

std::vector<float> developed(const Result<fs::ImagePtr>& image) {
  EXPECT_TRUE(image) << image.error();
  if (!image) return {};
  auto host = fs::to_host(*image);
  EXPECT_TRUE(host) << host.error();
  return host ? values_of(**host) : std::vector<float>{};
}

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tolerance,
                     const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tolerance) << what << ", value " << i;
}

class Stages : public Gpu {
 protected:
  fs::RunContext device_run(std::shared_ptr<const film_data::Profile> film) {
    fs::RunContext run;
    run.gpu = shared_context();
    run.film_profile = std::move(film);
    run.um_per_pixel = 6.0f;
    return run;
  }
};

// Without couplers, and with couplers whose inhibitor stays where it is released (no
// spread) or spreads by the film's default diffusion, for a negative and a reversal film:
// the device hands on a deferred curve read that develops to the host's densities. The
// logarithm differs in its last bits. The spread inhibitor is blurred by windows where
// the host runs recursive filters, whose response differs from the Gaussian's next to
// sharp detail and whose backward sweep starts from the forward one's edge value: a
// smooth scene, flat near the borders.
TEST_F(Stages, FilmDensityDefersItsCurveRead) {
  const std::size_t w = 64;
  HostFrame exposure = smooth_scene();
  exposure.values()[3 * (22 * w + 30)] = 0.0f;
  exposure.values()[3 * (22 * w + 31) + 1] = -1.0f;
  struct Case {
    const char* what;
    bool positive;
    bool dir;
    bool spread;
  };
  for (const Case& c : {Case{"negative without couplers", false, false, false},
                        Case{"negative, no spread", false, true, false}, Case{"reversal, no spread", true, true, false},
                        Case{"negative, spread", false, true, true}, Case{"reversal, spread", true, true, true}}) {
    const auto film = std::make_shared<const film_data::Profile>(fs::testing::test_film({"film", c.positive}));
    auto stage = fs::stages::make_density_stage(std::make_shared<fs::StageCache>(2));
    auto& s = *stage->settings_mut().get<fs::stages::DensitySettings>();
    s.enable_dir = c.dir;
    if (!c.spread) s.dir_diffusion_um = 0.0f;
    s.dir_diffusion_tail_weight = 0.0f;
    s.dir_amount = 1.5f;
    fs::RunContext host_run = device_run(film);
    host_run.gpu = nullptr;
    const auto want = developed(stage->process(host_run, fs::StageImage::host(exposure.clone()), 1, std::nullopt));

    auto out = stage->process(device_run(film), fs::StageImage::host(exposure.clone()), 2, std::nullopt);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ((*out)->kind(), fs::StageImage::Kind::Deferred) << c.what;
    EXPECT_EQ((*out)->deferred_step().is_curve_less(), c.dir) << c.what;
    const auto got = developed(out);
    if (!c.spread) {
      expect_near_all(got, want, 2e-5f, c.what);
      continue;
    }
    // The spread inhibitor differs by about 1e-3 of its own; where the test film's curve
    // is steepest that moves a density by up to 0.12; elsewhere by less than 0.01.
    ASSERT_EQ(got.size(), want.size());
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], want[i], 0.15f) << c.what << ", value " << i;
      beyond += std::fabs(got[i] - want[i]) > 1e-2f;
    }
    EXPECT_LT(beyond, got.size() / 100) << c.what;
  }
}

// The exposure's scale and the boost fuse, and the pass releases the density stage's
// inhibitor from its own output, which the stage reads instead of releasing it again.
TEST_F(Stages, AFusedRunForksIntoTheFilmDensity) {
  const auto film = std::make_shared<const film_data::Profile>(fs::testing::test_film());
  std::vector<std::unique_ptr<fs::Stage>> stages;
  stages.push_back(fs::stages::make_exposure_stage(std::make_shared<fs::StageCache>(2)));
  stages.push_back(fs::stages::make_optical_stage(std::make_shared<fs::StageCache>(2)));
  stages.push_back(fs::stages::make_density_stage(std::make_shared<fs::StageCache>(2)));
  fs::Pipeline pipeline(std::move(stages));
  pipeline.stages[0]->settings_mut().get<fs::stages::ExposureSettings>()->input_ev = 0.5f;
  pipeline.stages[1]->settings_mut().get<fs::stages::OpticalSettings>()->halation.boost_ev = 1.0f;
  pipeline.stages[2]->settings_mut().get<fs::stages::DensitySettings>()->dir_diffusion_um = 0.0f;
  const fs::ImagePtr input = fs::StageImage::host(varied_frame(11, 6, 2));

  fs::RunContext run = device_run(film);
  run.placement = {11, 6, 0, 0};
  auto on_device = fs::run_stages(pipeline, run, input, fs::FinishMode::None);
  ASSERT_TRUE(on_device) << on_device.error();
  std::vector<std::string> labels;
  for (const auto& t : on_device->timings) labels.push_back(t.label);
  EXPECT_THAT(labels, Contains("Stage 1: Exposure Adjustment (fused, 2 stages, forked into Stage 6: Film Density)"));
  const auto& image = std::get<fs::ImagePtr>(on_device->output);
  ASSERT_EQ(image->kind(), fs::StageImage::Kind::Deferred);

  pipeline.clear_caches();
  run.gpu = nullptr;
  auto on_host = fs::run_stages(pipeline, run, input, fs::FinishMode::None);
  ASSERT_TRUE(on_host) << on_host.error();
  expect_near_all(developed(image), developed(std::get<fs::ImagePtr>(on_host->output)), 2e-5f, "forked");
}

// The paper's developed curves read the log exposure itself: as a chain step and as the
// stage's own pass.
TEST_F(Stages, PaperCurvesOnTheDevice) {
  const auto paper = fs::testing::library_profile("kodak_supra_endura");
  ASSERT_TRUE(paper);
  auto stage = fs::stages::make_paper_stage(std::make_shared<fs::StageCache>(2));
  stage->settings_mut().get<fs::stages::PaperSettings>()->chemistry.gamma_factor = 1.2f;
  HostFrame logs = varied_frame(8, 4, 3);
  for (float& v : logs.values()) v = std::log2(std::max(v, 1e-3f)) / 4.0f;  // -2.5 … 1.25
  fs::RunContext run;
  run.paper_profile = paper;
  const auto want = developed(stage->process(run, fs::StageImage::host(logs.clone()), 1, std::nullopt));

  run.gpu = shared_context();
  auto out = stage->process(run, fs::StageImage::host(logs.clone()), 2, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)->kind(), fs::StageImage::Kind::Device);
  expect_near_all(developed(out), want, 0.0f, "the stage's pass");

  auto step = stage->pointwise(run, shared_context().get());
  ASSERT_TRUE(step);
  auto image = gpu().upload(logs, Precision::Full);
  ASSERT_TRUE(image);
  auto chained = gpu().run_chain(**image, std::span(&*step, 1));
  ASSERT_TRUE(chained) << chained.error();
  expect_near_all(download(**chained), want, 0.0f, "the chain step");

  run.reads_film = true;
  EXPECT_FALSE(stage->pointwise(run, shared_context().get()));
}

// A boost alone runs on the device.
TEST_F(Stages, TheBoostAloneRunsOnTheDevice) {
  auto stage = fs::stages::make_optical_stage(std::make_shared<fs::StageCache>(2));
  auto& s = *stage->settings_mut().get<fs::stages::OpticalSettings>();
  s.halation.boost_ev = 1.0f;
  HostFrame in = varied_frame(6, 6, 4);
  for (float& v : in.values()) v *= 20.0f;
  fs::RunContext run;
  run.um_per_pixel = 6.0f;
  const auto want = developed(stage->process(run, fs::StageImage::host(in.clone()), 1, std::nullopt));
  run.gpu = shared_context();
  auto out = stage->process(run, fs::StageImage::host(in.clone()), 2, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)->kind(), fs::StageImage::Kind::Device);
  const auto got = developed(out);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-6f * std::abs(want[i])) << i;

}

// HDR compression fits and applies on the device as on the host, publishes the model it
// fitted, and a rectangle rendered with that model reads it at the rectangle's place. A
// long, low frame keeps the reference grid small (2048 x 32 cells).
TEST_F(Stages, HdrCompressionOnTheDevice) {
  const HostFrame in = varied_frame(256, 4, 17);
  auto stage = fs::stages::make_hdr_stage(std::make_shared<fs::StageCache>(4));
  auto& s = *stage->settings_mut().get<fs::stages::HdrSettings>();
  s.enabled = true;
  s.mix = 0.8f;
  s.saturation = 1.2f;
  fs::RunContext run;
  run.placement = {256, 4, 0, 0};
  run.hdr_grid_sink = std::make_shared<fs::FusionModelSink>();
  const auto want = developed(stage->process(run, fs::StageImage::host(in.clone()), 1, std::nullopt));
  const auto host_model = run.hdr_grid_sink->slot;
  ASSERT_TRUE(host_model && host_model->model);

  run.gpu = shared_context();
  run.hdr_grid_sink = std::make_shared<fs::FusionModelSink>();
  auto out = stage->process(run, fs::StageImage::host(in.clone()), 2, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)->kind(), fs::StageImage::Kind::Device);
  const auto got = developed(out);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f * std::max(1.0f, std::fabs(want[i]))) << i;
  const auto published = run.hdr_grid_sink->slot;
  ASSERT_TRUE(published && published->model);
  EXPECT_GT(published->generation, host_model->generation);
  ASSERT_EQ(published->model->a.columns, host_model->model->a.columns);
  ASSERT_EQ(published->model->a.rows, host_model->model->a.rows);

  HostFrame part = HostFrame::uninitialised(100, 2);
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 0; x < 100; ++x)
      for (std::size_t c = 0; c < 3; ++c) part.at(y, x, c) = in.at(y + 1, x + 70, c);
  fs::RunContext region;
  region.gpu = shared_context();
  region.placement = {256, 4, 70, 1};
  region.hdr_grid = published;
  auto piece = stage->process(region, fs::StageImage::host(std::move(part)), 3, std::nullopt);
  ASSERT_TRUE(piece) << piece.error();
  EXPECT_EQ((*piece)->kind(), fs::StageImage::Kind::Device);
  const auto piece_values = developed(piece);
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 0; x < 100; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const float whole = got[((y + 1) * 256 + x + 70) * 3 + c];
        ASSERT_NEAR(piece_values[(y * 100 + x) * 3 + c], whole, 1e-5f * std::max(1.0f, std::fabs(whole)));
      }
}

// In fast mode the diffusion filter, the lens blur and the halation run on the device,
// each against the host within the shape of its recursive blurs (relative to the
// values); the exact forms take the host path.
TEST_F(Stages, SpatialOpticalEffectsOnTheDevice) {
  const auto film = fs::testing::library_profile("kodak_gold_200");
  ASSERT_TRUE(film);
  const HostFrame in = smooth_scene();
  struct Case {
    const char* what;
    void (*edit)(fs::stages::OpticalSettings&);
  };
  const Case cases[] = {
      {"lens blur",
       [](fs::stages::OpticalSettings& o) {
         o.enable_lens_blur = true;
         o.lens_blur_um = 30.0f;
       }},
      {"diffusion filter", [](fs::stages::OpticalSettings& o) { o.diffusion.enabled = true; }},
      {"halation and boost",
       [](fs::stages::OpticalSettings& o) {
         o.enable_halation = true;
         o.halation.boost_ev = 1.0f;
       }},
  };
  for (const Case& c : cases) {
    auto stage = fs::stages::make_optical_stage(std::make_shared<fs::StageCache>(2));
    auto& s = *stage->settings_mut().get<fs::stages::OpticalSettings>();
    c.edit(s);
    fs::RunContext run = device_run(film);
    run.um_per_pixel = 20.0f;
    run.gpu = nullptr;
    const auto want = developed(stage->process(run, fs::StageImage::host(in.clone()), 1, std::nullopt));
    run.gpu = shared_context();
    auto out = stage->process(run, fs::StageImage::host(in.clone()), 2, std::nullopt);
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ((*out)->kind(), fs::StageImage::Kind::Device) << c.what;
    const auto got = developed(out);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], 5e-3f * std::max(1.0f, want[i])) << c.what << ", value " << i;

    s.enable_fast_optical = false;
    if (s.enable_lens_blur) continue;  // the lens blur has one form
    auto exact = stage->process(run, fs::StageImage::host(in.clone()), 3, std::nullopt);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ((*exact)->kind(), fs::StageImage::Kind::Host) << c.what;
  }
}

// The grain stage's Gaussian statistics on the device: with no spread the host's own
// variates (the same random source), and with the default spread, luma share, mix and
// acutance the host's mean and deviation of the grain, per channel; the counting
// statistics and an uneven wide spread stay on the host.
TEST_F(Stages, GrainOnTheDeviceHasTheHostsStatistics) {
  const auto film = fs::testing::library_profile("kodak_gold_200");
  ASSERT_TRUE(film);
  const std::size_t w = 48, h = 40;
  HostFrame clean = HostFrame::uninitialised(w, h);
  for (std::size_t i = 0; i < clean.values().size(); ++i) clean.values()[i] = 0.4f + 0.6f * static_cast<float>(i % 3);
  struct Case {
    const char* what;
    void (*edit)(fs::stages::GrainSettings&);
    float tolerance;  // per value; 0: compare the statistics
  };
  const Case cases[] = {
      {"no spread",
       [](fs::stages::GrainSettings& g) {
         g.grain_particle_size = 0.0f;
         g.grain_blur = 0.0f;
         g.grain_acutance = 0.0f;
       },
       2e-4f},
      {"defaults", [](fs::stages::GrainSettings&) {}, 0.0f},
      {"luma, half mix, grain alone",
       [](fs::stages::GrainSettings& g) {
         g.grain_luma = 0.5f;
         g.grain_mix = 0.5f;
         g.grain_texture = fs::Texture::GrainOnly;
       },
       0.0f},
  };
  for (const Case& c : cases) {
    auto stage = fs::stages::make_grain_stage(std::make_shared<fs::StageCache>(2), 2);
    auto& g = *stage->settings_mut().get<fs::stages::GrainSettings>();
    g.enable_grain = true;
    c.edit(g);
    fs::RunContext host_run = device_run(film);
    host_run.gpu = nullptr;
    const auto want = developed(stage->process(host_run, fs::StageImage::host(clean.clone()), 1, std::nullopt));
    auto out = stage->process(device_run(film), fs::StageImage::host(clean.clone()), 2, std::nullopt);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ((*out)->kind(), fs::StageImage::Kind::Device) << c.what;
    const auto got = developed(out);
    ASSERT_EQ(got.size(), want.size());
    if (c.tolerance > 0.0f) {
      expect_near_all(got, want, c.tolerance, c.what);
      continue;
    }
    for (std::size_t ch = 0; ch < 3; ++ch) {
      double sums[2][2] = {};
      for (std::size_t p = 0; p < w * h; ++p)
        for (std::size_t k = 0; k < 2; ++k) {
          const double v = (k == 0 ? got : want)[3 * p + ch] - clean.values()[3 * p + ch];
          sums[k][0] += v;
          sums[k][1] += v * v;
        }
      const double n = static_cast<double>(w * h);
      const double mean[2] = {sums[0][0] / n, sums[1][0] / n};
      const double sd[2] = {std::sqrt(sums[0][1] / n - mean[0] * mean[0]), std::sqrt(sums[1][1] / n - mean[1] * mean[1])};
      EXPECT_NEAR(mean[0], mean[1], 0.1 * sd[1] + 1e-4) << c.what << ", channel " << ch;
      EXPECT_NEAR(sd[0], sd[1], 0.1 * sd[1]) << c.what << ", channel " << ch;
    }
  }

  auto stage = fs::stages::make_grain_stage(std::make_shared<fs::StageCache>(2), 2);
  auto& g = *stage->settings_mut().get<fs::stages::GrainSettings>();
  g.enable_grain = true;
  g.grain_statistics = fs::Statistics::Fast;
  auto counted = stage->process(device_run(film), fs::StageImage::host(clean.clone()), 3, std::nullopt);
  ASSERT_TRUE(counted) << counted.error();
  EXPECT_EQ((*counted)->kind(), fs::StageImage::Kind::Host);
}

// The sharpen stage's device body against its host body, and a radius of 0 declined to
// the host.
TEST_F(Stages, SharpenOnTheDevice) {
  const std::size_t w = 40, h = 30;
  HostFrame frame = HostFrame::uninitialised(w, h);
  const auto v = random_values(w * h * 3, 0.0f, 1.0f, 3);
  std::copy(v.begin(), v.end(), frame.values().begin());
  auto stage = fs::stages::make_sharpen_stage(std::make_shared<fs::StageCache>(2));
  auto& s = *stage->settings_mut().get<fs::stages::SharpenSettings>();
  s.enabled = true;
  s.radius_pct = 3.0f;  // 1.2 pixels of 40
  s.luma_mix = 0.5f;
  fs::RunContext run;
  run.placement = {w, h, 0, 0};
  const auto want = developed(stage->process(run, fs::StageImage::host(frame.clone()), 1, std::nullopt));
  run.gpu = shared_context();
  auto out = stage->process(run, fs::StageImage::host(frame.clone()), 2, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)->kind(), fs::StageImage::Kind::Device);
  expect_near_all(developed(out), want, 4e-3f, "sharpen");

  s.radius_pct = 0.0f;
  auto declined = stage->process(run, fs::StageImage::host(frame.clone()), 3, std::nullopt);
  ASSERT_TRUE(declined) << declined.error();
  EXPECT_EQ((*declined)->kind(), fs::StageImage::Kind::Host);
}

// Sharpened hard, past the slider's range, the device still sharpens as the host does,
// to half a level of 255, borders included: on noise (where a window's response and the
// recursive filter's differ most) and on edges, below sigma 3 (the host's window of 4
// sigma) and from 3 on (its recursive filter).
TEST_F(Stages, HardSharpeningOnTheDeviceMatchesTheHost) {
  const std::size_t w = 120, h = 80;
  struct Case {
    const char* what;
    float radius_pct;  // of 120 pixels
    float luma_mix;
    bool edges;
  };
  const Case cases[] = {
      {"sigma 1.8, noise", 1.5f, 1.0f, false},
      {"sigma 3, noise", 2.5f, 1.0f, false},
      {"sigma 3, noise, per channel", 2.5f, 0.0f, false},
      {"sigma 6, edges, mixed", 5.0f, 0.5f, true},
  };
  for (const Case& c : cases) {
    HostFrame frame = HostFrame::uninitialised(w, h);
    const auto v = random_values(w * h * 3, 0.0f, 1.0f, 11);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t k = 0; k < 3; ++k) {
          const std::size_t i = 3 * (y * w + x) + k;
          frame.values()[i] = c.edges ? ((x / 9 + y / 7) % 2 == 0 ? 0.85f : 0.1f) + 0.05f * v[i] : v[i];
        }
    auto stage = fs::stages::make_sharpen_stage(std::make_shared<fs::StageCache>(2));
    auto& s = *stage->settings_mut().get<fs::stages::SharpenSettings>();
    s.enabled = true;
    s.amount = 2.0f;
    s.radius_pct = c.radius_pct;
    s.luma_mix = c.luma_mix;
    fs::RunContext run;
    run.placement = {w, h, 0, 0};
    const auto want = developed(stage->process(run, fs::StageImage::host(frame.clone()), 1, std::nullopt));
    run.gpu = shared_context();
    auto out = stage->process(run, fs::StageImage::host(frame.clone()), 2, std::nullopt);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ((*out)->kind(), fs::StageImage::Kind::Device) << c.what;
    expect_near_all(developed(out), want, 0.5f / 255.0f, c.what);
  }
}

// A table stage that runs alone reads its table in a table pass on the device, as the
// fused chain would: the spectral exposure of a picture, the print of a negative (its
// table baked on the device) and the scan of a print.
TEST_F(Stages, TableStagesAloneRunTheirTablePass) {
  const auto film = fs::testing::library_profile("kodak_gold_200");
  const auto paper = fs::testing::library_profile("kodak_supra_endura");
  ASSERT_TRUE(film && paper);
  const fs::TableCaches& tables = fs::table_caches();
  struct Case {
    const char* what;
    std::unique_ptr<fs::Stage> stage;
    float lo, hi, tolerance;
  };
  Case cases[] = {
      {"spectral", fs::stages::make_spectral_stage(std::make_shared<fs::StageCache>(2), tables.spectral, 2), 0.0f,
       1.0f, 2e-4f},
      {"scanner",
       fs::stages::make_scanner_stage(std::make_shared<fs::StageCache>(2), tables.scanner, tables.linear_scan, 2),
       0.0f, 2.5f, 2e-5f},
      {"enlarger", fs::stages::make_enlarger_stage(std::make_shared<fs::StageCache>(2), tables.enlarger, 2), 0.0f,
       3.0f, 2e-4f},
  };
  // Small tables keep the bakes quick.
  cases[0].stage->settings_mut().get<fs::stages::SpectralSettings>()->lut.resolution = fs::stages::LutResolution::Small;
  cases[1].stage->settings_mut().get<fs::stages::ScannerSettings>()->lut.resolution = fs::stages::LutResolution::Small;
  cases[2].stage->settings_mut().get<fs::stages::EnlargerSettings>()->lut.resolution = fs::stages::LutResolution::Small;
  for (Case& c : cases) {
    HostFrame in = HostFrame::uninitialised(13, 7);
    const auto v = random_values(in.values().size(), c.lo, c.hi, 8);
    std::copy(v.begin(), v.end(), in.values().begin());
    fs::RunContext run = device_run(film);
    run.paper_profile = paper;
    run.gpu = nullptr;
    const auto want = developed(c.stage->process(run, fs::StageImage::host(in.clone()), 1, std::nullopt));
    run.gpu = shared_context();
    ASSERT_TRUE(c.stage->pointwise(run, run.gpu.get())) << c.what;
    auto out = c.stage->process(run, fs::StageImage::host(in.clone()), 2, std::nullopt);
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    EXPECT_EQ((*out)->kind(), fs::StageImage::Kind::Device) << c.what;
    const auto got = developed(out);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want[i], c.tolerance * std::max(1.0f, std::fabs(want[i]))) << c.what << ", value " << i;
  }
}

// The exact print (no table) runs on the device, pixel by pixel, at the run's film offset
// and with a preflash, and gives the host's print at either precision; print diffusion of
// the quick form follows it there (how its windowed blurs meet the host's recursive
// filters on a frame this small is the diffusion's own matter), its quality form keeps the
// print on the host.
TEST_F(Stages, TheExactPrintRunsOnTheDevice) {
  const auto film = fs::testing::library_profile("kodak_gold_200");
  const auto paper = fs::testing::library_profile("kodak_supra_endura");
  ASSERT_TRUE(film && paper);
  auto stage =
      fs::stages::make_enlarger_stage(std::make_shared<fs::StageCache>(4), std::make_shared<fs::LutCache>(1), 2);
  auto& settings = *stage->settings_mut().get<fs::stages::EnlargerSettings>();
  settings.lut.enabled = false;
  // Smooth dyes over most of the table's range.
  HostFrame in = HostFrame::uninitialised(24, 16);
  for (std::size_t y = 0; y < 16; ++y)
    for (std::size_t x = 0; x < 24; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        in.at(y, x, c) = 1.4f + 1.2f * std::sin(0.25f * static_cast<float>(x) + 2.0f * static_cast<float>(c)) *
                                    std::cos(0.2f * static_cast<float>(y));
  struct Case {
    const char* what;
    void (*edit)(fs::stages::EnlargerSettings&, fs::RunContext&);
    bool on_device;
  };
  const Case cases[] = {
      {"defaults", [](fs::stages::EnlargerSettings&, fs::RunContext&) {}, true},
      {"film offset, preflash, exposure",
       [](fs::stages::EnlargerSettings& s, fs::RunContext& r) {
         r.film_offset_ev = 0.5f;
         s.preflash_exposure = 0.02f;
         s.preflash_dichroic_y = 20.0f;
         s.print_exposure = 1.7f;
       },
       true},
      {"quick print diffusion",
       [](fs::stages::EnlargerSettings& s, fs::RunContext&) {
         s.diffusion.enabled = true;
         s.diffusion.strength = 1.0f;
       },
       true},
      {"quality print diffusion",
       [](fs::stages::EnlargerSettings& s, fs::RunContext& r) {
         s.diffusion.enabled = true;
         s.diffusion.strength = 1.0f;
         r.quality = true;
       },
       false},
  };
  std::uint64_t key = 0;
  for (const Case& c : cases) {
    fs::stages::EnlargerSettings kept = settings;
    fs::RunContext run = device_run(film);
    run.paper_profile = paper;
    c.edit(settings, run);
    run.gpu = nullptr;
    const auto want = developed(stage->process(run, fs::StageImage::host(in.clone()), ++key, std::nullopt));
    for (Precision precision : {Precision::Full, Precision::Half}) {
      if (precision == Precision::Half && !gpu().has_f16()) continue;
      const bool half = precision == Precision::Half;
      const std::string what = fmt::format("{}, {}", c.what, half ? "half" : "full");
      run.gpu = shared_context();
      run.precision = precision;
      auto out = stage->process(run, fs::StageImage::host(in.clone()), ++key, std::nullopt);
      ASSERT_TRUE(out) << what << ": " << out.error();
      EXPECT_EQ((*out)->kind() == fs::StageImage::Kind::Device, c.on_device) << what;
      const auto got = developed(out);
      ASSERT_EQ(got.size(), want.size()) << what;
      if (settings.diffusion.enabled && c.on_device) continue;
      const float tolerance = half ? 3e-3f : 5e-5f;
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i]))) << what << ", value " << i;
    }
    settings = kept;
  }
}

// A device run that asks for the scan analysis counts on the device: both read-backs
// wait in the slot and, once collected, hold the host variant's counts within a bin or two
// (the device reads its tables and encodes in its own last bits). A host input is measured
// on the host.
TEST_F(Stages, ScanAnalysisCountsOnTheDevice) {
  const auto film = fs::testing::library_profile("kodak_gold_200");
  const auto paper = fs::testing::library_profile("kodak_supra_endura");
  ASSERT_TRUE(film && paper);
  const fs::TableCaches& tables = fs::table_caches();
  auto stage = fs::stages::make_scanner_stage(std::make_shared<fs::StageCache>(2), tables.scanner, tables.linear_scan, 2);
  stage->settings_mut().get<fs::stages::ScannerSettings>()->lut.resolution = fs::stages::LutResolution::Small;
  HostFrame in = HostFrame::uninitialised(40, 30);
  const auto v = random_values(in.values().size(), 0.0f, 2.5f, 9);
  std::copy(v.begin(), v.end(), in.values().begin());

  fs::RunContext run = device_run(film);
  run.paper_profile = paper;
  run.gpu = nullptr;
  run.scan_analysis = std::make_shared<fs::ScanAnalysisRequest>();
  ASSERT_TRUE(stage->process(run, fs::StageImage::host(in.clone()), 1, std::nullopt));
  ASSERT_TRUE(run.scan_analysis->value);
  const fs::ScanAnalysis host = *run.scan_analysis->value;
  ASSERT_TRUE(host.linear && host.output_luminance && host.output_channels);
  EXPECT_FALSE(host.pending);

  run.gpu = shared_context();
  run.scan_analysis = std::make_shared<fs::ScanAnalysisRequest>();
  auto uploaded = gpu().upload(in, fs::Precision::Full);
  ASSERT_TRUE(uploaded) << uploaded.error();
  ASSERT_TRUE(stage->process(run, fs::StageImage::device(*uploaded), 2, std::nullopt));
  ASSERT_TRUE(run.scan_analysis->value);
  const fs::ScanAnalysis pending = *run.scan_analysis->value;
  ASSERT_TRUE(pending.pending) << "counted on the device";
  EXPECT_FALSE(pending.linear) << "nothing counted on the host";
  ASSERT_TRUE(gpu().wait_idle());
  const auto device = fs::collect_scan(*pending.pending);
  ASSERT_TRUE(device);

  const auto apart = [](const fs::Histogram& a, const fs::Histogram& b) {
    std::uint32_t total = 0, moved = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      total += b[k];
      moved += a[k] > b[k] ? a[k] - b[k] : b[k] - a[k];
    }
    EXPECT_EQ(total, 1200u);
    return moved;
  };
  EXPECT_LE(apart(*device->linear, *host.linear), 24u);
  EXPECT_LE(apart(*device->output_luminance, *host.output_luminance), 24u);
  for (std::size_t c = 0; c < 3; ++c)
    EXPECT_LE(apart((*device->output_channels)[c], (*host.output_channels)[c]), 24u) << "channel " << c;
}

// The default look of a colour negative printed on paper, with the film's inhibitor
// spread and kept in place (both released by the fork): the device
// renders the host's bytes within one level, and its per-pixel stages fuse.
TEST_F(Stages, WholeRendersMatchTheHost) {
  const auto film = fs::testing::library_profile("kodak_gold_200");
  const auto paper = fs::testing::library_profile("kodak_supra_endura");
  ASSERT_TRUE(film && paper);
  fs::Pipeline pipeline = fs::create_pipeline(1);
  HostFrame frame = varied_frame(24, 16, 5);
  for (float& v : frame.values()) v = std::clamp(v, 0.0f, 4.0f);
  auto pool = std::make_shared<fs::BufferPool>();
  struct Case {
    const char* what;
    void (*edit)(fs::RenderRequest&);
    std::vector<std::string> fused;
    bool halves = true;  // also rendered at half precision
  };
  const Case cases[] = {
      {"spread inhibitor",
       [](fs::RenderRequest&) {},
       {"Stage 1: Exposure Adjustment (fused, 2 stages, forked into Stage 6: Film Density)",
        "Stage 8: Enlarger Projection (fused, 3 stages, finished)"}},
      {"inhibitor in place",
       [](fs::RenderRequest& r) {
         fs::testing::edit_snapshot<fs::stages::DensitySettings>(r, [](auto& d) { d.dir_diffusion_um = 0.0f; });
       },
       {"Stage 1: Exposure Adjustment (fused, 2 stages, forked into Stage 6: Film Density)",
        "Stage 8: Enlarger Projection (fused, 3 stages, finished)"}},
      {"exact print",
       [](fs::RenderRequest& r) {
         fs::testing::edit_snapshot<fs::stages::EnlargerSettings>(r, [](auto& e) { e.lut.enabled = false; });
       },
       {"Stage 1: Exposure Adjustment (fused, 2 stages, forked into Stage 6: Film Density)",
        "Stage 8: Enlarger Projection", "Stage 9: Paper Development (fused, 2 stages, finished)"}},
      {"lens blur and print diffusion",
       [](fs::RenderRequest& r) {
         fs::testing::edit_snapshot<fs::stages::OpticalSettings>(r, [](auto& o) {
           o.enable_lens_blur = true;
           o.lens_blur_um = 20.0f;
         });
         fs::testing::edit_snapshot<fs::stages::EnlargerSettings>(r, [](auto& e) { e.diffusion.enabled = true; });
       },
       {"Stage 3: Optical Effects", "Stage 8: Enlarger Projection",
        "Stage 9: Paper Development (fused, 2 stages, finished)"},
       false},
  };
  // The bytes of the request's render on the host, or on the device at `precision`, and
  // the labels of its steps.
  const auto render = [&](fs::RenderRequest& request, bool on_device, Precision precision,
                          std::vector<std::string>& labels) -> std::vector<std::uint8_t> {
    request.params.performance.gpu = on_device;
    request.precision = precision;
    pipeline.clear_caches();
    auto run = fs::prepare_run(pipeline, request, *request.input, film, paper, nullptr, pool);
    EXPECT_TRUE(run) << run.error();
    if (!run) return {};
    run->gpu = on_device ? shared_context() : nullptr;
    auto done = fs::run_stages(pipeline, *run, request.input, fs::FinishMode::Bytes);
    EXPECT_TRUE(done) << done.error();
    if (!done) return {};
    for (const auto& t : done->timings) labels.push_back(t.label);
    if (const auto* folded = std::get_if<fs::FrameBytes>(&done->output))
      return std::vector<std::uint8_t>(folded->rgba.begin(), folded->rgba.end());
    auto bytes = fs::frame_to_rgba8(std::get<fs::ImagePtr>(done->output));
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
  };
  for (const Case& c : cases) {
    fs::RenderRequest request = fs::testing::grey_request(pipeline, 24, 16);
    request.input = fs::StageImage::host(frame.clone());
    c.edit(request);
    std::vector<std::string> host_labels;
    const auto host = render(request, false, Precision::Full, host_labels);
    for (Precision precision : {Precision::Full, Precision::Half}) {
      if (precision == Precision::Half && (!gpu().has_f16() || !c.halves)) continue;
      const std::string what = fmt::format("{}, {} precision", c.what, precision == Precision::Full ? "full" : "half");
      std::vector<std::string> labels;
      const auto device = render(request, true, precision, labels);
      for (const auto& label : c.fused) EXPECT_THAT(labels, Contains(label)) << what;
      ASSERT_EQ(device.size(), host.size()) << what;
      int differing = 0;
      for (std::size_t i = 0; i < host.size(); ++i) {
        ASSERT_LE(std::abs(host[i] - device[i]), 1) << what << ", byte " << i;
        differing += host[i] != device[i];
      }
      if (precision == Precision::Full) {
        EXPECT_LT(differing, static_cast<int>(host.size() / 20)) << what;
      }
    }
  }
}

}  // namespace
}  // namespace talvane::gpu::testing
