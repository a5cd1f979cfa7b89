#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/module_runs.hpp"

namespace talvane::sidebar::controls {
namespace {

TEST(ControlKeys, KeysNameOneControlEach) {
  struct Case {
    const char* key;
    std::optional<ControlId> id;
  };
  const Case cases[] = {
      {"grain_amount", ControlId::of(ModuleKind::Grain, 1)},
      {"film_stock", ControlId::of(ModuleKind::FilmStock, 0)},
      {"paper_stock", ControlId::of(ModuleKind::PaperStock, 1)},
      {"paper_enabled", ControlId::of(ModuleKind::PaperStock, 0)},
      {"negative_conversion_flare", ControlId::of(ModuleKind::NegativeConversion, 4)},
      {"print_gamma_blue", ControlId::of(ModuleKind::PaperDevelopment, 6)},
      {"frame_meter", ControlId::of(ModuleKind::Performance, 9)},
      {"reset_all", std::nullopt},
      {"", std::nullopt},
      {"Grain_amount", std::nullopt},
      {"grain_amount ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(control_from_key(c.key), c.id) << c.key;
  // Every key reads back to its own identity, so no two controls share one.
  std::size_t count = 0;
  for (std::uint8_t m = 0; m < MODULE_KIND_COUNT; ++m) {
    const std::size_t n = control_count(static_cast<ModuleKind>(m));
    count += n;
    for (std::uint8_t i = 0; i < n; ++i)
      EXPECT_EQ(control_from_key(ControlId{m, i}.key()), (ControlId{m, i})) << ControlId{m, i}.key();
  }
  EXPECT_EQ(count, 201u);
}

TEST(ControlKeys, SingleControlModulesCompareByModuleAlone) {
  EXPECT_EQ(ControlId::of(ModuleKind::Colorize, 0), ControlId::of(ModuleKind::Colorize, 7));
  EXPECT_EQ(ControlId::of(ModuleKind::Colorize, 7).key(), "colorize_enabled");
  EXPECT_NE(ControlId::of(ModuleKind::Grain, 1), ControlId::of(ModuleKind::Grain, 2));
  EXPECT_EQ(to_module_id(ModuleKind::NegativeConversion), settings::ModuleId::negative_conversion);
  EXPECT_EQ(to_module_id(ModuleKind::PaperDevelopment), settings::ModuleId::paper_development);
  EXPECT_EQ(to_module_id(ModuleKind::Scanner), settings::ModuleId::scanner);
  EXPECT_TRUE(key_less(ControlId::of(ModuleKind::Exposure, 2), ControlId::of(ModuleKind::Sharpen, 1)));  // input_ev
  EXPECT_FALSE(key_less(ControlId::of(ModuleKind::Sharpen, 1), ControlId::of(ModuleKind::Exposure, 2)));
}

TEST(ControlKeys, ModuleRunsNeverMergeAcrossAnotherModule) {
  const std::vector<ControlId> list{ControlId::of(ModuleKind::Grain, 1), ControlId::of(ModuleKind::Grain, 2),
                                    ControlId::of(ModuleKind::Optical, 0), ControlId::of(ModuleKind::Grain, 3)};
  struct Case {
    std::set<settings::ModuleId> dropped;
    std::vector<bool> titles;
  };
  for (const Case& c : {Case{{}, {true, true, true}}, Case{{settings::ModuleId::grain}, {false, true, false}}}) {
    const std::vector<ModuleRun> runs = module_runs(list, c.dropped);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].controls.size(), 2u);
    EXPECT_EQ(runs[1].module, settings::ModuleId::optical);
    EXPECT_EQ(runs[2].controls, std::vector<ControlId>{ControlId::of(ModuleKind::Grain, 3)});
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].show_title, c.titles[i]) << i;
  }
  // A run's module is the ModuleId, across the swapped pair.
  EXPECT_EQ(module_runs(std::vector{ControlId::of(ModuleKind::NegativeConversion, 1)}, {})[0].module,
            settings::ModuleId::negative_conversion);
}

}  // namespace
}  // namespace talvane::sidebar::controls
