/*
 * Checks what a freshly built pipeline holds and how its settings behave, mostly without
 * processing an image. A pipeline carries parallel lists joined by index: the stages, a settings
 * record for each, and the output cache of each. The records in the settings list are copies, so
 * an edit there does not reach a stage until set_settings() hands it over, whereas live() edits
 * the stage's own record. Identity cases use the live record; snapshot and fast mode cases edit
 * the list. The last test runs the stages and ends in an error for want of a film profile.
 */
#include "film_simulation/pipeline/pipeline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "film_simulation/pipeline/run_driver.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"

namespace talvane::film_simulation {
namespace {

using namespace stages;
using ::testing::ElementsAre;

// Keeps the list order, so a comparison checks the order of the stages as well as their names.
std::vector<std::string> names(const Pipeline& p) {
  std::vector<std::string> out;
  for (const auto& s : p.stages) out.emplace_back(s->name());
  return out;
}

TEST(CreatePipeline, TwelveStagesInOrderWithTheirRecords) {
  Pipeline p = create_pipeline(1);
  EXPECT_THAT(names(p), ElementsAre("Stage 1: Exposure Adjustment", "Stage 1.5: Selective", "Stage 1.6: Colorize",
                                    "HDR Compression", "Stage 2: Spectral Upsampling", "Stage 3: Optical Effects",
                                    "Stage 6: Film Density", "Stage 7: Grain", "Stage 8: Enlarger Projection",
                                    "Stage 9: Paper Development", "Stage 10: Scanner Conversion", "Sharpen"));
  ASSERT_EQ(p.settings.size(), 12u);
  ASSERT_EQ(p.output_caches.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(p.stages[i]->name());
    EXPECT_EQ(p.settings[i]->stage_name(), p.stages[i]->name());
    // The list entry is the stage's own cache and not a second one, so resizing or clearing
    // through either side acts on the same results.
    EXPECT_EQ(p.output_caches[i], p.stages[i]->output_cache());
    // Equal field by field, yet a record of its own.
    EXPECT_EQ(&p.settings[i]->as_any().type(), &p.stages[i]->settings().type());
    EXPECT_EQ(p.settings[i]->fingerprint(), p.stages[i]->default_settings()->fingerprint());
    // 99 is an arbitrary upstream key. Equal records must fold it to the same result, or a key
    // worked out from the list would miss what the stage has stored.
    EXPECT_EQ(p.settings[i]->cache_key(99), p.stages[i]->cache_key(99));
  }
  // Switching grain on in the list leaves it off in the stage, which shows that the two records
  // are separate. stage_with() finds a stage by the type of its record, here the one at index 7.
  find_settings<GrainSettings>(p.settings)->enable_grain = true;
  EXPECT_FALSE(p.stage_with<GrainSettings>()->settings().get<GrainSettings>()->enable_grain);
  EXPECT_EQ(p.stage_with<GrainSettings>(), p.stages[7].get());
}

// The count asked for is raised to at least 1 and held at MAX_CACHE_ENTRIES, while the exposure
// stage keeps a single result whatever is asked. Creating a pipeline also resizes the shared table
// caches, so the loop reads them before another pipeline is made.
TEST(CreatePipeline, CacheCapacities) {
  struct Case {
    std::size_t asked;
    std::size_t exposure;
    std::size_t others;
  };
  // A count beyond the Cache control's top keeps as many results as the top.
  for (const Case c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{8, 1, 8}, Case{9, 1, MAX_CACHE_ENTRIES},
                       Case{std::numeric_limits<std::size_t>::max(), 1, MAX_CACHE_ENTRIES}}) {
    Pipeline p = create_pipeline(c.asked);
    EXPECT_EQ(p.output_caches[0]->capacity(), c.exposure) << c.asked;
    for (std::size_t i = 1; i < 12; ++i) EXPECT_EQ(p.output_caches[i]->capacity(), c.others) << c.asked << " " << i;
    EXPECT_EQ(table_caches().spectral->capacity(), c.others);
    EXPECT_EQ(table_caches().linear_scan->capacity(), c.others);
  }
  // The table caches are shared: one pipeline's stage resizes every pipeline's tables.
  Pipeline a = create_pipeline(3);
  Pipeline b = create_pipeline(3);
  // The stages resized here belong to different pipelines. The enlarger tables keep their 5 when
  // the scanner stage is set to 2, so a stage resizes its own tables alone; the scanner stage has
  // two, and both follow.
  a.stage_with<EnlargerSettings>()->set_cache_capacity(5);
  EXPECT_EQ(table_caches().enlarger->capacity(), 5u);
  b.stage_with<ScannerSettings>()->set_cache_capacity(2);
  EXPECT_EQ(table_caches().scanner->capacity(), 2u);
  EXPECT_EQ(table_caches().linear_scan->capacity(), 2u);
  EXPECT_EQ(table_caches().enlarger->capacity(), 5u);
}

template <class R>
R& live(Pipeline& p) {
  // There is no null check: the pipeline must hold a stage whose record type is R. The extra
  // template keyword is needed because the type of the expression before it depends on R.
  return *p.stage_with<R>()->settings_mut().template get<R>();
}

// Edits the stage's live record; answers the stage's identity test and the record's own.
using Edit = std::function<std::pair<bool, bool>(Pipeline&)>;
template <class R>
Edit edit(std::function<void(R&)> change) {
  // The change is captured by value because the Edit is called after edit() has returned. The
  // record is boxed after the change, so both answers judge the same edited values.
  return [change](Pipeline& p) {
    change(live<R>(p));
    return std::pair(p.stage_with<R>()->is_identity(), SettingsBox<R>(live<R>(p)).is_identity());
  };
}
Edit selective_band(std::function<void(SelectiveBand&)> band) {
  return edit<SelectiveSettings>([band](SelectiveSettings& s) {
    // The stage switch must be on, or the stage would be an identity whatever its band holds, as
    // the "selective stage off" case shows. The band starts from its defaults, and the callback
    // alters what the case is about.
    s.enabled = true;
    band(s.bands.emplace_back());
  });
}
Edit colorize_band(std::function<void(ColorizeBand&)> band) {
  return edit<ColorizeSettings>([band](ColorizeSettings& s) {
    s.enabled = true;
    band(s.bands.emplace_back());
  });
}

// By default the six optional effects are identities, while exposure, spectral, density, enlarger,
// paper and scanner are not.
TEST(StageIdentity, DefaultsAndRules) {
  Pipeline defaults = create_pipeline(1);
  std::vector<bool> identity;
  for (const auto& s : defaults.stages) identity.push_back(s->is_identity());
  EXPECT_THAT(identity, ElementsAre(false, true, true, true, false, true, false, true, false, false, false, true));

  // A NaN must not pass for "no effect": an HDR mix of 0 or -1 makes the stage an identity, but a
  // NaN mix does not. The lambdas below capture this constant by reference, so it has to outlive
  // the table.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Edit edit;
    bool identity;
  };
  const Case cases[] = {
      {"selective on, no bands", edit<SelectiveSettings>([](auto& s) { s.enabled = true; }), true},
      {"selective band of zero anchors", selective_band([](auto&) {}), true},
      {"selective band lifting lightness", selective_band([](auto& b) { b.lightness.v0 = 0.1f; }), false},
      {"selective band of NaN chroma", selective_band([&](auto& b) { b.chroma.v1 = nan; }), false},
      {"selective band of opacity 0", selective_band([](auto& b) { b.hue.v0 = 10.0f, b.qualifier.opacity = 0.0f; }), true},
      {"selective band of NaN opacity", selective_band([&](auto& b) { b.hue.v0 = 10.0f, b.qualifier.opacity = nan; }), false},
      {"selective band switched off", selective_band([](auto& b) { b.hue.v0 = 10.0f, b.enabled = false; }), true},
      {"selective stage off", edit<SelectiveSettings>([](auto& s) { s.bands.emplace_back().hue.v0 = 10.0f; }), true},
      {"colorize default band", colorize_band([](auto&) {}), false},
      {"colorize band of zero amount", colorize_band([](auto& b) { b.amount.v0 = b.amount.v1 = 0.0f; }), true},
      {"hdr on", edit<HdrSettings>([](auto& s) { s.enabled = true; }), false},
      {"hdr mix 0", edit<HdrSettings>([](auto& s) { s.enabled = true, s.mix = 0.0f; }), true},
      {"hdr mix negative", edit<HdrSettings>([](auto& s) { s.enabled = true, s.mix = -1.0f; }), true},
      {"hdr mix NaN", edit<HdrSettings>([&](auto& s) { s.enabled = true, s.mix = nan; }), false},
      {"optical negative boost", edit<OpticalSettings>([](auto& s) { s.halation.boost_ev = -1.0f; }), false},
      {"optical NaN boost", edit<OpticalSettings>([&](auto& s) { s.halation.boost_ev = nan; }), false},
      {"optical diffusion without strength",
       edit<OpticalSettings>([](auto& s) { s.diffusion.enabled = true, s.diffusion.strength = 0.0f; }), true},
      {"optical diffusion without scale",
       edit<OpticalSettings>([](auto& s) { s.diffusion.enabled = true, s.diffusion.spatial_scale = 0.0f; }), true},
      {"optical diffusion", edit<OpticalSettings>([](auto& s) { s.diffusion.enabled = true; }), false},
      {"optical lens blur of 0 um", edit<OpticalSettings>([](auto& s) { s.enable_lens_blur = true, s.lens_blur_um = 0.0f; }),
       true},
      {"optical lens blur", edit<OpticalSettings>([](auto& s) { s.enable_lens_blur = true; }), false},
      {"optical halation", edit<OpticalSettings>([](auto& s) { s.enable_halation = true; }), false},
      {"grain on", edit<GrainSettings>([](auto& s) { s.enable_grain = true; }), false},
      {"grain amount 0", edit<GrainSettings>([](auto& s) { s.enable_grain = true, s.grain_amount = 0.0f; }), true},
      {"grain mix 0", edit<GrainSettings>([](auto& s) { s.enable_grain = true, s.grain_mix = 0.0f; }), true},
      {"enlarger scanned inverted", edit<EnlargerSettings>([](auto& s) { s.route = NegativeOutput::ScanInverted; }), true},
      {"enlarger scanned raw", edit<EnlargerSettings>([](auto& s) { s.route = NegativeOutput::ScanRaw; }), true},
      {"sharpen on", edit<SharpenSettings>([](auto& s) { s.enabled = true; }), false},
  };
  for (const auto& c : cases) {
    // Each case gets a new pipeline, because its edit changes a live record and would carry over
    // into the next case.
    Pipeline p = create_pipeline(1);
    const auto [stage, record] = c.edit(p);
    EXPECT_EQ(stage, c.identity) << c.what;
    EXPECT_EQ(record, c.identity) << c.what;
  }
}

// Turning fast mode on enables the table and forces it to Large. Turning it off disables the table
// but does not bring back the earlier Small, so a round trip loses the resolution.
TEST(StageSettings, FastModeWritesTheTableSwitches) {
  SettingsBox<SpectralSettings> spectral;
  spectral.record().lut.resolution = LutResolution::Small;
  spectral.record().lut.enabled = false;
  spectral.set_fast(true);
  EXPECT_TRUE(spectral.record().lut.enabled);
  EXPECT_EQ(spectral.record().lut.resolution, LutResolution::Large);
  spectral.set_fast(false);
  EXPECT_FALSE(spectral.record().lut.enabled);
  EXPECT_EQ(spectral.record().lut.resolution, LutResolution::Large);

  Pipeline p = create_pipeline(1);
  // The loop ends with fast mode on, so the fingerprints compared below come from records that
  // have been through both settings.
  for (bool fast : {false, true}) {
    for (auto& s : p.settings) s->set_fast(fast);
    EXPECT_EQ(find_settings<EnlargerSettings>(p.settings)->lut.enabled, fast);
    EXPECT_EQ(find_settings<ScannerSettings>(p.settings)->lut.enabled, fast);
    EXPECT_EQ(find_settings<OpticalSettings>(p.settings)->enable_fast_optical, fast);
  }
  // Records without a fast form stay as they are.
  const Pipeline fresh = create_pipeline(1);
  // Indices 4, 5, 8 and 10 are left out: the spectral, optical, enlarger and scanner records do
  // change with fast mode.
  for (std::size_t i : {0u, 1u, 2u, 3u, 6u, 7u, 9u, 11u})
    EXPECT_EQ(p.settings[i]->fingerprint(), fresh.settings[i]->fingerprint()) << p.settings[i]->stage_name();
}

// The reach follows the switch: 0 while sharpening is off, 6.75 for the default record on this
// frame once it is on. The exposure record has a reach of 0 although its stage is not an identity.
TEST(StageSettings, ReachOfTheSharpenRecord) {
  SettingsBox<SharpenSettings> sharpen;
  const ReachContext frame{.film_profile = nullptr, .um_per_pixel = 6.0f, .frame_width = 6000, .quality = false};
  EXPECT_EQ(sharpen.reach(frame), 0.0f);
  sharpen.record().enabled = true;
  EXPECT_FLOAT_EQ(sharpen.reach(frame), 6.75f);
  EXPECT_EQ(sharpen.decimation_grid(frame), 1u);
  EXPECT_EQ(SettingsBox<ExposureSettings>().reach(frame), 0.0f);
}

// flags() gives each field a byte: the switch in the lowest, the space in the next, the last bool
// in the third. 0x010101 therefore has all three set, and 0x000100 has the space alone with both
// bools off.
TEST(StageSettings, SharedRecordsAndTheirPackedForms) {
  EXPECT_EQ((GamutCompression{}.flags()), 0x000001u);
  EXPECT_EQ((GamutCompression{true, GamutSpace::Cam16Ucs, true}.flags()), 0x010101u);
  EXPECT_EQ((GamutCompression{false, GamutSpace::Cam16Ucs, false}.flags()), 0x000100u);
  std::vector<std::uint32_t> nodes;
  for (auto r : {LutResolution::Small, LutResolution::Medium, LutResolution::Large, LutResolution::Huge})
    nodes.push_back(lut_nodes(r));
  EXPECT_THAT(nodes, ElementsAre(16u, 36u, 64u, 121u));
  // The stages that hold a table record give it their own resolution.
  EXPECT_EQ(SpectralSettings{}.lut.resolution, LutResolution::Large);
  EXPECT_EQ(EnlargerSettings{}.lut.resolution, LutResolution::Medium);
  EXPECT_EQ(ScannerSettings{}.lut.resolution, LutResolution::Medium);
}

TEST(SettingsSnapshot, RestoresIndependentCopies) {
  Pipeline p = create_pipeline(1);
  find_settings<GrainSettings>(p.settings)->grain_mix = 0.25f;
  // The snapshot holds copies, so the later edit to 0.75 leaves its 0.25 alone. Restoring copies
  // again; if it shared records, the edit to 0.5 below would reach the snapshot and the second
  // restore would bring back 0.5.
  const SettingsSnapshot snapshot = SettingsSnapshot::take(p.settings);
  find_settings<GrainSettings>(p.settings)->grain_mix = 0.75f;
  EXPECT_EQ(find_settings<GrainSettings>(snapshot.records())->grain_mix, 0.25f);

  snapshot.restore_into(p.settings);
  EXPECT_EQ(find_settings<GrainSettings>(p.settings)->grain_mix, 0.25f);
  find_settings<GrainSettings>(p.settings)->grain_mix = 0.5f;
  EXPECT_EQ(find_settings<GrainSettings>(snapshot.records())->grain_mix, 0.25f);
  snapshot.restore_into(p.settings);
  EXPECT_EQ(find_settings<GrainSettings>(p.settings)->grain_mix, 0.25f);

  // Applied to the stages, the snapshot changes their keys but not their caches.
  Stage& grain = *p.stage_with<GrainSettings>();
  // The edits so far went to the list, so this key belongs to the stage's default record. The
  // result stored under it must survive set_settings(), so that a return to the earlier settings
  // can find it.
  const std::uint64_t before = grain.cache_key(1);
  grain.output_cache()->put(before, StageImage::host(HostFrame::zeros(1, 1)));
  for (std::size_t i = 0; i < p.stages.size(); ++i) p.stages[i]->set_settings(*snapshot.records()[i]);
  EXPECT_NE(grain.cache_key(1), before);
  EXPECT_TRUE(grain.is_cached(before));
}

using StageSettingsDeathTest = ::testing::Test;

TEST(StageSettingsDeathTest, WrongRecordEndsTheProgram) {
  // The threadsafe style runs the test binary again for the child process instead of continuing
  // from a fork, which avoids trouble with threads that already exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Pipeline p = create_pipeline(1);
  EXPECT_DEATH(p.stage_with<GrainSettings>()->set_settings(*p.settings[0]),
               "stage 'Stage 7: Grain' was handed 'Stage 1: Exposure Adjustment' settings");
  // Records are restored by position, so a list of another length is refused. The backslashes in
  // the message escape the parentheses, as the expected text is a regular expression.
  SettingsList shorter;
  shorter.push_back(p.settings[0]->clone_box());
  EXPECT_DEATH(SettingsSnapshot::take(p.settings).restore_into(shorter),
               "a snapshot restores into the pipeline it was taken from \\(left: 12, right: 1\\)");
}

// The stages before the spectral one get through a black host frame. The missing profile then
// comes back as an error with the stage's name in front, and the process goes on.
TEST(Pipeline, RunWithoutAFilmProfileStopsAtTheSpectralStage) {
  Pipeline p = create_pipeline(1);
  RunContext run;
  run.placement = {2, 2, 0, 0};
  HostFrame f = HostFrame::zeros(2, 2);
  auto done = run_stages(p, run, StageImage::host(std::move(f)), FinishMode::None);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Stage 2: Spectral Upsampling: the run carries no film profile");
}

}  // namespace
}  // namespace talvane::film_simulation
