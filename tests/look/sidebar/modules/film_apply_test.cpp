// Values applied to the film group's controls: conversions, refusals, option tables and
// the rows that take values only.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "support/module_checks.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ApplyEntry;
using controls::ControlId;
using controls::Ctl;
using controls::CtlOp;
using controls::ModuleId;
using film_simulation::stages::EnlargerSettings;
using film_simulation::stages::GrainSettings;
using film_simulation::stages::InputCompression;
using film_simulation::stages::OpticalSettings;
using film_simulation::stages::SpectralSettings;
using testing::Applied;
using testing::apply;
using testing::entry;

// Rounded, then saturated into the count, whatever the slider's 1..6.
TEST(FilmApply, BouncesAreRoundedAndSaturatedIntoTheCount) {
  struct Case {
    // The number the entry carries, and below it the count expected in halation_n_bounces
    // afterwards.
    float num;
    std::uint32_t stored;
  };
  // The half in 2.5 goes up to 3, while 2.4 drops to 2. 100 passes through although the slider
  // ends at 6, and -3 and -0.4 both end at 0. 1e10 does not fit 32 bits, so it lands on
  // 4294967295, the largest std::uint32_t, where a bare cast would be undefined.
  const Case cases[] = {
      {2.5f, 3}, {2.4f, 2}, {6.0f, 6}, {100.0f, 100}, {-3.0f, 0}, {-0.4f, 0}, {1e10f, 4294967295u},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so no count written by an earlier case can satisfy a later one.
    testing::ModuleFixture fx;
    const Applied a = apply(fx, ModuleId::optical, {entry("halation_bounces", CtlOp::of_num(c.num))});
    EXPECT_TRUE(a.changed) << c.num;
    // all_discrete is a state rather than a tally: a number leaves 0, while two choice entries
    // applied together leave 1 in the choices test below.
    EXPECT_EQ(a.all_discrete, 0);
    EXPECT_EQ(fx.stage<OpticalSettings>().halation.halation_n_bounces, c.stored) << c.num;
  }
}

TEST(FilmApply, GamutCompressionSwitchWritesTheEnumeration) {
  testing::ModuleFixture fx;
  // The reference is taken once and read after each apply, so the test also relies on values being
  // written into this same settings object.
  auto& spectral = fx.stage<SpectralSettings>();
  // The control is a plain switch but its field is an enumeration: false stores Off and true
  // stores TowardLocus, as the last step checks.
  EXPECT_TRUE(apply(fx, ModuleId::spectral, {entry("spectral_gamut_compression", CtlOp::of_flag(false))}).changed);
  EXPECT_EQ(spectral.input_compression, InputCompression::Off);
  // An entry for another control leaves the enumeration alone.
  apply(fx, ModuleId::spectral, {entry("spectral_scene_light", CtlOp::of_flag(true))});
  EXPECT_EQ(spectral.input_compression, InputCompression::Off);
  EXPECT_TRUE(spectral.scene_light);
  apply(fx, ModuleId::spectral, {entry("spectral_gamut_compression", CtlOp::of_flag(true))});
  EXPECT_EQ(spectral.input_compression, InputCompression::TowardLocus);
}

TEST(FilmApply, ChoicesStoreTheirMemberAndRefusePositionsBeyondTheOptions) {
  testing::ModuleFixture fx;
  auto& grain = fx.stage<GrainSettings>();
  // The headless defaults already select position 2, Gauss. Starting from Exact makes the write of
  // choice 2 below a visible change.
  grain.grain_statistics = film_simulation::stages::Statistics::Exact;
  Applied a = apply(fx, ModuleId::grain,
                    {entry("grain_statistics", CtlOp::of_choice(2)), entry("grain_texture", CtlOp::of_choice(1))});
  EXPECT_TRUE(a.changed);
  // Two entries arrived and the value is still 1: it says that what was applied was discrete, not
  // how many entries there were.
  EXPECT_EQ(a.all_discrete, 1);
  EXPECT_EQ(grain.grain_statistics, film_simulation::stages::Statistics::Gaussian);
  EXPECT_EQ(grain.grain_texture, film_simulation::stages::Texture::GrainOnly);

  // Both positions are one past the end: grain_statistics has options 0 to 2 and grain_texture has
  // 0 and 1.
  a = apply(fx, ModuleId::grain, {entry("grain_statistics", CtlOp::of_choice(3)), entry("grain_texture", CtlOp::of_choice(2))});
  EXPECT_FALSE(a.changed);
  // Errors follow the order in which the module body visits its rows, not the order of the
  // entries. The texture row comes before the statistics row, so its error is first although its
  // entry was second. Each message gives the reason, then a second line listing the valid
  // positions.
  EXPECT_EQ(a.errors, (std::vector<std::string>{"value is not one of this control's options\noptions of grain_texture: 0 Image+grain, 1 Grain only",
                                                "value is not one of this control's options\noptions of grain_statistics: 0 Exact, 1 Fast, 2 Gauss"}));
  // A refused position leaves the member stored by the earlier apply in place.
  EXPECT_EQ(grain.grain_statistics, film_simulation::stages::Statistics::Gaussian);

  auto& optical = fx.stage<OpticalSettings>();
  a = apply(fx, ModuleId::optical, {entry("diffusion_family", CtlOp::of_choice(4))});
  EXPECT_EQ(a.errors, std::vector<std::string>{"value is not one of this control's options\noptions of diffusion_family: 0 Glimmer, 1 BPM, 2 Mist, 3 Bloom"});
  // Position 4 was refused, so the family is still the default, position 1, listed as BPM.
  EXPECT_EQ(optical.diffusion.family, film_simulation::stages::DiffusionFamily::BlackProMist);
  apply(fx, ModuleId::optical, {entry("diffusion_family", CtlOp::of_choice(3))});
  EXPECT_EQ(optical.diffusion.family, film_simulation::stages::DiffusionFamily::CineBloom);

  auto& enlarger = fx.stage<EnlargerSettings>();
  apply(fx, ModuleId::enlarger,
        {entry("enlarger_lut_resolution", CtlOp::of_choice(3)), entry("enlarger_lut_interpolation", CtlOp::of_choice(0))});
  // Positions count from 0, so 3 is the last of the four resolutions, listed as 121³, and 0 is the
  // first interpolation.
  EXPECT_EQ(enlarger.lut.resolution, film_simulation::stages::LutResolution::Huge);
  EXPECT_EQ(enlarger.lut.interpolation, film_simulation::stages::LutInterpolation::Trilinear);
}

// Values reach rows in dimmed and Advanced sections, unclamped, and each host's
// diffusion rows edit only that host's block.
TEST(FilmApply, SectionRowsTakeValuesAndKeepToTheirHost) {
  testing::ModuleFixture fx;
  auto& grain = fx.stage<GrainSettings>();
  // Grain has to be off for its rows to sit in a dimmed section. If that default changed, the
  // checks below would no longer cover the case, so the test stops here.
  ASSERT_FALSE(grain.enable_grain);
  EXPECT_TRUE(apply(fx, ModuleId::grain,
                    {entry("grain_amount", CtlOp::of_num(100.0f)), entry("grain_blur", CtlOp::of_num(7.0f))})
                  .changed);
  // The Amount slider ends at 8, yet 100 is stored as it came. The slider's range binds the
  // slider, not an applied value.
  EXPECT_EQ(grain.grain_amount, 100.0f) << "beyond the slider's range";
  EXPECT_EQ(grain.grain_blur, 7.0f);

  auto& optical = fx.stage<OpticalSettings>();
  auto& enlarger = fx.stage<EnlargerSettings>();
  // One list serves both hosts. The entries carry the enlarger's identities, so the optical body
  // finds nothing of its own in it, although its diffusion rows have the same layout.
  const std::vector<ApplyEntry> print_rows{entry("print_diffusion_size", CtlOp::of_num(2.0f)),
                                           entry("print_diffusion_bloom_size", CtlOp::of_num(0.25f)),
                                           entry("print_diffusion", CtlOp::of_num(1.5f))};
  EXPECT_FALSE(apply(fx, ModuleId::optical, print_rows).changed);
  EXPECT_TRUE(apply(fx, ModuleId::enlarger, print_rows).changed);
  EXPECT_EQ(enlarger.diffusion.spatial_scale, 2.0f);
  EXPECT_EQ(enlarger.diffusion.bloom_size, 0.25f);
  EXPECT_EQ(enlarger.diffusion.strength, 1.5f);
  // The optical block keeps its defaults, size 1.0 and strength 0.5, after the enlarger has stored
  // 2.0 and 1.5.
  EXPECT_EQ(optical.diffusion.spatial_scale, 1.0f);
  EXPECT_EQ(optical.diffusion.strength, 0.5f);

  // A pair's two halves in one list are both written.
  apply(fx, ModuleId::optical,
        {entry("diffusion_halo", CtlOp::of_num(3.0f)), entry("diffusion_halo_size", CtlOp::of_num(0.5f))});
  EXPECT_EQ(optical.diffusion.halo_intensity, 3.0f);
  EXPECT_EQ(optical.diffusion.halo_size, 0.5f);
}

TEST(FilmApply, SwitchSliderRowsTakeValuesOnly) {
  testing::ModuleFixture fx;
  auto& optical = fx.stage<OpticalSettings>();
  // Halation is switched on first, so that the false applied next is a real change.
  optical.enable_halation = true;
  Applied a = apply(fx, ModuleId::optical, {entry("halation_enabled", CtlOp::of_flag(false))});
  EXPECT_TRUE(a.changed);
  EXPECT_FALSE(optical.enable_halation);
  // The switch and the slider beside it are separate controls: turning halation off keeps its
  // amount for when it comes back on.
  EXPECT_EQ(optical.halation.halation_amount, 1.0f);

  // A Draw entry for the slider half draws nothing and changes nothing, but still counts.
  a = apply(fx, ModuleId::optical, {entry("lens_blur", CtlOp::of(controls::OpKind::Draw))});
  EXPECT_FALSE(a.changed);
  EXPECT_EQ(a.all_discrete, 1);
}

TEST(FilmApply, FilmStockTakesPositionsOfTheGroupedList) {
  testing::ModuleFixture fx;
  // The position is looked up in the stock list and the profile's name is stored, not the number.
  EXPECT_TRUE(apply(fx, ModuleId::film_stock, {entry("film_stock", CtlOp::of_choice(0))}).changed);
  EXPECT_EQ(fx.params.film_stock, "kodak_portra_160");
  // The index byte of a Film Stock identity carries no meaning.
  const std::vector<ApplyEntry> odd{{ControlId{static_cast<std::uint8_t>(ModuleId::film_stock), 5},
                                     CtlOp::of_choice(19)}};
  EXPECT_TRUE(apply(fx, ModuleId::film_stock, odd).changed);
  EXPECT_EQ(fx.params.film_stock, "kodak_kodachrome_64");
  // The list holds twenty stocks, so 19 above is the last position and 20 the first one refused.
  // The stored name stays as it was.
  const Applied a = apply(fx, ModuleId::film_stock, {entry("film_stock", CtlOp::of_choice(20))});
  EXPECT_FALSE(a.changed);
  EXPECT_EQ(a.errors, std::vector<std::string>{"film_stock has no option 20\noptions: 0 to 19"});
  EXPECT_EQ(fx.params.film_stock, "kodak_kodachrome_64");
}

TEST(FilmApply, AStoredStockThatNoProfileAnswersToIsReportedAndKept) {
  testing::ModuleFixture fx;
  fx.params.film_stock = "kodak_gold_300";
  Ctl spec = Ctl::describe();
  // Describing reports the unknown name and adds no control, so a missing row comes with its
  // reason.
  module_body(ModuleId::film_stock, fx.ctx, spec);
  EXPECT_TRUE(spec.specs.empty());
  EXPECT_EQ(spec.errors, std::vector<std::string>{"film_stock is set to kodak_gold_300, which no profile answers to"});
  // Position 0 is valid in itself, as the test above shows, but is refused while the stored name
  // is unknown. The name therefore survives an apply and is not silently replaced.
  const Applied a = apply(fx, ModuleId::film_stock, {entry("film_stock", CtlOp::of_choice(0))});
  EXPECT_FALSE(a.changed);
  EXPECT_EQ(a.errors.size(), 1u);
  EXPECT_EQ(fx.params.film_stock, "kodak_gold_300");
}

TEST(FilmApply, BandSwitchesMatchOnTheModuleAlone) {
  testing::ModuleFixture fx;
  // The described switch has index 0. An entry with index 3 still reaches it, because the body
  // compares the module and not the index.
  const std::vector<ApplyEntry> odd{{ControlId{static_cast<std::uint8_t>(ModuleId::selective), 3},
                                     CtlOp::of_flag(true)}};
  EXPECT_TRUE(apply(fx, ModuleId::selective, odd).changed);
  EXPECT_TRUE(fx.stage<film_simulation::stages::SelectiveSettings>().enabled);
  // The same entry handed to the other band module changes nothing, since its identity names
  // selective.
  EXPECT_FALSE(apply(fx, ModuleId::colorize, odd).changed);
}

TEST(FilmApplyDeathTest, WrongKindsStopWithTheControlsKindWord) {
  // A value of the wrong kind ends the process, unlike an option out of range, which is refused
  // with an error. The message is a regular expression, hence the escaped parentheses.
  struct Case {
    ModuleId module;
    std::string_view key;
    CtlOp op;
    const char* message;
  };
  // The wording follows the control's declared kind, then the kind and value that arrived. Note
  // that film_stock is called a segmented control, and that whole numbers print with a decimal, as
  // in 1.0.
  const Case cases[] = {
      {ModuleId::optical, "halation_bounces", CtlOp::of_flag(true),
       "halation_bounces is declared as a slider, but a Flag\\(true\\) arrived for it"},
      {ModuleId::optical, "scatter_core", CtlOp::of_num(0.5f),
       "scatter_core is declared as a triple, but a Num\\(0.5\\) arrived for it"},
      {ModuleId::grain, "grain_enabled", CtlOp::of_num(1.0f),
       "grain_enabled is declared as a switch, but a Num\\(1.0\\) arrived for it"},
      {ModuleId::film_stock, "film_stock", CtlOp::of_num(3.0f),
       "film_stock is declared as a segmented control, but a Num\\(3.0\\) arrived for it"},
      {ModuleId::enlarger, "print_diffusion_core_size", CtlOp::of_choice(1),
       "print_diffusion_core_size is declared as a slider, but a Choice\\(1\\) arrived for it"},
      {ModuleId::film_density, "dir_enabled", CtlOp::of_choice(0),
       "dir_enabled is declared as a switch, but a Choice\\(0\\) arrived for it"},
  };
  for (const Case& c : cases) {
    testing::ModuleFixture fx;
    const std::vector<ApplyEntry> entries{entry(c.key, c.op)};
    // The statement runs in a child process, so the stop there does not end the loop over the
    // cases.
    EXPECT_DEATH(apply(fx, c.module, entries), c.message) << c.key;
  }
}

}  // namespace
}  // namespace talvane::sidebar::modules
