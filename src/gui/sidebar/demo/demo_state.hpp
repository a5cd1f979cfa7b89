#pragma once
// The widget demo's own state: settings, sidebar state and presets of its own (nothing
// of it is saved), the sample values its scenes edit, and the set-ups the demo window's
// creator applies from the launch options before the first frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "presets/preset.hpp"
#include "presets/preset_actions.hpp"
#include "settings/module_id.hpp"
#include "settings/params.hpp"
#include "sidebar/contact_sheet/demo_sheet.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/presets_panel/model.hpp"
#include "sidebar/state.hpp"

namespace talvane::sidebar::demo {

using settings::ModuleId;

// The scene codes of the named scenes; 0 to 26 are a module's scene.
inline constexpr std::uint8_t kSliderScene = 27, kMiniScene = 28, kHeaderScene = 29, kPanelCollapsedScene = 30,
                              kPanelScene = 31, kDenoiseScene = 32, kCurateFavScene = 34, kCuratePinsScene = 35,
                              kMenuScene = 36, kRowMenuScene = 37, kBasicScene = 38, kFavsScene = 39, kDialogScene = 40,
                              kPresetsScene = 41, kContactSheetScene = 42;

// The values the slider cards edit, in card order, and the value chips'.
inline constexpr std::size_t kSampleSliders = 10;
inline constexpr std::size_t kSampleChips = 5;

struct DemoState {
  std::uint8_t scene = 255;
  modules::AppParams params;
  film_simulation::SettingsList stages;  // the twelve stages' settings
  settings::CropRatioParams crop;
  SidebarState sidebar;
  std::vector<presets::PresetEntry> presets;
  presets::PresetPanelState preset_actions;  // the presets panel's, as the window keeps them
  presets_panel::PanelView preset_panel;
  std::optional<float> progress;
  std::map<ModuleId, float> module_progress;  // fractions 0..1
  float scroll = 0.0f;                        // forced on the scenes' scroll areas
  std::uint8_t fav_group_state = 255;         // 255: none
  bool neutral_accent = false;
  std::array<float, kSampleSliders> sliders{};
  bool halation_on = true;  // the riding switch of the third sample slider
  std::array<float, kSampleChips> chips{};
  // The contact-sheet scene's mock folder, its view, mode and empty thumbnail source.
  std::shared_ptr<contact_sheet::DemoSheet> sheet = std::make_shared<contact_sheet::DemoSheet>(contact_sheet::demo_sheet());

  // The modules bound to the demo's own settings; there is no picture, so the white
  // balance reference is the one of a picture without any.
  modules::ModuleContext context();
};

// The demo's state for `scene`: default settings and samples, the sidebar state the
// scene wants (every module closed, a curation mode, a tab), seeded as on a first run.
DemoState demo_state(std::uint8_t scene);

// Film stock number `index` of the film list becomes the demo's film; the index must lie
// within the list (the launch refuses others).
void pick_stock(DemoState& state, std::size_t index);
// The Selective and Colorize stages on, each with `count` default bands.
void band_settings(DemoState& state, std::size_t count);

// A preset made by the demo: its name, palette colour and the modules it carries.
struct PresetDefinition {
  std::string_view name;
  std::uint8_t colour = 0;
  std::vector<ModuleId> modules;
};
// Definition i as a preset stamped `first_created` + i milliseconds, its look captured
// from `ctx`; whole-look when it carries three modules or more.
std::vector<presets::PresetEntry> built_in_presets(std::span<const PresetDefinition> definitions,
                                                   std::uint64_t first_created, modules::ModuleContext& ctx);
// Writes the demonstration look and makes the first `count` of the five demo presets
// the presets list, by creation time and stem.
void seed_presets(DemoState& state, std::size_t count);
// The name of the demo's frame, as the presets panel shows it.
inline constexpr std::string_view kDemoFileName = "DSCF4182";
// Puts the presets panel into a named state: "new" (the editor on a new preset from the
// demo's frame), "menu", "edit", "search", "thumbs", "rename", "applied" or
// "rename-thumbs"; "menu", "edit", "rename" and "applied" act on the first preset. False
// for another name.
bool preset_state(DemoState& state, std::string_view name);
// Stars the controls of the first `count` of the four favourites templates and makes
// their groups.
void seed_fav_groups(DemoState& state, std::size_t count);
// Exactly the listed modules (module keys between commas, untrimmed) are shown.
void only_modules(DemoState& state, std::string_view keys);
// The mock sheet set to the named state ("browsing", "folders", "selection", "plain");
// false, changing nothing, for any other name.
bool sheet_state(DemoState& state, std::string_view name);
// The demo's progress value, and every module's held to 0..1.
void set_progress(DemoState& state, float progress);
// The folder's raw files and subfolders replace the sheet's entries, and their scan
// starts (a scan still running is stopped). A folder that cannot be listed, or lists
// nothing, is reported on `err` and leaves the sheet as it was.
void open_folder(DemoState& state, const std::filesystem::path& folder,
                 std::shared_ptr<catalogue::Catalogue> catalogue, std::ostream& err);

}  // namespace talvane::sidebar::demo
