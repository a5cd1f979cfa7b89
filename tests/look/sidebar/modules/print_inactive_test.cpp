/*
 * Checks which modules report themselves as unused for a given film and enlarger route, and how a
 * slider's default is looked up among described controls. The reason tests edit a fixture's film
 * stock or stages first and then query through its context; the lookup test needs no fixture and
 * works on specs built by hand.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "film_simulation/stages/enlarger_stage.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/inactive.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::ControlId;
using controls::ControlSpec;
using controls::ModuleId;
using controls::SpecKind;
using film_simulation::stages::EnlargerSettings;
using film_simulation::stages::NegativeOutput;

TEST(InactiveReason, SlideFilmAndScanningRoutes) {
  constexpr std::string_view SLIDE = "Not used for slide film";
  constexpr std::string_view SCANNING = "Not used when scanning the negative";
  struct Case {
    std::string_view film;
    NegativeOutput route;
    std::optional<std::string_view> printing;    // Enlarger, Paper Stock, Paper Development
    std::optional<std::string_view> conversion;  // Negative Conversion
  };
  // Slide film outranks the route: kodak_kodachrome_64 with ScanRaw gives the slide reason, not
  // the scanning one. For negative film the scanning routes silence the printing modules alone,
  // and Negative Conversion has no reason on any of the three routes.
  const Case cases[] = {
      {"kodak_gold_200", NegativeOutput::Print, std::nullopt, std::nullopt},
      {"kodak_gold_200", NegativeOutput::ScanInverted, SCANNING, std::nullopt},
      {"kodak_gold_200", NegativeOutput::ScanRaw, SCANNING, std::nullopt},
      {"fujifilm_velvia_100", NegativeOutput::Print, SLIDE, SLIDE},
      {"kodak_kodachrome_64", NegativeOutput::ScanRaw, SLIDE, SLIDE},
      // A key outside the stock list is no slide film.
      {"made_up_reversal", NegativeOutput::Print, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.film) + " route " + std::to_string(int(c.route)));
    testing::ModuleFixture fx;
    fx.params.film_stock = std::string(c.film);
    fx.stage<EnlargerSettings>().route = c.route;
    for (ModuleId id : {ModuleId::enlarger, ModuleId::paper_stock, ModuleId::paper_development})
      EXPECT_EQ(inactive_reason(id, fx.ctx), c.printing) << int(id);
    EXPECT_EQ(inactive_reason(ModuleId::negative_conversion, fx.ctx), c.conversion);
    for (ModuleId id : {ModuleId::scanner, ModuleId::grain, ModuleId::sharpen, ModuleId::about})
      EXPECT_EQ(inactive_reason(id, fx.ctx), std::nullopt) << int(id);
  }
}

TEST(InactiveReasonDeathTest, NeedsAnEnlarger) {
  testing::ModuleFixture fx;
  // Takes the enlarger out of the fixture's pipeline and leaves the other stages in place, so its
  // absence is what the call below runs into.
  std::erase_if(fx.stages, [](const auto& s) { return s->as_any().template is<EnlargerSettings>(); });
  // Grain gets no reason in the test above, yet asking about it still dies here: the enlarger is
  // required before the module is considered.
  EXPECT_DEATH(inactive_reason(ModuleId::grain, fx.ctx), "the pipeline has an enlarger");
}

TEST(SpecSliderDefault, FirstSliderOfTheControl) {
  const auto slider = [](ControlId id, float def) {
    ControlSpec s;
    s.kind = SpecKind::Slider;
    s.id = id;
    s.default_value = def;
    return s;
  };
  ControlSpec sharpen_switch;
  sharpen_switch.kind = SpecKind::Switch;
  sharpen_switch.id = ControlId::of(ModuleId::sharpen, 1);
  // Two sharpen sliders share one id so that order matters: the lookup must return 0.7, the
  // earlier, and not 0.2. Index 2 and the scanner module match nothing and give an empty result.
  const std::vector<ControlSpec> specs{
      sharpen_switch,  // not a slider: passed over
      slider(ControlId::of(ModuleId::sharpen, 1), 0.7f),
      slider(ControlId::of(ModuleId::sharpen, 1), 0.2f),
      slider(ControlId::of(ModuleId::selective, 4), 3.0f),
  };
  EXPECT_EQ(spec_slider_default(specs, ModuleId::sharpen, 1), 0.7f);
  EXPECT_EQ(spec_slider_default(specs, ModuleId::sharpen, 2), std::nullopt);
  EXPECT_EQ(spec_slider_default(specs, ModuleId::scanner, 1), std::nullopt);
  // Selective matches on the module alone, whatever the index.
  EXPECT_EQ(spec_slider_default(specs, ModuleId::selective, 0), 3.0f);
  EXPECT_EQ(spec_slider_default(specs, ModuleId::selective, 9), 3.0f);
}

}  // namespace
}  // namespace talvane::sidebar::modules
