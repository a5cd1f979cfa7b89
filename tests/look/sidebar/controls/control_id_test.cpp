/*
 * Pins down the identity of a panel control: a module byte plus an index, convertible to and from
 * a text key. The tests take identities through control_from_key and key() in both directions,
 * then check the mapping between ModuleKind and ModuleId, comparison, printed names and the
 * grouping into runs. The mapping underlies the rest, because ControlId stores the kind while
 * ControlId::of also accepts the id, and the two numberings differ for two modules.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/control_keys.hpp"
#include "sidebar/controls/module_runs.hpp"

namespace talvane::sidebar::controls {
namespace {

TEST(ControlKeys, KeysNameOneControlEach) {
  struct Case {
    const char* key;
    std::optional<ControlId> id;
  };
  // A key must match exactly: a capital letter, a trailing space or an empty string yields no
  // identity instead of a near match.
  const Case cases[] = {
      {"grain_amount", ControlId::of(ModuleId::grain, 1)},
      {"film_stock", ControlId::of(ModuleId::film_stock, 0)},
      {"paper_stock", ControlId::of(ModuleId::paper_stock, 1)},
      {"paper_enabled", ControlId::of(ModuleId::paper_stock, 0)},
      {"negative_conversion_flare", ControlId::of(ModuleId::negative_conversion, 4)},
      {"print_gamma_blue", ControlId::of(ModuleId::paper_development, 6)},
      {"frame_meter", ControlId::of(ModuleId::performance, 9)},
      {"reset_all", std::nullopt},
      {"", std::nullopt},
      {"Grain_amount", std::nullopt},
      {"grain_amount ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(control_from_key(c.key), c.id) << c.key;
  // Every key reads back to its own identity, so no two controls share one.
  std::size_t count = 0;
  for (std::uint8_t m = 0; m < CONTROL_MODULE_COUNT; ++m) {
    // m is a ModuleKind, the number ControlId keeps in its module byte, so it has to be translated
    // before asking control_count, which is given a ModuleId.
    const std::size_t n = control_count(kind_to_id(static_cast<ModuleKind>(m)));
    count += n;
    for (std::uint8_t i = 0; i < n; ++i)
      EXPECT_EQ(control_from_key(ControlId{m, i}.key()), (ControlId{m, i})) << ControlId{m, i}.key();
  }
  // Adding or removing a registered control changes this total, so the number has to move with the
  // registry.
  EXPECT_EQ(count, 201u);
}

// ModuleKind differs from ModuleId only in Negative Conversion (kind 18, id 19) and Paper
// Development (kind 19, id 18).
TEST(ControlKeys, ModuleKindsExchangeNegativeConversionAndPaperDevelopment) {
  for (std::uint8_t k = 0; k < CONTROL_MODULE_COUNT; ++k) {
    const auto kind = static_cast<ModuleKind>(k);
    // The exchange is its own inverse: kind 18 becomes id 19, and id 19 reads back as kind 18.
    const std::uint8_t expected = k == 18 ? 19 : k == 19 ? 18 : k;
    EXPECT_EQ(static_cast<std::uint8_t>(kind_to_id(kind)), expected) << int{k};
    EXPECT_EQ(id_to_kind(kind_to_id(kind)), kind) << int{k};
    EXPECT_EQ(ControlId::of(kind_to_id(kind), 0).module, k) << int{k};
  }
  EXPECT_EQ(kind_to_id(ModuleKind::NegativeConversion), ModuleId::negative_conversion);
  EXPECT_EQ(kind_to_id(ModuleKind::PaperDevelopment), ModuleId::paper_development);
  EXPECT_EQ(id_to_kind(ModuleId::paper_development), ModuleKind::PaperDevelopment);
  EXPECT_EQ(ControlId::of(ModuleKind::PaperDevelopment, 0), *control_from_key("print_gamma"));
  // Ordering follows the stored kinds, 18 before 19. Sorted by ModuleId the pair would come out
  // the other way round, as paper_development is 18 there.
  EXPECT_LT(*control_from_key("negative_conversion_enabled"), *control_from_key("print_gamma"));
}

TEST(ControlKeys, SingleControlModulesCompareByModuleAlone) {
  // Index 7 still names the module's sole control, so equality and key() have to disregard the
  // index byte here, while grain, with several controls, must keep comparing it.
  EXPECT_EQ(ControlId::of(ModuleId::colorize, 0), ControlId::of(ModuleId::colorize, 7));
  EXPECT_EQ(ControlId::of(ModuleId::colorize, 7).key(), "colorize_enabled");
  EXPECT_NE(ControlId::of(ModuleId::grain, 1), ControlId::of(ModuleId::grain, 2));
  // The module byte is the owning module's ModuleKind, which reads back as its ModuleId.
  EXPECT_EQ(control_from_key("negative_conversion_flare")->module, 18);
  EXPECT_EQ(control_from_key("negative_conversion_flare")->module_id(), ModuleId::negative_conversion);
  EXPECT_EQ(control_from_key("print_gamma")->module, 19);
  EXPECT_EQ(control_from_key("print_gamma")->module_id(), ModuleId::paper_development);
  EXPECT_EQ(control_from_key("scanner_lut")->module_id(), ModuleId::scanner);
  EXPECT_TRUE(key_less(ControlId::of(ModuleId::exposure, 2), ControlId::of(ModuleId::sharpen, 1)));  // input_ev
  EXPECT_FALSE(key_less(ControlId::of(ModuleId::sharpen, 1), ControlId::of(ModuleId::exposure, 2)));
}

// The diagnostic form names the module and the control by their printed names, which the
// registry keeps beside the keys: unique UpperCamelCase words within each module.
TEST(ControlKeys, DiagnosticFormUsesThePrintedNames) {
  struct Case {
    const char* key;
    const char* printed;
  };
  const Case cases[] = {
      {"grain_amount", "Grain(Amount)"},
      {"film_stock", "FilmStock(FilmStock)"},
      {"colorize_enabled", "Colorize(ColorizeEnabled)"},
      {"negative_conversion_flare", "NegativeConversion(Flare)"},
      {"print_gamma", "PaperDevelopment(PrintGamma)"},
      {"scanner_lut_interpolation", "Scanner(ScannerLutInterpolation)"},
      {"white_balance_green", "WhiteBalance(Green)"},
      {"frame_meter", "Performance(FrameMeter)"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(*control_from_key(c.key)), c.printed) << c.key;
  const std::vector<ControlId> list{*control_from_key("grain_amount"), *control_from_key("lens_blur")};
  EXPECT_EQ(debug_text(list), "[Grain(Amount), Optical(LensBlur)]");

  for (const ModuleControls& m : keys::REGISTRY) {
    // A new set for each module: the same printed word may recur in another module, and only a
    // repeat within one is an error.
    std::set<std::string_view> names;
    for (const ControlName& c : m.controls) {
      // An empty name has to end the test here, since the next check reads its first character.
      ASSERT_FALSE(c.printed.empty()) << c.key;
      EXPECT_TRUE(c.printed[0] >= 'A' && c.printed[0] <= 'Z') << c.printed;
      EXPECT_EQ(c.printed.find('_'), std::string_view::npos) << c.printed;
      EXPECT_TRUE(names.insert(c.printed).second) << m.printed << " prints " << c.printed << " twice";
    }
  }
}

TEST(ControlKeys, ModuleRunsNeverMergeAcrossAnotherModule) {
  const std::vector<ControlId> list{ControlId::of(ModuleId::grain, 1), ControlId::of(ModuleId::grain, 2),
                                    ControlId::of(ModuleId::optical, 0), ControlId::of(ModuleId::grain, 3)};
  struct Case {
    std::set<settings::ModuleId> dropped;
    std::vector<bool> titles;
  };
  for (const Case& c : {Case{{}, {true, true, true}}, Case{{settings::ModuleId::grain}, {false, true, false}}}) {
    // Dropping a module does not remove its runs or their controls; it only turns their show_title
    // false, so both cases yield three runs.
    const std::vector<ModuleRun> runs = module_runs(list, c.dropped);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].controls.size(), 2u);
    EXPECT_EQ(runs[1].module, settings::ModuleId::optical);
    EXPECT_EQ(runs[2].controls, std::vector<ControlId>{ControlId::of(ModuleId::grain, 3)});
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].show_title, c.titles[i]) << i;
  }
  // A run's module is the control's module, for the print modules too.
  EXPECT_EQ(module_runs(std::vector{ControlId::of(ModuleId::negative_conversion, 1)}, {})[0].module,
            settings::ModuleId::negative_conversion);
}

}  // namespace
}  // namespace talvane::sidebar::controls
