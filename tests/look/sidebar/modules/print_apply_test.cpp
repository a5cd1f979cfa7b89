// The print group's Apply passes, resets, modified marks and JSON values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "json/read.hpp"
#include "record/equality.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "support/module_checks.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::modules {
namespace {

using controls::Ctl;
using controls::CtlOp;
using film_simulation::stages::DensitySettings;
using film_simulation::stages::EnlargerSettings;
using film_simulation::stages::GamutSpace;
using film_simulation::stages::LutResolution;
using film_simulation::stages::NegativeOutput;
using film_simulation::stages::PaperSettings;
using film_simulation::stages::ScannerSettings;
using film_simulation::stages::SharpenSettings;
using testing::apply;
using testing::apply_json;
using testing::entry;
using testing::modified;
using testing::reset;
using testing::to_json;

json::Value parsed(std::string_view text) { return json::parse(text).value(); }

// The two switches over the enlarger's route: Print on is Print, Print off with
// Negative Conversion on is ScanInverted, both off is ScanRaw.
TEST(PrintApply, RouteSwitchesShowAndWriteTheRoute) {
  struct Case {
    NegativeOutput before;
    std::string_view key;
    bool flag;
    NegativeOutput after;
  };
  const Case cases[] = {
      {NegativeOutput::Print, "paper_enabled", false, NegativeOutput::ScanInverted},
      {NegativeOutput::ScanInverted, "negative_conversion_enabled", false, NegativeOutput::ScanRaw},
      {NegativeOutput::ScanRaw, "paper_enabled", true, NegativeOutput::Print},
      {NegativeOutput::Print, "negative_conversion_enabled", true, NegativeOutput::ScanInverted},
      {NegativeOutput::ScanInverted, "paper_enabled", true, NegativeOutput::Print},
      {NegativeOutput::ScanRaw, "negative_conversion_enabled", true, NegativeOutput::ScanInverted},
      // A value equal to the state shown writes nothing: "negative conversion off" does
      // not take a print off paper, "print off" does not switch a raw scan's conversion on.
      {NegativeOutput::Print, "negative_conversion_enabled", false, NegativeOutput::Print},
      {NegativeOutput::ScanRaw, "paper_enabled", false, NegativeOutput::ScanRaw},
      {NegativeOutput::Print, "paper_enabled", true, NegativeOutput::Print},
      {NegativeOutput::ScanInverted, "negative_conversion_enabled", true, NegativeOutput::ScanInverted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.flag ? "=1 from " : "=0 from ") + std::to_string(int(c.before)));
    testing::ModuleFixture fx;
    NegativeOutput& route = fx.stage<EnlargerSettings>().route;
    route = c.before;
    EXPECT_TRUE(apply(fx, {entry(c.key, CtlOp::of_flag(c.flag))}).changed);
    EXPECT_EQ(route, c.after);
  }

  // What the two switches show for each route.
  for (auto [route, print, conversion] : {std::tuple{NegativeOutput::Print, true, false},
                                          std::tuple{NegativeOutput::ScanInverted, false, true},
                                          std::tuple{NegativeOutput::ScanRaw, false, false}}) {
    testing::ModuleFixture fx;
    fx.stage<EnlargerSettings>().route = route;
    Ctl a = Ctl::describe(), b = Ctl::describe();
    module_body(ModuleId::paper_stock, fx.ctx, a);
    module_body(ModuleId::negative_conversion, fx.ctx, b);
    EXPECT_EQ(a.specs.at(0).state, print);
    EXPECT_EQ(b.specs.at(0).state, conversion);
  }
}

TEST(PrintApply, ValuesReachTheirFields) {
  testing::ModuleFixture fx;
  ScannerSettings& scanner = fx.stage<ScannerSettings>();
  const ScannerSettings before = scanner;

  // Show curve is a viewing preference: the scanner's record stays as it was.
  EXPECT_TRUE(apply(fx, {entry("tone_curve", CtlOp::of_flag(false))}).changed);
  EXPECT_FALSE(fx.params.viewing.show_tone_curve);
  EXPECT_TRUE(record::equal(scanner, before));

  // Sliders store what arrives, beyond their range too; the advanced rows are reached.
  const auto r = apply(fx, {entry("slide_exposure", CtlOp::of_num(10.0f)), entry("tone_toe", CtlOp::of_num(2.5f)),
                            entry("print_white_level", CtlOp::of_num(0.9f)),
                            entry("correct_print_white", CtlOp::of_flag(true)),
                            entry("gamut_space", CtlOp::of_choice(1)),
                            entry("scanner_lut_resolution", CtlOp::of_choice(3))});
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(scanner.slide_exposure_ev, 10.0f);
  EXPECT_EQ(scanner.tone_toe, 2.5f);
  EXPECT_EQ(scanner.tone_shoulder, 1.0f);
  EXPECT_EQ(scanner.reference_white, 0.9f);
  EXPECT_TRUE(scanner.correct_white);
  EXPECT_EQ(scanner.gamut.space, GamutSpace::Cam16Ucs);
  EXPECT_TRUE(scanner.gamut.enabled);
  EXPECT_EQ(scanner.lut.resolution, LutResolution::Huge);

  // A Spec entry describes a one-row control; the Black and White rows take values only.
  const auto described = apply(fx, {entry("tone_contrast", CtlOp::of(controls::OpKind::Spec)),
                                    entry("print_white_level", CtlOp::of(controls::OpKind::Spec)),
                                    entry("correct_print_black", CtlOp::of(controls::OpKind::Spec))});
  ASSERT_EQ(described.specs.size(), 1u);
  EXPECT_EQ(described.specs[0].id.key(), "tone_contrast");

  // A position beyond the options is refused and writes nothing.
  const auto refused = apply(fx, {entry("gamut_space", CtlOp::of_choice(2))});
  EXPECT_FALSE(refused.changed);
  EXPECT_EQ(refused.errors, std::vector<std::string>{"value is not one of this control's options\noptions of gamut_space: 0 OkLab, 1 CAM16"});
  EXPECT_EQ(scanner.gamut.space, GamutSpace::Cam16Ucs);

  // Negative conversion rows apply while the conversion is off (the route is Print).
  EXPECT_TRUE(apply(fx, {entry("negative_conversion_flare", CtlOp::of_num(0.0025f)),
                         entry("negative_conversion_shadow_ramp", CtlOp::of_flag(false))})
                  .changed);
  EXPECT_EQ(scanner.negative_flare, 0.0025f);
  EXPECT_FALSE(scanner.negative_shadow_ramp);
  EXPECT_EQ(fx.stage<EnlargerSettings>().route, NegativeOutput::Print);

  // So do the sharpen rows while sharpening is off.
  EXPECT_TRUE(apply(fx, {entry("sharpen_radius", CtlOp::of_num(0.05f))}).changed);
  EXPECT_EQ(fx.stage<SharpenSettings>().radius_pct, 0.05f);
  EXPECT_FALSE(fx.stage<SharpenSettings>().enabled);

  // The paper's chemistry under the print_ keys; the film's stays.
  EXPECT_TRUE(apply(fx, {entry("print_gamma", CtlOp::of_num(1.2f)), entry("print_gamma_red", CtlOp::of_num(0.8f))})
                  .changed);
  EXPECT_EQ(fx.stage<PaperSettings>().chemistry.gamma_factor, 1.2f);
  EXPECT_EQ(fx.stage<PaperSettings>().chemistry.gamma_factor_red, 0.8f);
  EXPECT_EQ(fx.stage<DensitySettings>().chemistry.gamma_factor_red, 1.0f);

  // Paper stocks by picker position.
  EXPECT_TRUE(apply(fx, {entry("paper_stock", CtlOp::of_choice(0))}).changed);
  EXPECT_EQ(fx.params.paper_stock, "kodak_portra_endura");
  EXPECT_EQ(apply(fx, {entry("paper_stock", CtlOp::of_choice(8))}).errors,
            std::vector<std::string>{"paper_stock has no option 8\noptions: 0 to 7"});
  EXPECT_EQ(fx.params.paper_stock, "kodak_portra_endura");
}

TEST(PrintApplyDeathTest, ShowCurveTakesOnlyAFlag) {
  testing::ModuleFixture fx;
  EXPECT_DEATH(apply(fx, {entry("tone_curve", CtlOp::of_num(1.0f))}),
               "tone_curve is declared as a switch, but a Num");
}

TEST(PrintModules, ResetAndModifiedMarks) {
  {
    // The paper stock's mark and reset ignore the route; the conversion's do not.
    testing::ModuleFixture fx;
    NegativeOutput& route = fx.stage<EnlargerSettings>().route;
    route = NegativeOutput::ScanInverted;
    EXPECT_FALSE(modified(fx, ModuleId::paper_stock));
    EXPECT_TRUE(modified(fx, ModuleId::negative_conversion));
    fx.params.paper_stock = "kodak_2383";
    EXPECT_TRUE(modified(fx, ModuleId::paper_stock));
    reset(fx, ModuleId::paper_stock);
    EXPECT_EQ(fx.params.paper_stock, "kodak_supra_endura");
    EXPECT_EQ(route, NegativeOutput::ScanInverted);
    EXPECT_FALSE(modified(fx, ModuleId::paper_stock));
    // Resetting the conversion sets the route Print and its four scanner fields only.
    ScannerSettings& scanner = fx.stage<ScannerSettings>();
    scanner.negative_contrast = 0.7f;
    scanner.tone_contrast = 1.4f;
    reset(fx, ModuleId::negative_conversion);
    EXPECT_EQ(route, NegativeOutput::Print);
    EXPECT_EQ(scanner.negative_contrast, 1.5f);
    EXPECT_EQ(scanner.tone_contrast, 1.4f);
    EXPECT_FALSE(modified(fx, ModuleId::negative_conversion));
    EXPECT_TRUE(modified(fx, ModuleId::scanner));
  }
  {
    // Resetting the scanner returns the negative fields too; show_tone_curve stays.
    testing::ModuleFixture fx;
    ScannerSettings& scanner = fx.stage<ScannerSettings>();
    scanner.negative_flare = 0.004f;
    fx.params.viewing.show_tone_curve = false;
    EXPECT_TRUE(modified(fx, ModuleId::scanner));
    EXPECT_TRUE(modified(fx, ModuleId::negative_conversion));
    reset(fx, ModuleId::scanner);
    EXPECT_EQ(scanner.negative_flare, 0.0f);
    EXPECT_FALSE(fx.params.viewing.show_tone_curve);
    EXPECT_FALSE(modified(fx, ModuleId::scanner));
    EXPECT_FALSE(modified(fx, ModuleId::negative_conversion));
  }
  {
    // A NaN always counts as modified; reset clears it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    testing::ModuleFixture fx;
    for (ModuleId id : {ModuleId::paper_development, ModuleId::scanner, ModuleId::sharpen,
                        ModuleId::negative_conversion})
      EXPECT_FALSE(modified(fx, id)) << int(id);
    fx.stage<PaperSettings>().chemistry.developer_exhaustion = nan;
    fx.stage<ScannerSettings>().reference_white = nan;
    fx.stage<SharpenSettings>().amount = nan;
    for (ModuleId id : {ModuleId::paper_development, ModuleId::scanner, ModuleId::sharpen}) {
      EXPECT_TRUE(modified(fx, id)) << int(id);
      reset(fx, id);
      EXPECT_FALSE(modified(fx, id)) << int(id);
    }
  }
}

TEST(PrintModules, JsonValuesLeaveOtherModulesFieldsAlone) {
  testing::ModuleFixture fx;
  ScannerSettings& scanner = fx.stage<ScannerSettings>();
  NegativeOutput& route = fx.stage<EnlargerSettings>().route;

  EXPECT_EQ(to_json(fx, ModuleId::paper_stock), parsed(R"({"route": "Print", "stock": "kodak_supra_endura"})"));
  EXPECT_EQ(to_json(fx, ModuleId::negative_conversion),
            parsed(R"({"route": "Print", "exposure": 0.0, "contrast": 1.5, "shadow_ramp": true, "flare": 0.0})"));
  const json::Value scan = to_json(fx, ModuleId::scanner);
  for (std::string_view k : {"negative_exposure_ev", "negative_contrast", "negative_shadow_ramp", "negative_flare"})
    EXPECT_EQ(scan.if_object()->find(k), nullptr) << k;
  EXPECT_NE(scan.if_object()->find("tone_contrast"), nullptr);

  // The scanner's value cannot set a negative field; the conversion's can.
  ASSERT_TRUE(apply_json(fx, ModuleId::scanner, R"({"negative_flare": 0.5, "tone_contrast": 1.25})"));
  EXPECT_EQ(scanner.negative_flare, 0.0f);
  EXPECT_EQ(scanner.tone_contrast, 1.25f);
  ASSERT_TRUE(apply_json(fx, ModuleId::negative_conversion, R"({"flare": 0.004, "route": "ScanInverted"})"));
  EXPECT_EQ(scanner.negative_flare, 0.004f);
  EXPECT_EQ(scanner.negative_contrast, 1.5f);
  EXPECT_EQ(route, NegativeOutput::ScanInverted);

  // A partial patch of the paper stock's value keeps the other member.
  ASSERT_TRUE(apply_json(fx, ModuleId::paper_stock, R"({"route": "ScanRaw"})"));
  EXPECT_EQ(route, NegativeOutput::ScanRaw);
  EXPECT_EQ(fx.params.paper_stock, "kodak_supra_endura");
  ASSERT_TRUE(apply_json(fx, ModuleId::paper_development, R"({"chemistry": {"gamma_factor_red": 1.5}})"));
  EXPECT_EQ(fx.stage<PaperSettings>().chemistry.gamma_factor_red, 1.5f);
  EXPECT_EQ(fx.stage<PaperSettings>().chemistry.gamma_factor, 1.0f);
  ASSERT_TRUE(apply_json(fx, ModuleId::sharpen, R"({"enabled": true})"));
  EXPECT_TRUE(fx.stage<SharpenSettings>().enabled);

  // An unreadable patch changes nothing, in the proxies and the records alike.
  const ScannerSettings scanner_before = scanner;
  const std::string stock_before = fx.params.paper_stock;
  EXPECT_FALSE(apply_json(fx, ModuleId::paper_stock, R"({"stock": 5, "route": "Print"})"));
  EXPECT_FALSE(apply_json(fx, ModuleId::negative_conversion, R"({"route": "Print", "flare": "much"})"));
  EXPECT_FALSE(apply_json(fx, ModuleId::scanner, R"({"tone_contrast": 2.0, "tone_toe": "soft"})"));
  EXPECT_FALSE(apply_json(fx, ModuleId::sharpen, R"({"amount": [1]})"));
  EXPECT_EQ(route, NegativeOutput::ScanRaw);
  EXPECT_EQ(fx.params.paper_stock, stock_before);
  EXPECT_TRUE(record::equal(scanner, scanner_before));
  EXPECT_TRUE(fx.stage<SharpenSettings>().enabled);
  EXPECT_EQ(fx.stage<SharpenSettings>().amount, 0.7f);
}

}  // namespace
}  // namespace talvane::sidebar::modules
