/*
 * Checks the spectral stage from the request that describes the light and the film, through the
 * key and bake of its 3D table, to pictures run through a pipeline. Settings, film and an optional
 * scene light make a request; the request goes into the table key, and the key finds the table in
 * a LutCache or in the store folder on disk. Where the pictures are concerned, the exact
 * computation with the table off is the reference for the table path. Most bakes here use the
 * Small resolution of 16³, while the accuracy test keeps the default size.
 */
#include "film_simulation/stages/spectral_stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "film_data/profile_loader.hpp"
#include "film_simulation/log_capture.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/pipeline/run_driver.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/tables/lut_bake.hpp"
#include "spectral/quorvel2025.hpp"
#include "support/library_profile.hpp"
#include "support/temp_dir.hpp"
#include "util/table_store.hpp"

namespace talvane::film_simulation::stages {
namespace {

using testing::LogCapture;

std::shared_ptr<const film_data::Profile> stock(std::string_view id) { return talvane::testing::library_profile(id); }

// The seed fixes the picture, so a frame can be made again and error bounds measured on it keep
// their meaning. The channels are drawn independently, which yields many strongly saturated
// colours.
HostFrame scene(std::size_t width, std::size_t height, unsigned seed) {
  HostFrame f = HostFrame::uninitialised(width, height);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (float& v : f.values()) v = 2.0f * u(rng) * u(rng);  // mostly darker than 1, some up to 2
  return f;
}

TEST(SpectralRequest, LightWindowAndSurface) {
  // Works on a copy, as the library profile is shared and const while the next line replaces its
  // adaptation data.
  auto film = std::make_shared<film_data::Profile>(*stock("kodak_gold_200"));
  film->data.quorvel2025_adaptation = film_data::Quorvel2025Adaptation{{420, 20, 680, 20}, {}};
  SpectralSettings s;
  auto r = spectral_request(*film, s, std::nullopt);
  // With no scene light given, the film's own reference illuminant is used; a given one, as in the
  // second request below, takes its place.
  EXPECT_EQ(r.illuminant, film->info.reference_illuminant);
  EXPECT_EQ(r.working_space, "ProPhoto RGB");
  EXPECT_TRUE(r.window);
  EXPECT_TRUE(r.surface);
  EXPECT_EQ(r.input_compression, spectral::INPUT_COMPRESSION_TOWARD_LOCUS);
  s.adaptation_surface = false;
  s.input_compression = InputCompression::Off;
  r = spectral_request(*film, s, std::string("BB3200"));
  EXPECT_EQ(r.illuminant, "BB3200");
  EXPECT_TRUE(r.window) << "the window applies whatever the surface switch says";
  EXPECT_FALSE(r.surface);
  EXPECT_EQ(r.input_compression, spectral::INPUT_COMPRESSION_OFF);
}

// A key that missed an input would return a table baked for other settings, and one that included
// the way of reading would bake the same table twice. Both directions are checked against one base
// key.
TEST(SpectralTable, KeyTakesEveryInputButTheRead) {
  const auto film = stock("kodak_gold_200");
  const SpectralSettings s;
  const auto base = spectral_lut_key(*film, s, spectral_request(*film, s, std::nullopt));
  SpectralSettings read = s;
  // Interpolation and the table switch only decide how or whether the table is read, not what it
  // holds.
  read.lut.interpolation = LutInterpolation::Trilinear;
  read.lut.enabled = false;
  EXPECT_EQ(spectral_lut_key(*film, read, spectral_request(*film, read, std::nullopt)), base);

  film_data::Profile same_stock = *film;
  // One changed sensitivity value under an unchanged stock id must give a new key, so the key has
  // to follow the profile's data and not just its name.
  same_stock.data.log_sensitivity.values[40] += 0.01f;
  EXPECT_NE(spectral_lut_key(same_stock, s, spectral_request(same_stock, s, std::nullopt)), base)
      << "two profiles under one stock id";
  struct Case {
    const char* what;
    void (*change)(SpectralSettings&, std::optional<std::string>&);
  };
  const Case cases[] = {
      {"scene light", [](SpectralSettings&, std::optional<std::string>& l) { l = "BB3200"; }},
      {"resolution", [](SpectralSettings& s, std::optional<std::string>&) { s.lut.resolution = LutResolution::Small; }},
      {"compression", [](SpectralSettings& s, std::optional<std::string>&) { s.input_compression = InputCompression::Off; }},
      {"surface", [](SpectralSettings& s, std::optional<std::string>&) { s.adaptation_surface = false; }},
      {"scene light switch", [](SpectralSettings& s, std::optional<std::string>&) { s.scene_light = true; }},
  };
  for (const Case& c : cases) {
    // Each case starts again from the base settings without a scene light, so a changed key can be
    // traced to that one input.
    SpectralSettings cs = s;
    std::optional<std::string> light;
    c.change(cs, light);
    EXPECT_NE(spectral_lut_key(*film, cs, spectral_request(*film, cs, light)), base) << c.what;
  }
  const auto other = stock("kodak_portra_400");
  EXPECT_NE(spectral_lut_key(*other, s, spectral_request(*other, s, std::nullopt)), base);
}

TEST(SpectralTable, SecondBakeComesFromTheCacheSilently) {
  const auto film = stock("kodak_gold_200");
  SpectralSettings s;
  s.lut.resolution = LutResolution::Small;
  LutCache cache(4);
  const auto request = spectral_request(*film, s, std::nullopt);
  // The capture has to be in place before the first bake, whose messages are the sign that a table
  // was computed.
  LogCapture log("talvane::film_simulation::lut");
  auto first = bake_spectral_lut(cache, *film, s, request);
  ASSERT_TRUE(first) << first.error();
  EXPECT_THAT(log.text(), ::testing::HasSubstr("[Stage2 LUT] Generating 16³ LUT (max_value=1000.0)..."));
  EXPECT_THAT(log.text(), ::testing::HasSubstr(" points): grid "));
  const std::size_t logged = log.text().size();
  auto second = bake_spectral_lut(cache, *film, s, request);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->table, first->table);
  EXPECT_EQ(second->key, first->key);
  // An unchanged log length means that the second call announced no bake, and the equal table
  // pointers above show that it returned the same table.
  EXPECT_EQ(log.text().size(), logged);
}

TEST(SpectralTable, ABakeIsKeptInTheStoreForTheNextProcess) {
  if (!program_fingerprint()) GTEST_SKIP() << "the test program carries no build ID";
  const auto film = stock("kodak_gold_200");
  SpectralSettings s;
  s.lut.resolution = LutResolution::Small;
  const auto request = spectral_request(*film, s, std::nullopt);
  talvane::testing::TempDir dir;
  // The folder is a setting of the whole process, so it stays in force after this test unless it
  // is cleared at the end.
  set_table_store_folder(dir.path());
  const auto file = stored_table_path(dir.path(), "spectral-stage", spectral_lut_key(*film, s, request));
  const auto bake = [&](bool& baked) {
    // An empty cache on each call leaves the store folder as the only place a finished table can
    // come from; the log then tells whether it was read or baked.
    LutCache cache(4);  // a fresh process's
    LogCapture log("talvane::film_simulation::lut");
    auto table = bake_spectral_lut(cache, *film, s, request);
    EXPECT_TRUE(table) << table.error();
    baked = log.text().find("Generating 16³ LUT") != std::string::npos;
    return table->table;
  };
  bool baked = false;
  const auto first = bake(baked);
  EXPECT_TRUE(baked);
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto read = bake(baked);
  EXPECT_FALSE(baked) << "the second process reads the table";
  EXPECT_EQ(read->data, first->data);
  EXPECT_EQ(read->pq, first->pq);
  EXPECT_EQ(read->input_max, first->input_max);

  // Cutting off the last byte damages the file while leaving it in place, so the load has to
  // notice that it is incomplete.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1);
  const auto rebaked = bake(baked);
  EXPECT_TRUE(baked) << "a damaged file is baked again";
  EXPECT_EQ(rebaked->data, first->data);
  // This further call shows that the new bake replaced the damaged file; otherwise the table would
  // be baked once more.
  bake(baked);
  EXPECT_FALSE(baked) << "and replaced";
  // Without this, later bakes in the same process would go on using this test's folder.
  set_table_store_folder(std::nullopt);
}

TEST(SpectralTable, UnknownLightIsAnErrorAndNothingIsCached) {
  const auto film = stock("kodak_gold_200");
  SpectralSettings s;
  s.lut.resolution = LutResolution::Small;
  LutCache cache(4);
  const auto request = spectral_request(*film, s, std::string("XYZ"));
  auto baked = bake_spectral_lut(cache, *film, s, request);
  ASSERT_FALSE(baked);
  std::array<float, 3> grey{}, exposure{};
  // The expected message comes from the exact computation with the same request, so the bake must
  // pass that error on unchanged.
  EXPECT_EQ(baked.error(), spectral::spectral_exposure(grey, exposure, request).error());
  // A failed bake must leave no entry, or the next call with this key would find a table that was
  // never made.
  EXPECT_FALSE(cache.contains(spectral_lut_key(*film, s, request)));
}

// A pipeline of the spectral stage alone, with its own table cache.
struct SpectralPipeline {
  Pipeline pipeline;
  explicit SpectralPipeline(const SpectralSettings& s)
      : pipeline([] {
          std::vector<std::unique_ptr<Stage>> stages;
          // The caches are created for each pipeline, so a second SpectralPipeline starts without
          // pictures or tables from the first.
          stages.push_back(make_spectral_stage(std::make_shared<StageCache>(4), std::make_shared<LutCache>(4), 4));
          return stages;
        }()) {
    *pipeline.stages[0]->settings_mut().get<SpectralSettings>() = s;
  }

  // Runs the pipeline without a finish step and copies the values out, because the span they are
  // read through belongs to the host frame, which may not outlive this call. Errors from the run
  // or from the transfer to the host are passed on.
  Result<std::vector<float>> run(const RunContext& ctx, const ImagePtr& input) {
    auto done = run_stages(pipeline, ctx, input, FinishMode::None);
    if (!done) return fail(done.error());
    auto host = to_host(std::get<ImagePtr>(done->output));
    if (!host) return fail(host.error());
    const auto v = (*host)->values();
    return std::vector<float>(v.begin(), v.end());
  }
};

RunContext film_run(std::optional<std::string> scene_light) {
  RunContext run;
  run.film_stock = "kodak_gold_200";
  run.film_profile = stock("kodak_gold_200");
  // Matches the 16 by 8 scenes that the tests below feed in.
  run.placement = {16, 8, 0, 0};
  run.scene_light = std::move(scene_light);
  return run;
}

TEST(SpectralStage, TablePathFollowsTheExactExposure) {
  const ImagePtr input = StageImage::host(scene(16, 8, 3));
  // With the table off each pixel is computed exactly, which gives the reference for both
  // interpolations.
  SpectralSettings exact_settings;
  exact_settings.lut.enabled = false;
  SpectralPipeline exact(exact_settings);
  auto want = exact.run(film_run(std::nullopt), input);
  ASSERT_TRUE(want) << want.error();
  // Relative to the exposure, on independent random channels (many colours far outside
  // any film's reach): measured 64³ tetrahedral max 0.057, trilinear max 0.084; the worst
  // sit on the weakest layer of strongly saturated colours.
  for (auto interpolation : {LutInterpolation::Tetrahedral, LutInterpolation::Trilinear}) {
    SpectralSettings s;
    s.lut.interpolation = interpolation;
    SpectralPipeline table(s);
    auto got = table.run(film_run(std::nullopt), input);
    ASSERT_TRUE(got) << got.error();
    float worst = 0.0f;
    double mean = 0.0;
    for (std::size_t i = 0; i < want->size(); ++i) {
      // The floor of 0.001 keeps near-black values from dominating: 0.0002 against 0.0001 counts
      // as 0.1 instead of 1.
      const float e = std::abs((*got)[i] - (*want)[i]) / std::max(std::abs((*want)[i]), 1e-3f);
      worst = std::max(worst, e);
      mean += e;
    }
    mean /= double(want->size());
    std::printf("spectral table 64³ %s: relative error max %.4f mean %.5f\n",
                interpolation == LutInterpolation::Tetrahedral ? "tetrahedral" : "trilinear", worst, mean);
    const bool tetrahedral = interpolation == LutInterpolation::Tetrahedral;
    // The limits lie a little above the measured maxima of 0.057 and 0.084, and tetrahedral
    // reading is held to the tighter one.
    EXPECT_LT(worst, tetrahedral ? 0.07f : 0.1f);
    EXPECT_LT(mean, tetrahedral ? 0.008 : 0.012);
  }
}

TEST(SpectralStage, AnotherSceneLightNeverReturnsTheEarlierPicture) {
  // The white-balance gains stay 1 while the scene light changes, as in the neutral-filter
  // calibration renders.
  const ImagePtr input = StageImage::host(scene(16, 8, 5));
  // Table and exact path are both run, since a stale picture could come from the picture cache
  // alone or from a table kept for the other light.
  for (bool table : {true, false}) {
    SpectralSettings s;
    s.scene_light = true;
    s.lut.enabled = table;
    s.lut.resolution = LutResolution::Small;
    SpectralPipeline shared(s);
    // Warm, cool and warm again go through one pipeline with the same input, so only the scene
    // light can tell the runs apart in its caches.
    auto warm = shared.run(film_run("BB3200"), input);
    auto cool = shared.run(film_run("D75"), input);
    ASSERT_TRUE(warm && cool);
    EXPECT_NE(*warm, *cool) << "table " << table;
    // A pipeline with no earlier runs gives the cool picture without any cached influence; the
    // shared one has to match it exactly.
    SpectralPipeline fresh(s);
    auto cool_fresh = fresh.run(film_run("D75"), input);
    ASSERT_TRUE(cool_fresh);
    EXPECT_EQ(*cool, *cool_fresh) << "table " << table;
    auto warm_again = shared.run(film_run("BB3200"), input);
    ASSERT_TRUE(warm_again);
    EXPECT_EQ(*warm_again, *warm) << "table " << table;
  }
}

// Turning fast mode on forces the table on at Large. Turning it off only switches the table off:
// the resolution stays Large, and the Small set before is not restored.
TEST(SpectralStage, SetFastSwitchesTheTableAtLarge) {
  SpectralSettings s;
  s.lut.resolution = LutResolution::Small;
  s.lut.enabled = false;
  s.set_fast(true);
  EXPECT_TRUE(s.lut.enabled);
  EXPECT_EQ(s.lut.resolution, LutResolution::Large);
  s.set_fast(false);
  EXPECT_FALSE(s.lut.enabled);
  EXPECT_EQ(s.lut.resolution, LutResolution::Large);
}

}  // namespace
}  // namespace talvane::film_simulation::stages
