// Reset, modified marks and JSON values of the film group.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "sidebar/modules/film_modules.hpp"
#include "sidebar/modules/module.hpp"
#include "support/module_checks.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::modules {
namespace {

using namespace film_simulation::stages;
using testing::apply_json;
using testing::modified;
using testing::reset;
using testing::to_json;

// Checks the film group's modules from the outside: tests edit fields of a ModuleFixture directly,
// or patch them with apply_json, then ask modified, reset and to_json about the module by its
// ModuleId. Those helpers and the direct edits work on the same fixture state, so a reference
// taken from fx.stage shows what a reset or patch wrote. The looping tests build a new fixture for
// each case, which keeps one edit from reaching the next. NaN is the hardest edit for a modified
// mark, since it compares unequal even to itself.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// One edit per case, of a field far from the obvious ones; the module is modified after
// it and not after its reset.
TEST(FilmState, AnEditedFieldIsModifiedUntilReset) {
  struct Case {
    const char* what;
    ModuleId id;
    // Runs on a fixture already seen as unmodified, so it has to move a field away from its
    // default or the case fails.
    std::function<void(testing::ModuleFixture&)> edit;
  };
  // The film stock entry differs from the default kodak_gold_200 only by its capital K, so the
  // mark must compare names with exact case. The selective entry adds one band and leaves the
  // switch off, while the colorize entry turns on the switch alone: either kind of change is
  // enough.
  const std::vector<Case> cases{
      {"film stock", ModuleId::film_stock, [](testing::ModuleFixture& fx) { fx.params.film_stock = "Kodak_gold_200"; }},
      {"spectral table", ModuleId::spectral, [](testing::ModuleFixture& fx) { fx.stage<SpectralSettings>().lut.resolution = LutResolution::Medium; }},
      {"spectral compression", ModuleId::spectral,
       [](testing::ModuleFixture& fx) { fx.stage<SpectralSettings>().input_compression = InputCompression::Off; }},
      {"optical NaN", ModuleId::optical, [](testing::ModuleFixture& fx) { fx.stage<OpticalSettings>().lens_blur_um = NaN; }},
      {"optical triple", ModuleId::optical,
       [](testing::ModuleFixture& fx) { fx.stage<OpticalSettings>().halation.scatter_tail_weight[2] = 0.5f; }},
      {"optical diffusion", ModuleId::optical,
       [](testing::ModuleFixture& fx) { fx.stage<OpticalSettings>().diffusion.family = DiffusionFamily::ProMist; }},
      {"optical fast", ModuleId::optical, [](testing::ModuleFixture& fx) { fx.stage<OpticalSettings>().enable_fast_optical = false; }},
      {"density switch", ModuleId::film_density, [](testing::ModuleFixture& fx) { fx.stage<DensitySettings>().enable_dir = false; }},
      {"density chemistry", ModuleId::film_density,
       [](testing::ModuleFixture& fx) { fx.stage<DensitySettings>().chemistry.developer_exhaustion = 0.1f; }},
      {"grain statistics", ModuleId::grain,
       [](testing::ModuleFixture& fx) { fx.stage<GrainSettings>().grain_statistics = Statistics::Fast; }},
      {"enlarger route", ModuleId::enlarger, [](testing::ModuleFixture& fx) { fx.stage<EnlargerSettings>().route = NegativeOutput::ScanRaw; }},
      {"enlarger illuminant case", ModuleId::enlarger,
       [](testing::ModuleFixture& fx) { fx.stage<EnlargerSettings>().enlarger_illuminant = "th-kg3-l"; }},
      {"enlarger factor", ModuleId::enlarger,
       [](testing::ModuleFixture& fx) { fx.stage<EnlargerSettings>().print_exposure_factor.compensate = false; }},
      {"selective band only", ModuleId::selective, [](testing::ModuleFixture& fx) { fx.stage<SelectiveSettings>().bands.resize(1); }},
      {"colorize switch only", ModuleId::colorize, [](testing::ModuleFixture& fx) { fx.stage<ColorizeSettings>().enabled = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ModuleFixture fx;
    // Without this check, a module that counted as modified from the start would make the check
    // after the edit pass for the wrong reason.
    EXPECT_FALSE(modified(fx, c.id));
    c.edit(fx);
    EXPECT_TRUE(modified(fx, c.id));
    reset(fx, c.id);
    EXPECT_FALSE(modified(fx, c.id));
  }
}

TEST(FilmState, ResetsWriteTheDefaultsAndReleaseTheBands) {
  testing::ModuleFixture fx;
  fx.params.film_stock = "fujifilm_c200";
  reset_film_stock(fx.params);
  EXPECT_EQ(fx.params.film_stock, "kodak_gold_200");

  // The reference is held across the reset, so the checks below also need the reset to write into
  // the same settings object.
  auto& selective = fx.stage<SelectiveSettings>();
  selective.enabled = true;
  selective.bands.resize(3);
  reset(fx, ModuleId::selective);
  EXPECT_FALSE(selective.enabled);
  EXPECT_TRUE(selective.bands.empty());
  // An empty vector may still hold its memory. After resize(3) the capacity is at least 3 and
  // clear() would keep it, so only a reset that gives up the storage gets to 0.
  EXPECT_EQ(selective.bands.capacity(), 0u);

  // The density functions also work on a bare settings record, with no fixture or ModuleId.
  DensitySettings density;
  density.dir_diffusion_tail_um = 1.0f;
  // The reset has to overwrite this value with a real number, because a NaN left behind would
  // still count as modified.
  density.chemistry.gamma_factor_blue = NaN;
  EXPECT_TRUE(density_settings_modified(density));
  density_settings_default(density);
  EXPECT_FALSE(density_settings_modified(density));
  EXPECT_TRUE(density.enable_dir);
  EXPECT_EQ(density.dir_diffusion_tail_weight, 0.03f);

  // The enlarger's reset takes the route back to Print as well.
  auto& enlarger = fx.stage<EnlargerSettings>();
  enlarger.route = NegativeOutput::ScanInverted;
  enlarger.dichroic_c = 4.0f;
  reset(fx, ModuleId::enlarger);
  EXPECT_EQ(enlarger.route, NegativeOutput::Print);
  EXPECT_EQ(enlarger.dichroic_c, 0.0f);
}

TEST(FilmState, EnlargerJsonLeavesTheRouteToOtherModules) {
  testing::ModuleFixture fx;
  auto& enlarger = fx.stage<EnlargerSettings>();
  // A route other than the default Print lets the end of the test tell three results apart:
  // ScanInverted means it was kept, ScanRaw that the patch was taken, Print that it was reset.
  enlarger.route = NegativeOutput::ScanInverted;
  const json::Value v = to_json(fx, ModuleId::enlarger);
  ASSERT_TRUE(v.if_object());
  EXPECT_FALSE(v.if_object()->find("route"));
  EXPECT_TRUE(v.if_object()->find("dichroic_y"));

  // The route key is skipped, not refused: the call succeeds and dichroic_y from the same patch is
  // still written.
  EXPECT_TRUE(apply_json(fx, ModuleId::enlarger, R"({"route": "ScanRaw", "dichroic_y": 10})"));
  EXPECT_EQ(enlarger.dichroic_y, 10.0f);
  EXPECT_EQ(enlarger.route, NegativeOutput::ScanInverted);
}

TEST(FilmState, PatchesChangeOnlyWhatTheyCarry) {
  testing::ModuleFixture fx;
  auto& density = fx.stage<DensitySettings>();
  // The patch goes one level down. gamma_factor, a sibling inside chemistry, and enable_dir,
  // outside it, must both keep their values.
  EXPECT_TRUE(apply_json(fx, ModuleId::film_density, R"({"chemistry": {"gamma_factor_red": 1.5}})"));
  EXPECT_EQ(density.chemistry.gamma_factor_red, 1.5f);
  EXPECT_EQ(density.chemistry.gamma_factor, 1.0f);
  EXPECT_TRUE(density.enable_dir);

  auto& colorize = fx.stage<ColorizeSettings>();
  // The empty object still makes a band, and its missing keys take the band's defaults, such as
  // the hue of 250.
  EXPECT_TRUE(apply_json(fx, ModuleId::colorize, R"({"enabled": true, "bands": [{}]})"));
  EXPECT_TRUE(colorize.enabled);
  ASSERT_EQ(colorize.bands.size(), 1u);
  EXPECT_EQ(colorize.bands[0].target_hue_deg, 250.0f);
}

TEST(FilmState, UnreadablePatchesChangeNothing) {
  struct Case {
    ModuleId id;
    const char* patch;
  };
  // The object patches for grain, optical and spectral pair a readable member with a bad one: text
  // for a number, a negative bounce count, an unknown enum name. A reader that wrote members as it
  // went would leave the good one behind. The film stock's value is a bare string, so both a
  // number and an object are refused.
  const Case cases[] = {
      {ModuleId::grain, R"({"grain_amount": "a lot", "grain_mix": 0.5})"},
      {ModuleId::optical, R"({"enable_halation": true, "halation": {"halation_n_bounces": -1}})"},
      {ModuleId::spectral, R"({"scene_light": true, "input_compression": "Sideways"})"},
      {ModuleId::film_stock, R"(5)"},
      {ModuleId::film_stock, R"({"stock": "kodak_portra_400"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    testing::ModuleFixture fx;
    // Taken from the same fixture before the patch, so the comparison covers all the fields that
    // the module's JSON carries, not just those named in the patch.
    const json::Value before = to_json(fx, c.id);
    EXPECT_FALSE(apply_json(fx, c.id, c.patch));
    EXPECT_EQ(to_json(fx, c.id), before);
  }
}

TEST(FilmState, FilmStockIsAString) {
  testing::ModuleFixture fx;
  EXPECT_EQ(to_json(fx, ModuleId::film_stock), json::Value("kodak_gold_200"));
  // The inner quotes belong to the JSON text: the patch is a string value, not a bare word.
  EXPECT_TRUE(apply_json(fx, ModuleId::film_stock, R"("kodak_portra_400")"));
  EXPECT_EQ(fx.params.film_stock, "kodak_portra_400");
  EXPECT_TRUE(modified(fx, ModuleId::film_stock));
}

}  // namespace
}  // namespace talvane::sidebar::modules
