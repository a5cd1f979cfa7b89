/*
 * Checks the demonstration's state without drawing a frame. Each test builds a fresh state for a
 * scene, passes it to the helpers that alter it in place, and reads the result back from the
 * sidebar, the parameters, the stage records, the presets and the editor. Presets have to be
 * seeded before a panel state is chosen, because states such as "menu" and "edit" act on the first
 * preset in the list. The last test starts from command-line words instead and follows them
 * through the launch options into the same kind of state.
 */
#include "sidebar/demo/demo_state.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "app/demo_app.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "app/launch_options.hpp"
#include "presets/module_settings.hpp"
#include "sidebar/controls/stock_list.hpp"

namespace talvane::sidebar::demo {
namespace {

namespace stages = film_simulation::stages;
using controls::control_from_key;

TEST(DemoState, ScenesPrepareTheirSidebar) {
  EXPECT_EQ(demo_state(kCurateFavScene).sidebar.curation, CurationMode::favourites);
  EXPECT_EQ(demo_state(kCuratePinsScene).sidebar.curation, CurationMode::title_bars);
  EXPECT_EQ(demo_state(kBasicScene).sidebar.tab, Tab::Basic);
  EXPECT_EQ(demo_state(kFavsScene).sidebar.tab, Tab::Favs);
  const DemoState collapsed = demo_state(kPanelCollapsedScene);
  EXPECT_EQ(collapsed.sidebar.open.size(), 27u);
  // at() throws for a missing key, so this asks for a stored "closed" entry; a module merely
  // absent from the map would not pass.
  EXPECT_FALSE(collapsed.sidebar.open.at(ModuleId::grain));
  const DemoState slider = demo_state(kSliderScene);
  EXPECT_TRUE(slider.sidebar.seeded);
  EXPECT_EQ(slider.sidebar.curation, CurationMode::off);
  EXPECT_EQ(slider.stages.size(), 12u);
}

TEST(DemoState, StocksAndBands) {
  DemoState s = demo_state(kPanelScene);
  // The number is a zero-based position in the same list the next line indexes, so 3 picks the
  // fourth stock.
  pick_stock(s, 3);
  EXPECT_EQ(s.params.film_stock, controls::stock_list(false)[3].id);
  // One call sets the band count in two stage records, selective and colorize, and both are
  // checked.
  band_settings(s, 2);
  const auto& selective = modules::stage_record<stages::SelectiveSettings>(s.stages);
  EXPECT_TRUE(selective.enabled);
  ASSERT_EQ(selective.bands.size(), 2u);
  EXPECT_TRUE(selective.bands[1].enabled) << "a default band";
  EXPECT_EQ(modules::stage_record<stages::ColorizeSettings>(s.stages).bands.size(), 2u);
}

TEST(DemoState, Presets) {
  DemoState two = demo_state(kPresetsScene);
  seed_presets(two, 2);
  ASSERT_EQ(two.presets.size(), 2u);
  EXPECT_EQ(two.presets[0].preset.name, "Warm Portra");
  EXPECT_EQ(two.presets[0].stem, "warm-portra");
  EXPECT_EQ(two.presets[0].preset.mode, presets::Mode::whole_look) << "the demonstration look changes five modules";
  EXPECT_EQ(two.presets[1].preset.name, "Warm Highlights");
  EXPECT_EQ(two.presets[1].preset.mode, presets::Mode::layered) << "two modules";
  EXPECT_EQ(two.presets[1].preset.created, 1u);
  EXPECT_EQ(two.params.white_balance.temperature_k, 6100.0f) << "the look stays the demo's";
  DemoState none = demo_state(kPresetsScene);
  seed_presets(none, 0);
  EXPECT_TRUE(none.presets.empty());
  DemoState all = demo_state(kPresetsScene);
  // Asking for more presets than there are is allowed: nine yields the five available.
  seed_presets(all, 9);
  EXPECT_EQ(all.presets.size(), 5u);

  // Exactly three modules make a whole look.
  modules::ModuleContext ctx = all.context();
  // The presets above have five modules and two, which leaves the boundary open; three modules
  // fall on the whole-look side of it.
  const PresetDefinition three{"Three", 2, {ModuleId::grain, ModuleId::optical, ModuleId::scanner}};
  EXPECT_EQ(built_in_presets(std::span(&three, 1), 10, ctx)[0].preset.mode, presets::Mode::whole_look);
}

TEST(DemoState, PresetPanelStates) {
  // Every call starts from a new scene, so no state name sees what an earlier one left. `known` is
  // the result expected from preset_state, and `presets` set to 0 gives the empty list.
  auto state_of = [](std::string_view name, bool known = true, std::size_t presets = 5) {
    DemoState s = demo_state(kPresetsScene);
    seed_presets(s, presets);
    EXPECT_EQ(preset_state(s, name), known) << name;
    return s;
  };
  const DemoState thumbs = state_of("thumbs");
  EXPECT_EQ(thumbs.sidebar.preset_view, PresetView::thumbs);
  EXPECT_FALSE(thumbs.preset_actions.applied) << "tiles only";
  EXPECT_EQ(state_of("menu").preset_panel.menu, "warm-portra") << "the first preset";
  const DemoState search = state_of("search");
  EXPECT_TRUE(search.preset_panel.query_open);
  EXPECT_EQ(search.preset_panel.query, "warm");
  const DemoState rename = state_of("rename-thumbs");
  EXPECT_EQ(rename.preset_panel.rename, "warm-portra");
  EXPECT_EQ(rename.preset_panel.rename_text, "Warm Portra");
  EXPECT_EQ(rename.sidebar.preset_view, PresetView::thumbs);
  const DemoState applied = state_of("applied");
  EXPECT_EQ(applied.preset_actions.applied->stem, "warm-portra");

  // A new preset from the frame: the modified look modules, all included, as a whole look.
  const DemoState fresh = state_of("new");
  ASSERT_TRUE(fresh.preset_actions.editor);
  // The reference points into `fresh`, and the assertion before it keeps an empty optional from
  // being dereferenced.
  const presets::PresetEditor& n = *fresh.preset_actions.editor;
  EXPECT_EQ(n.name, "Warm Portra Hi");
  EXPECT_EQ(n.source, "DSCF4182");
  EXPECT_FALSE(n.offered.empty()) << "the demonstration look changes modules";
  // `offered` is ordered and `chosen` is a set, so the comparison goes through a set and ignores
  // order.
  EXPECT_EQ(n.chosen, std::set<ModuleId>(n.offered.begin(), n.offered.end()));
  EXPECT_EQ(n.colour, presets::PresetColour::palette(1));
  EXPECT_EQ(n.mode, presets::Mode::whole_look);
  // An empty stem tells a new preset from an edit, which carries the stem of the preset it came
  // from.
  EXPECT_FALSE(fresh.preset_actions.editing_stem);

  // Editing the first preset ("Warm Portra", a whole look of the modified modules).
  const DemoState edit = state_of("edit");
  ASSERT_TRUE(edit.preset_actions.editor);
  const presets::PresetEditor& e = *edit.preset_actions.editor;
  const presets::Preset& first = edit.presets.front().preset;
  EXPECT_EQ(e.name, first.name);
  EXPECT_EQ(e.source, first.name);
  ASSERT_EQ(e.offered.size(), first.modules.size());
  for (ModuleId m : e.offered) EXPECT_TRUE(first.modules.contains(m)) << settings::module_key(m);
  // The projection turns each module into its position in LOOK_MODULES, so the order checked is
  // that list's and not the enum's.
  EXPECT_TRUE(std::ranges::is_sorted(e.offered, {}, [](ModuleId m) {
    return std::ranges::find(presets::LOOK_MODULES, m) - presets::LOOK_MODULES.begin();
  })) << "in look-module order";
  EXPECT_EQ(e.chosen, std::set<ModuleId>(e.offered.begin(), e.offered.end()));
  EXPECT_EQ(e.colour, first.colour);
  EXPECT_EQ(e.mode, first.mode);
  EXPECT_EQ(edit.preset_actions.editing_stem, "warm-portra");

  // Without presets the target's states do nothing; tiles still switch.
  for (const char* name : {"menu", "edit", "rename", "applied"}) {
    // The names still count as known with no presets: preset_state returns true and leaves the
    // optionals empty.
    const DemoState empty = state_of(name, true, 0);
    EXPECT_FALSE(empty.preset_panel.menu || empty.preset_actions.editor || empty.preset_panel.rename ||
                 empty.preset_actions.applied)
        << name;
  }
  const DemoState empty_tiles = state_of("rename-thumbs", true, 0);
  EXPECT_EQ(empty_tiles.sidebar.preset_view, PresetView::thumbs);
  EXPECT_FALSE(empty_tiles.preset_panel.rename);

  const DemoState unknown = state_of("sideways", false);
  EXPECT_FALSE(unknown.preset_panel.menu);
}

TEST(DemoState, FavouriteGroups) {
  DemoState s = demo_state(kFavsScene);
  // The argument is not the resulting number of groups: 2 leaves one group here, and 9 leaves
  // three below.
  seed_fav_groups(s, 2);
  ASSERT_EQ(s.sidebar.fav_groups.size(), 1u);
  EXPECT_EQ(s.sidebar.fav_groups[0].name, "Evening look");
  EXPECT_EQ(s.sidebar.starred.size(), 7u) << "four grouped, three starred alone";
  EXPECT_TRUE(s.sidebar.starred.contains(*control_from_key("tone_contrast")));
  DemoState all = demo_state(kFavsScene);
  seed_fav_groups(all, 9);
  ASSERT_EQ(all.sidebar.fav_groups.size(), 3u);
  EXPECT_EQ(all.sidebar.fav_groups[2].titles_dropped, std::set<ModuleId>{ModuleId::negative_conversion});
  EXPECT_TRUE(all.sidebar.changed);
}

TEST(DemoState, OnlyModulesAndProgress) {
  DemoState s = demo_state(kPanelScene);
  only_modules(s, "grain,exposure");
  EXPECT_TRUE(s.sidebar.visible.at(ModuleId::grain));
  EXPECT_TRUE(s.sidebar.visible.at(ModuleId::exposure));
  EXPECT_FALSE(s.sidebar.visible.at(ModuleId::optical));
  // Names are split at the comma without trimming. The second call also replaces the first
  // selection, so exposure, shown a moment ago, is now hidden.
  only_modules(s, "grain, exposure");
  EXPECT_FALSE(s.sidebar.visible.at(ModuleId::exposure)) << "' exposure' names no module";
  // The module's own progress is clamped to 0..1 while the overall value is kept as given: 1.7 is
  // stored as 1.0 for the scanner and as 1.7 in `progress`.
  set_progress(s, 1.7f);
  EXPECT_EQ(s.module_progress.at(ModuleId::scanner), 1.0f);
  EXPECT_EQ(s.progress, 1.7f);
  set_progress(s, -0.2f);
  EXPECT_EQ(s.module_progress.at(ModuleId::scanner), 0.0f);
}

TEST(DemoState, FromTheLaunchOptions) {
  std::ostringstream err;
  // The same stream serves parsing and building the state, so the one check for empty text below
  // covers both steps.
  const auto launch = main::read_window_launch(
      main::Args({"talvane", "--demo", "curate-pins", "--set", "grain_amount=0.7", "--pin", "grain_amount", "--film",
                  "2", "--scroll", "40", "--favs-state", "menu"}),
      err);
  ASSERT_TRUE(launch.has_value());
  DemoState s = app::demo_state_from(std::get<main::DemoLaunchOptions>(launch->options), err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(s.scene, kCuratePinsScene);
  const auto grain = *control_from_key("grain_amount");
  // Compared with an untouched scene because the pin is toggled: the test holds whether or not the
  // scene starts with grain_amount pinned.
  EXPECT_NE(s.sidebar.pinned.contains(grain), demo_state(kCuratePinsScene).sidebar.pinned.contains(grain))
      << "the curation click toggled its pin";
  EXPECT_EQ(s.params.film_stock, controls::stock_list(false)[2].id);
  EXPECT_EQ(s.scroll, 40.0f);
  EXPECT_EQ(s.fav_group_state, 1);
  modules::ModuleContext ctx = s.context();
  EXPECT_TRUE(presets::module_is_modified(ModuleId::grain, ctx)) << "--set reached the demo's grain";
}

}  // namespace
}  // namespace talvane::sidebar::demo
