#include "film_simulation/stages/enlarger_stage.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/film/chemistry.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/film/diffusion_filter.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/frame.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/print/enlarger.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "support/library_profile.hpp"

namespace talvane::film_simulation::stages {
namespace {

std::shared_ptr<const film_data::Profile> stock(const char* id) { return talvane::testing::library_profile(id); }

struct Print : ::testing::Test {
  std::shared_ptr<StageCache> output = std::make_shared<StageCache>(8);
  std::shared_ptr<LutCache> tables = std::make_shared<LutCache>(8);
  std::unique_ptr<Stage> stage = make_enlarger_stage(output, tables, 4);
  RunContext run;
  ImagePtr input;

  void SetUp() override {
    run.film_profile = stock("kodak_gold_200");
    run.paper_profile = stock("kodak_supra_endura");
    run.filter_spectra = std::make_shared<const FilterSpectra>(*make_filter_spectra(false));
    run.filter_values = lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200");
    HostFrame dyes = HostFrame::uninitialised(5, 4);
    auto v = dyes.values();
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.2f + 0.11f * static_cast<float>(i % 23);
    input = StageImage::host(std::move(dyes));
    settings().lut.resolution = LutResolution::Small;
  }
  EnlargerSettings& settings() { return *stage->settings_mut().get<EnlargerSettings>(); }
  // The run driver's upstream key of this input: a run that prints with other neutral
  // values, filters, scene light or film offset comes with another key.
  HostFrame run_stage(std::uint64_t upstream = 42) {
    auto out = stage->process(run, input, upstream, std::nullopt);
    EXPECT_TRUE(out) << out.error();
    return (*to_host(*out))->clone();
  }
  HostFrame exact() {
    BufferPool pool;
    pool.fit(input->height(), input->width(), true);
    return *project_print(input->host_frame(), enlarger_config(settings(), run), pool, settings().print_exposure);
  }
};

float max_difference(const HostFrame& a, const HostFrame& b) {
  float worst = 0.0f;
  for (std::size_t i = 0; i < a.value_count(); ++i) worst = std::fmax(worst, std::fabs(a.values()[i] - b.values()[i]));
  return worst;
}

TEST_F(Print, ExactAndTablePathsAgree) {
  settings().lut.enabled = false;
  const HostFrame printed = run_stage();
  EXPECT_EQ(max_difference(printed, exact()), 0.0f);
  settings().lut.enabled = true;
  settings().lut.resolution = LutResolution::Medium;
  const HostFrame table = run_stage();
  EXPECT_EQ(tables->size(), 1u);
  EXPECT_LT(max_difference(table, printed), 0.02f) << "a 36-node table";
  // Only the read switch changed: the table is found again.
  settings().lut.interpolation = LutInterpolation::Trilinear;
  run_stage();
  EXPECT_EQ(tables->size(), 1u);
}

// A device that takes the print table but refuses to read it hands the print back to the
// host, print diffusion included, instead of diffusing a print it never made.
TEST_F(Print, ARefusedDeviceTableLeavesTheDiffusedPrintToTheHost) {
  settings().diffusion.enabled = true;
  settings().diffusion.strength = 1.0f;
  run.um_per_pixel = 20.0f;
  const HostFrame host = run_stage();
  stage->clear_caches();
  auto gpu = testing::EmulatedGpu::make();
  gpu->holds_tables = true;
  run.gpu = gpu;
  const HostFrame fallback = run_stage();
  EXPECT_EQ(max_difference(fallback, host), 0.0f);
}

// A device run prints exactly on the device, at the run's film offset and with a
// preflash, the host's print; the quality form of print diffusion keeps it on the host.
TEST_F(Print, TheExactPrintRunsOnTheDevice) {
  settings().lut.enabled = false;
  settings().preflash_exposure = 0.05f;
  run.film_offset_ev = 0.5f;
  auto gpu = testing::EmulatedGpu::make();
  run.gpu = gpu;
  auto out = stage->process(run, input, 42, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)->kind(), StageImage::Kind::Device);
  EXPECT_EQ(gpu->exact_prints, 1);
  EXPECT_LT(max_difference((*to_host(*out))->clone(), exact()), 1e-5f);

  output->clear();
  settings().diffusion.enabled = true;
  run.quality = true;
  run.um_per_pixel = 20.0f;
  const HostFrame on_host = run_stage();
  EXPECT_EQ(gpu->exact_prints, 1);
  run.gpu = nullptr;
  output->clear();
  EXPECT_EQ(max_difference(on_host, run_stage()), 0.0f);
}

// The output is cached under the stage's cache key, which is what the run driver asks
// about before it runs the stage; the same key is answered from the cache.
TEST_F(Print, TheOutputIsCachedUnderTheCacheKey) {
  for (bool table : {false, true}) {
    settings().lut.enabled = table;
    output->clear();
    const std::uint64_t key = stage->cache_key(42);
    EXPECT_FALSE(stage->is_cached(key));
    auto first = stage->process(run, input, 42, std::nullopt);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(stage->is_cached(key)) << (table ? "table" : "exact");
    auto again = stage->process(run, input, 42, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), first->get()) << "the cached image itself";
    EXPECT_FALSE(stage->is_cached(stage->cache_key(43)));
  }
}

// The neutral values, the filter set and the scene light are not settings, yet each
// changes the print: the table key holds them (a table baked for one is never read for
// another), and under the upstream key the run driver makes of them, the output too.
TEST_F(Print, EveryPrintInputReachesTheOutputAndTableKeys) {
  for (bool table : {false, true}) {
    settings().lut.enabled = table;
    output->clear();
    const HostFrame base = run_stage();
    struct Change {
      const char* name;
      std::function<void(RunContext&)> apply;
    };
    const Change changes[] = {
        {"neutral values", [](RunContext& r) { r.filter_values[1] += 10.0f; }},
        {"filter set", [](RunContext& r) { r.filter_spectra = std::make_shared<const FilterSpectra>(*make_filter_spectra(true)); }},
        {"scene light", [](RunContext& r) { r.scene_light = "D65"; }},
    };
    for (const Change& c : changes) {
      const RunContext saved = run;
      c.apply(run);
      const HostFrame changed = run_stage(43);
      EXPECT_GT(max_difference(changed, base), 1e-3f) << c.name << (table ? " (table)" : " (exact)");
      if (!table) {
        EXPECT_EQ(max_difference(changed, exact()), 0.0f) << c.name;
      }
      run = saved;
      output->clear();  // the table cache alone answers for the first print
      EXPECT_EQ(max_difference(run_stage(), base), 0.0f) << c.name;
    }
  }
}

TEST_F(Print, FilmOffsetShiftsTheTableWithoutRebaking) {
  run_stage();
  const HostFrame at_zero = run_stage();
  run.film_offset_ev = 0.5f;
  const HostFrame shifted = run_stage(43);
  EXPECT_EQ(tables->size(), 1u);
  const EnlargerConfig c = enlarger_config(settings(), run);
  EnlargerConfig c0 = c;
  c0.film_offset_ev = 0.0f;
  const float shift = std::log10(*midgray_factor(c) / *midgray_factor(c0));
  EXPECT_NE(shift, 0.0f);
  for (std::size_t i = 0; i < at_zero.value_count(); ++i)
    EXPECT_FLOAT_EQ(shifted.values()[i], at_zero.values()[i] + shift);
}

TEST_F(Print, RoutesAndFilmReadsPassThrough) {
  settings().route = NegativeOutput::ScanRaw;
  EXPECT_TRUE(stage->is_identity());
  settings().route = NegativeOutput::Print;
  run.reads_film = true;
  EXPECT_EQ(max_difference(run_stage(), input->host_frame()), 0.0f);
}

TEST_F(Print, FilterSumsAreClamped) {
  settings().dichroic_y = -300.0f;
  settings().dichroic_m = 300.0f;
  settings().preflash_exposure = 0.1f;
  settings().preflash_dichroic_y = 500.0f;
  const EnlargerConfig c = enlarger_config(settings(), run);
  EXPECT_EQ(c.filters, (std::array<float, 3>{0.0f, 200.0f, 0.0f}));
  EXPECT_TRUE(c.preflash);
  EXPECT_EQ(c.preflash_filters, (std::array<float, 3>{200.0f, run.filter_values[1], 0.0f}));
}

TEST(PaperStage, DevelopsTheCurvesUnderTheChemistryOrPassesFilmReads) {
  auto stage = make_paper_stage(std::make_shared<StageCache>(4));
  RunContext run;
  run.paper_profile = stock("kodak_supra_endura");
  const film_data::Profile& paper = *run.paper_profile;
  HostFrame log_e = HostFrame::uninitialised(16, 1);
  for (std::size_t i = 0; i < log_e.value_count(); ++i) log_e.values()[i] = -3.0f + 0.14f * static_cast<float>(i);
  const ImagePtr input = StageImage::host(log_e.clone());
  auto& s = *stage->settings_mut().get<PaperSettings>();
  s.chemistry.gamma_factor = 1.3f;
  auto out = stage->process(run, input, 7, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  const HostFrame& developed = (*out)->host_frame();
  const DevelopedCurves curves = develop_paper(paper.data.density_curves_model, paper.data.log_exposure, s.chemistry,
                                               paper.info.type == film_data::ProfileType::Positive);
  const HostFrame expected = interpolate_exposure_to_density(log_e, paper.data.log_exposure, curves.density_curves);
  for (std::size_t i = 0; i < developed.value_count(); ++i) {
    EXPECT_EQ(developed.values()[i], expected.values()[i]);
    EXPECT_GE(developed.values()[i], 0.0f);
  }
  // A new chemistry is a new key.
  const std::uint64_t key = stage->cache_key(7);
  s.chemistry.developer_exhaustion = 0.3f;
  EXPECT_NE(stage->cache_key(7), key);

  run.reads_film = true;
  auto passed = stage->process(run, input, 8, std::nullopt);
  for (std::size_t i = 0; i < log_e.value_count(); ++i) EXPECT_EQ((*passed)->host_frame().values()[i], log_e.values()[i]);
}

// The print diffusion spreads the print: a region render keeps 3 x its widest lobe as
// margin and sits on its decimation grid (a region rendered without them differed from
// the whole render by up to 65 levels); nothing without it, or when nothing is printed.
TEST(EnlargerReach, ThePrintDiffusionsSpreadAndGrid) {
  const ReachContext fast{nullptr, 6.0f, 6000, false};
  EnlargerSettings s;
  EXPECT_EQ(s.reach(fast), 0.0f);
  EXPECT_EQ(s.decimation_grid(fast), 1u);
  s.diffusion.enabled = true;
  s.diffusion.strength = 2.0f;
  s.diffusion.bloom_size = 2.0f;
  for (const ReachContext& frame : {fast, ReachContext{nullptr, 6.0f, 6000, true}}) {
    const auto psf = diffusion_psf(s.diffusion, frame.quality, frame.um_per_pixel);
    ASSERT_TRUE(psf);
    EXPECT_FLOAT_EQ(s.reach(frame), psf_reach(*psf));
    EXPECT_GT(s.reach(frame), 100.0f);
    EXPECT_EQ(s.decimation_grid(frame), psf_grid(*psf));
  }
  s.route = NegativeOutput::ScanInverted;
  EXPECT_EQ(s.reach(fast), 0.0f);
  EXPECT_EQ(s.decimation_grid(fast), 1u);
}

}  // namespace
}  // namespace talvane::film_simulation::stages
