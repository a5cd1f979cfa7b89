/*
 * Builds the state the demo's scenes draw from and bends it towards what a scene or a named
 * variant is to show. A fresh state comes from demo_state; the other functions then edit it in
 * place, filling presets, favourites, bands, progress or the contact sheet. Presets are captured
 * from the state's own settings, so those settings are changed first and the capture follows.
 * Named preset variants act on the first entry of the list, so seeding must come before them. The
 * functions that take a variant's name return false for one they don't know and leave the state as
 * it was.
 */
#include "sidebar/demo/demo_state.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "film_simulation/render/render_params.hpp"
#include "sheet/picture_files.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "presets/look.hpp"
#include "presets/module_settings.hpp"
#include "sidebar/controls/control_keys.hpp"
#include "sidebar/controls/stock_list.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::demo {

namespace {

namespace stages = film_simulation::stages;
using controls::ControlId;

// The sample sliders' values (Radius, Mix, Halation; Amount, Green, Red, DCB Iterations;
// Temperature, Tint, Yellow) and chips' (DIR, Gamma; Exposure; Blk, Wht) a demo starts
// with: off their defaults, so the scenes show fills, marks and emphasis.
constexpr std::array<float, kSampleSliders> kSliderStart = {
    4.0f, 0.75f, 1.35f, 0.6f, 1.25f, 0.7f, 0.5f, 650.0f, -300.0f, 4.5f};
constexpr std::array<float, kSampleChips> kChipStart = {1.24f, 0.98f, 1.1f, 0.0125f, 0.9625f};

// Searches the list for the first stage whose settings are of type R, asking each entry through
// its type-erased view. The pointer refers into the list's own entry, so writes through it change
// the state; it is null when no entry has that type, which callers must test.
template <class R>
R* stage_settings(film_simulation::SettingsList& list) {
  for (auto& s : list)
    if (R* r = s->as_any_mut().template get<R>()) return r;
  return nullptr;
}

// Turns a control's text key into its id. The keys come from the literals in fav_templates, so a
// miss means that table no longer matches the control list, and the assertion stands before the
// dereference for that reason.
ControlId control(std::string_view key) {
  const auto id = controls::control_from_key(key);
  TALVANE_ASSERT(id.has_value(), "every control of the demo's favourites exists");
  return *id;
}

// One batch of starred controls. With a name it becomes a favourites group; without one its
// controls are starred but put in no group, and titles_dropped is not read. The string views rest
// on literals, so they stay valid for the whole run.
struct FavTemplate {
  std::optional<std::string_view> name;
  std::vector<std::string_view> controls;
  std::vector<ModuleId> titles_dropped;
};

// Built on the first call and shared afterwards. The order matters: seed_fav_groups takes entries
// from the front, so a new one in the middle changes what a given count shows.
const std::vector<FavTemplate>& fav_templates() {
  static const std::vector<FavTemplate> templates = {
      {"Evening look", {"grain_amount", "grain_mix", "white_balance_temperature", "white_balance_tint"}, {}},
      {std::nullopt, {"negative_conversion_flare", "print_black_level", "tone_contrast"}, {}},
      {"Halation", {"halation", "scatter_amount", "boost_ev"}, {}},
      {"Print pass",
       {"print_gamma", "negative_conversion_exposure", "negative_conversion_contrast"},
       {ModuleId::negative_conversion}},
  };
  return templates;
}

}  // namespace

modules::ModuleContext DemoState::context() { return modules::ModuleContext{params, stages, crop}; }

// Starts from the default render settings and the sample values, then applies what the scene
// needs. Scenes without a case of their own, such as the slider or single-module ones, keep the
// sidebar state's initial choices.
DemoState demo_state(std::uint8_t scene) {
  DemoState state;
  state.scene = scene;
  state.stages = settings::default_render_params().settings;
  state.sliders = kSliderStart;
  state.chips = kChipStart;
  SidebarState& s = state.sidebar;
  switch (scene) {
    case kPanelCollapsedScene:
      for (const modules::TabDef& tab : modules::tab_table())
        for (const modules::ModuleDef& m : tab.modules) s.open[m.id] = false;
      break;
    case kCurateFavScene: s.curation = CurationMode::favourites; break;
    case kCuratePinsScene: s.curation = CurationMode::title_bars; break;
    case kMenuScene: s.module_menu = ModuleId::denoise; break;
    case kRowMenuScene:
      s.control_menu = controls::id_of(controls::ModuleId::denoise, "denoise_strength");
      s.control_submenu = 1;
      break;
    case kBasicScene: s.tab = Tab::Basic; break;
    case kFavsScene: s.tab = Tab::Favs; break;
    default: break;
  }
  // Runs after the switch, so the sidebar state is seeded with the scene's tab, open modules and
  // menus already chosen.
  s.seed();
  return state;
}

// The index counts within the list that stock_list(false) returns and must be below its size; the
// stock's id is copied into the parameters.
void pick_stock(DemoState& state, std::size_t index) {
  const auto films = controls::stock_list(false);
  TALVANE_ASSERT(index < films.size(), "a picked film stock is on the film list");
  state.params.film_stock = std::string(films[index].id);
}

// Enables both band stages and replaces their bands with `count` default ones, so earlier bands
// are dropped rather than added to. A count of 0 leaves the stages enabled with no bands.
void band_settings(DemoState& state, std::size_t count) {
  auto& selective = modules::stage_record<stages::SelectiveSettings>(state.stages);
  selective.enabled = true;
  selective.bands.assign(count, stages::SelectiveBand{});
  auto& colorize = modules::stage_record<stages::ColorizeSettings>(state.stages);
  colorize.enabled = true;
  colorize.bands.assign(count, stages::ColorizeBand{});
}

std::vector<presets::PresetEntry> built_in_presets(std::span<const PresetDefinition> definitions,
                                                   std::uint64_t first_created, modules::ModuleContext& ctx) {
  std::vector<presets::PresetEntry> out;
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const PresetDefinition& d = definitions[i];
    // Each look is read from the same ctx, so the presets made in one call differ in which modules
    // they hold, not in the values of a module they share.
    auto look = presets::capture_look(ctx, std::set<ModuleId>(d.modules.begin(), d.modules.end()));
    TALVANE_ASSERT(look.has_value(), "a fresh engine is writable");
    presets::Preset p;
    p.name = std::string(d.name);
    p.colour = presets::PresetColour::palette(d.colour);
    // Consecutive numbers keep the definitions' order when the list is sorted by creation: with
    // first_created 0 the third definition gets 2.
    p.created = first_created + i;
    // Three modules or more make a whole look, fewer a layered preset: Warm Highlights, with two,
    // is layered.
    p.mode = d.modules.size() >= 3 ? presets::Mode::whole_look : presets::Mode::layered;
    p.modules = std::move(*look);
    out.push_back({presets::preset_slug(d.name), std::move(p)});
  }
  return out;
}

void seed_presets(DemoState& state, std::size_t count) {
  // These edits must precede the capture: module_is_modified picks out the modules they touch, and
  // the presets record the values set here. A stage missing from the list is skipped.
  state.params.white_balance.temperature_k = 6100.0f;
  if (auto* s = stage_settings<stages::OpticalSettings>(state.stages)) s->enable_halation = true;
  if (auto* s = stage_settings<stages::GrainSettings>(state.stages)) s->enable_grain = false;
  if (auto* s = stage_settings<stages::EnlargerSettings>(state.stages)) s->print_exposure = 1.2f;
  if (auto* s = stage_settings<stages::ScannerSettings>(state.stages)) s->tone_contrast = 1.15f;
  if (auto* s = stage_settings<stages::DensitySettings>(state.stages)) s->dir_amount = 0.8f;

  modules::ModuleContext ctx = state.context();
  std::vector<ModuleId> changed;
  for (const ModuleId m :
       {ModuleId::denoise, ModuleId::capture_sharpen, ModuleId::exposure, ModuleId::white_balance, ModuleId::hdr,
        ModuleId::film_stock, ModuleId::spectral, ModuleId::optical, ModuleId::film_density, ModuleId::grain,
        ModuleId::enlarger, ModuleId::selective, ModuleId::colorize, ModuleId::paper_stock, ModuleId::paper_development,
        ModuleId::negative_conversion, ModuleId::scanner, ModuleId::sharpen})
    if (presets::module_is_modified(m, ctx)) changed.push_back(m);
  const std::vector<PresetDefinition> templates = {
      {"Warm Portra", 1, changed},
      {"Warm Highlights", 0, {ModuleId::white_balance, ModuleId::enlarger}},
      {"Warmer Scan", 4, {ModuleId::scanner}},
      {"Gold 200 Base", 2, changed},
      {"HP5 Push", 3, changed},
  };
  // The count is capped because first() requires it to lie within the span; asking for 9 gives the
  // 5 templates.
  auto list = built_in_presets(std::span(templates).first(std::min(count, templates.size())), 0, ctx);
  // Oldest first, with the stem settling ties. Warm Portra was created at 0, so it leads any
  // non-empty list and is the entry preset_state works on.
  std::sort(list.begin(), list.end(), [](const presets::PresetEntry& a, const presets::PresetEntry& b) {
    return std::tie(a.preset.created, a.stem) < std::tie(b.preset.created, b.stem);
  });
  state.presets = std::move(list);
}

// Applies a named variant of the presets panel. Variants that need a preset do nothing on an empty
// list yet still return true, since the name was known.
bool preset_state(DemoState& state, std::string_view name) {
  presets_panel::PanelView& v = state.preset_panel;
  const presets::PresetEntry* target = state.presets.empty() ? nullptr : &state.presets.front();
  // Settled ahead of the chain because rename-thumbs needs both the thumbnail view and the rename
  // below. Plain thumbs matches no branch, and the last test keeps it from being reported as
  // unknown.
  const bool thumbs = name == "thumbs" || name == "rename-thumbs";
  if (thumbs) state.sidebar.preset_view = PresetView::thumbs;
  if (name == "new") {
    modules::ModuleContext ctx = state.context();
    presets::PresetEditor draft;
    draft.name = "Warm Portra Hi";
    // Offers only modules that differ from their defaults in the current state, in the order of
    // LOOK_MODULES, and starts with all of them chosen.
    for (ModuleId m : presets::LOOK_MODULES)
      if (presets::module_is_modified(m, ctx)) draft.offered.push_back(m);
    draft.chosen = std::set<ModuleId>(draft.offered.begin(), draft.offered.end());
    draft.source = "DSCF4182";
    draft.colour = presets::PresetColour::palette(1);
    draft.mode = presets::Mode::whole_look;
    state.preset_actions.editor = std::move(draft);
  } else if (name == "search") {
    v.query_open = true;
    v.query = "warm";
  } else if (name == "menu") {
    if (target) v.menu = target->stem;
  } else if (name == "applied") {
    if (target) state.preset_actions.applied = presets::AppliedPreset{target->stem, 0};
  } else if (name == "rename" || name == "rename-thumbs") {
    if (target) presets_panel::start_rename(v, *target);
  } else if (name == "edit") {
    if (target) {
      const presets::Preset& p = target->preset;
      presets::PresetEditor draft;
      draft.name = p.name;
      draft.source = p.name;
      for (ModuleId m : presets::LOOK_MODULES)
        if (p.modules.contains(m)) draft.offered.push_back(m);
      draft.chosen = std::set<ModuleId>(draft.offered.begin(), draft.offered.end());
      draft.colour = p.colour;
      draft.mode = p.mode;
      state.preset_actions.editor = std::move(draft);
      // Ties the draft to the stored preset it came from; the draft of a new preset sets no stem.
      state.preset_actions.editing_stem = target->stem;
    }
  } else if (!thumbs) {
    return false;
  }
  return true;
}

// Replaces the stars with those of the first `count` templates. A count of 2 stars seven controls:
// four in the group Evening look and three loose.
void seed_fav_groups(DemoState& state, std::size_t count) {
  SidebarState& s = state.sidebar;
  s.starred.clear();
  s.changed = true;
  const auto& templates = fav_templates();
  for (std::size_t t = 0; t < std::min(count, templates.size()); ++t) {
    const FavTemplate& tpl = templates[t];
    if (!tpl.name) {
      for (const std::string_view key : tpl.controls) s.starred.insert(control(key));
      continue;
    }
    const std::size_t g = s.add_group();
    s.fav_groups[g].name = std::string(*tpl.name);
    for (const std::string_view key : tpl.controls) {
      const ControlId id = control(key);
      // Taken out of any group before it is added to this one, so a control listed in two
      // templates ends up in the later group alone.
      s.remove_from_groups(id);
      s.starred.insert(id);
      s.fav_groups[g].controls.push_back(id);
    }
    s.fav_groups[g].titles_dropped.insert(tpl.titles_dropped.begin(), tpl.titles_dropped.end());
  }
}

// Shows the modules named in a comma-separated list and hides the rest of the tab table. Unknown
// keys are passed over, so a list with no known key hides every module there.
void only_modules(DemoState& state, std::string_view keys) {
  std::set<ModuleId> listed;
  for (std::size_t start = 0; start <= keys.size();) {
    // A missing comma gives npos, which min turns into the end of the text. For "a,b" the pieces
    // start at 0 and 2, then start becomes 4, past the size of 3, and the loop ends.
    const std::size_t comma = std::min(keys.find(',', start), keys.size());
    if (const auto id = settings::module_from_key(keys.substr(start, comma - start))) listed.insert(*id);
    start = comma + 1;
  }
  for (const modules::TabDef& tab : modules::tab_table())
    for (const modules::ModuleDef& m : tab.modules) state.sidebar.visible[m.id] = listed.contains(m.id);
  state.sidebar.changed = true;
}

void set_progress(DemoState& state, float progress) {
  state.progress = progress;
  // NaN is tested apart because clamp would let it through; it counts as 0 here, while
  // state.progress keeps the value as given.
  const float fraction = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
  for (const modules::TabDef& tab : modules::tab_table())
    for (const modules::ModuleDef& m : tab.modules) state.module_progress[m.id] = fraction;
}

// state.sheet must be set. Selection and plain change only what they name, so grouping, filter row
// and density carry over from before.
bool sheet_state(DemoState& state, std::string_view name) {
  contact_sheet::DemoSheet& d = *state.sheet;
  if (name == "browsing") {
    d.mode = 0;
    d.view.by_day = d.view.filter_row = true;
  } else if (name == "folders") {
    d.mode = 1;
    d.view.by_day = d.view.filter_row = false;
    d.view.density = SheetDensity::tight;
  } else if (name == "selection") {
    d.mode = 2;
    d.view.selection = {0, 1, 4, 5, 6, 9, 12, 13};
  } else if (name == "plain") {
    d.mode = 3;
  } else {
    return false;
  }
  return true;
}

// Replaces the sheet with a real folder's. A folder that fails to open or holds neither files nor
// folders is reported to `err`, and the sheet and scan in place stay untouched.
void open_folder(DemoState& state, const std::filesystem::path& folder,
                 std::shared_ptr<catalogue::Catalogue> catalogue, std::ostream& err) {
  auto listing = app::open_folder(folder);
  if (!listing) {
    err << folder.string() << ": " << listing.error().message() << "\n";
    return;
  }
  if (listing->files.empty() && listing->folders.empty()) {
    err << folder.string() << ": nothing to draw a sheet of\n";
    return;
  }
  contact_sheet::DemoSheet& d = *state.sheet;
  // Signals the earlier scan to stop before its handle is replaced, as the flag can't be reached
  // through d.scan afterwards.
  if (d.scan && d.scan->cancel) d.scan->cancel->store(true);
  std::vector<std::filesystem::path> paths;
  // The paths are copied now because the listing's files are moved into the sheet below.
  for (const sheet::SheetEntry& e : listing->files) paths.push_back(e.path);
  d.scan = sheet::spawn_sheet_scan(std::move(paths), std::move(catalogue));
  d.scan_finished = false;
  d.sheet = sheet::Sheet{std::move(listing->folder), std::move(listing->files), std::move(listing->folders)};
  // Called once the new sheet is in place, so the view is told of the change when the old folder's
  // entries are gone.
  d.view.folder_changed();
}

}  // namespace talvane::sidebar::demo
