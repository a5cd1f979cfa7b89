/*
 * Builds what the Modules page, the title bar and `--set` take from the tab table and from flat
 * lists of control values. Listing is kept in the sparse `state.visible` map, which module_listed
 * reads and toggle_module_listed writes. module_set_requests and recorded_values only produce
 * typed apply entries; handing them to a module body is left to the caller.
 */
#include "sidebar/panel/app_modules_pages.hpp"

#include "sidebar/panel/apply.hpp"
#include "sidebar/state.hpp"

namespace talvane::sidebar::modules {

std::vector<VisibilityTab> visibility_tabs() {
  std::vector<VisibilityTab> out;
  for (const TabDef& tab : tab_table()) {
    VisibilityTab v{tab.name, {}};
    for (const ModuleDef& def : tab.modules)
      if (def.id != ModuleId::modules) v.modules.push_back(def);
    if (!v.modules.empty()) out.push_back(std::move(v));
  }
  return out;
}

bool module_listed(const SidebarState& state, ModuleId id) {
  const auto it = state.visible.find(id);
  return it == state.visible.end() || it->second;
}

void toggle_module_listed(SidebarState& state, ModuleId id) {
  // try_emplace stores false only when the id has no entry, so the first click hides a module that
  // was listed by absence. The next click finds that false and negates it to true; the entry stays
  // in the map.
  const auto [it, inserted] = state.visible.try_emplace(id, false);
  if (!inserted) it->second = !it->second;
  state.changed = true;
}

std::vector<TitleBarTab> title_bar_modules_by_tab(std::span<const Tab> tabs, TitleBarControls controls) {
  std::vector<TitleBarTab> out;
  for (const Tab tab : tabs) {
    for (const TabDef& def : tab_table()) {
      if (def.tab != tab) continue;
      // Each span from `controls` is stored without copying its ids, so the ids must outlive the
      // returned tabs.
      TitleBarTab t{tab, {}};
      for (const ModuleDef& m : def.modules)
        if (const auto list = controls(m.id); !list.empty()) t.modules.emplace_back(m, list);
      if (!t.modules.empty()) out.push_back(std::move(t));
    }
  }
  return out;
}

Result<std::vector<controls::ApplyEntry>> module_set_requests(std::span<const panel::NamedValue> requests,
                                                              ModuleId module,
                                                              std::span<const controls::ControlSpec> specs,
                                                              std::vector<controls::ControlId>* unclaimed) {
  std::vector<controls::ApplyEntry> out;
  for (const panel::NamedValue& r : requests) {
    // Comes before module_id() so that a module kind outside the range is never mapped to a
    // ModuleId.
    if (r.id.module >= controls::CONTROL_MODULE_COUNT) continue;
    if (r.id.module_id() != module) continue;
    auto entry = panel::find_spec(specs, unclaimed, r);
    // The outer result fails on a triple and ends the call; an empty inner optional only drops
    // this request.
    if (!entry) return fail(entry.error());
    if (*entry) out.push_back(**entry);
  }
  return out;
}

std::vector<controls::ApplyEntry> recorded_values(std::span<const RecordedDiscrete> discrete,
                                                  std::span<const RecordedSlider> sliders) {
  using controls::CtlOp;
  std::vector<controls::ApplyEntry> out;
  for (const RecordedDiscrete& d : discrete) {
    if (d.kind == RecordedDiscrete::Kind::Switch) out.push_back({d.id, CtlOp::of_flag(d.flag)});
    else if (d.kind == RecordedDiscrete::Kind::Choice) out.push_back({d.id, CtlOp::of_choice(d.choice)});
  }
  for (const RecordedSlider& s : sliders) out.push_back({s.id, CtlOp::of_num(s.value)});
  return out;
}

}  // namespace talvane::sidebar::modules
