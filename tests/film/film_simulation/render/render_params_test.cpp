// The render parameters as the settings hash takes them, and the headless defaults.
#include <gtest/gtest.h>

#include <functional>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/render/render_params.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"

namespace talvane::settings {
namespace {

// The size is asserted rather than expected because the loop below indexes twelve records.
// Comparing fingerprints index by index ties both the default values and the order of the records
// to those of a fresh pipeline.
TEST(RenderParams, DefaultsNameTheStocksAndHoldTwelveDefaultRecords) {
  const RenderDefaults d = default_render_params();
  EXPECT_EQ(d.params.film_stock, "kodak_gold_200");
  EXPECT_EQ(d.params.paper_stock, "kodak_supra_endura");
  ASSERT_EQ(d.settings.size(), 12u);
  const film_simulation::Pipeline fresh = film_simulation::create_pipeline(4);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(d.settings[i]->fingerprint(), fresh.settings[i]->fingerprint()) << i;
}

TEST(RenderParams, TheHashFollowsTheLookAndNothingElse) {
  const RenderDefaults d = default_render_params();
  const std::uint64_t base = settings_hash(d.params, d.settings);
  struct Case {
    const char* what;
    std::function<void(RenderParams&)> change;
    bool changes_hash;
  };
  // The last three rows are left out of the hash. The pooling and cache switches are counted in,
  // although they sit in the same performance group as two of the rows left out.
  const Case cases[] = {
      {"display mode", [](RenderParams& p) { p.input.display_mode = DisplayMode::Raw; }, true},
      {"demosaic algorithm", [](RenderParams& p) { p.input.demosaic.algorithm = DemosaicAlgorithm::Dcb; }, true},
      {"dcb enhance", [](RenderParams& p) { p.input.demosaic.dcb_enhance = true; }, true},
      {"still gamma", [](RenderParams& p) { p.input.still_gamma = InputGamma::CanonLog3; }, true},
      {"denoise threshold", [](RenderParams& p) { p.denoise.threshold = 24.0f; }, true},
      {"crop on", [](RenderParams& p) { p.crop = CropRect{}; }, true},
      {"white balance blue", [](RenderParams& p) { p.white_balance.blue = 1.5f; }, true},
      {"film stock", [](RenderParams& p) { p.film_stock = "kodak_portra_400"; }, true},
      {"buffer pooling", [](RenderParams& p) { p.performance.enable_buffer_pooling = false; }, true},
      {"cache", [](RenderParams& p) { p.performance.enable_cache = false; }, true},
      {"capture sharpening", [](RenderParams& p) { p.capture_sharpen.enabled = true; }, false},
      {"gpu", [](RenderParams& p) { p.performance.gpu = false; }, false},
      {"cache entries", [](RenderParams& p) { p.performance.cache_entries_per_stage = 9; }, false},
  };
  for (const Case& c : cases) {
    // Each case edits its own copy of the defaults, so a difference from the base hash comes from
    // that one change.
    RenderParams p = d.params;
    c.change(p);
    EXPECT_EQ(settings_hash(p, d.settings) != base, c.changes_hash) << c.what;
  }

  // The rectangle counts only while the crop is on.
  RenderParams on = d.params;
  on.crop = CropRect{};
  RenderParams moved = on;
  moved.crop->x = 0.25f;
  EXPECT_NE(settings_hash(moved, d.settings), settings_hash(on, d.settings));

  // Stock ids are delimited: ("ab", "c") and ("a", "bc") differ.
  RenderParams ab = d.params, a = d.params;
  // Both pairs run together to "abc", so a hash fed the bare ids one after the other would give
  // the same value for two different looks.
  ab.film_stock = "ab";
  ab.paper_stock = "c";
  a.film_stock = "a";
  a.paper_stock = "bc";
  EXPECT_NE(settings_hash(ab, d.settings), settings_hash(a, d.settings));

  // Stage settings enter too; the band records only in the full hash.
  film_simulation::SettingsList list = film_simulation::create_pipeline(1).settings;
  // The returned pointer leads into the list itself, so the edit is seen by the hash that takes
  // the list on the next line.
  film_simulation::find_settings<film_simulation::stages::GrainSettings>(list)->grain_amount = 0.5f;
  EXPECT_NE(settings_hash(d.params, list), base);
  film_simulation::SettingsList banded = film_simulation::create_pipeline(1).settings;
  // One band with default values is enough to change the full hash.
  film_simulation::find_settings<film_simulation::stages::SelectiveSettings>(banded)->bands.emplace_back();
  EXPECT_NE(settings_hash(d.params, banded), base);
  // Equality here also shows that, bands aside, this list hashes like the default records, so the
  // inequality above comes from the added band.
  EXPECT_EQ(settings_hash_without_bands(d.params, banded), settings_hash_without_bands(d.params, d.settings));
}

}  // namespace
}  // namespace talvane::settings
