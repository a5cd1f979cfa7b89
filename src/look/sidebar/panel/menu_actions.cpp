/*
 * Acts on the result a menu returned, either by editing the sidebar state or by sending one value
 * through a module's control body with apply_queued_values. Stars and groups are kept in step: a
 * control put into a group is also starred and first taken out of its other groups, and a control
 * that loses its star leaves its groups.
 */
#include "sidebar/panel/menu_actions.hpp"

#include <algorithm>
#include <array>

#include "sidebar/panel/apply.hpp"

namespace talvane::sidebar::panel {

using controls::ApplyEntry;
using controls::CtlOp;
using settings::ModuleId;

Tab tab_of(ModuleId module) {
  for (const modules::TabDef& tab : modules::tab_table())
    if (std::ranges::any_of(tab.modules, [&](const modules::ModuleDef& d) { return d.id == module; }))
      return static_cast<Tab>(tab.tab);
  // Reached only for a module that no row of the tab table lists.
  return Tab::App;
}

void show_module(SidebarState& state, ModuleId module) {
  state.tab = tab_of(module);
  // Set outright rather than toggled, so a module that is already listed stays listed.
  state.visible[module] = true;
  state.reveal_module = module;
  state.changed = true;
}

namespace {

void reset_module(ModuleId module, modules::ModuleContext& ctx) {
  modules::with_module(module, ctx, [](modules::Module& m) { m.reset(); });
}

// Wraps the entry in a one-element array so that a menu choice takes the same Apply pass as queued
// values and is folded into the same outcome.
void apply_one(modules::ModuleContext& ctx, ModuleId module, ApplyEntry entry, PanelOutcome& outcome) {
  const std::array<ApplyEntry, 1> entries{entry};
  apply_queued_values(ctx, module, entries, outcome);
}

}  // namespace

void apply_control_menu(SidebarState& state, const ControlMenuResult& r, modules::ModuleContext& ctx,
                        ModuleId module, PanelOutcome& outcome) {
  using Kind = ControlMenuResult::Kind;
  switch (r.kind) {
    case Kind::ToggleFavourite:
      state.changed = true;
      // erase returns the number removed: 1 means the control was starred and must leave its
      // groups too, 0 means it was not and gets its star now.
      if (state.starred.erase(r.control))
        state.remove_from_groups(r.control);
      else
        state.starred.insert(r.control);
      return;
    case Kind::AddToGroup:
      // An index past the list leaves everything as it was, including `changed`.
      if (r.group >= state.fav_groups.size()) return;
      state.changed = true;
      state.remove_from_groups(r.control);
      state.starred.insert(r.control);
      state.fav_groups[r.group].controls.push_back(r.control);
      return;
    case Kind::NewGroup: {
      const std::size_t g = state.add_group();
      state.remove_from_groups(r.control);
      state.starred.insert(r.control);
      state.fav_groups[g].controls.push_back(r.control);
      return;
    }
    case Kind::ToggleBarPin: state.toggle_bar_pin(r.control); return;
    // Here and for ResetToDefault the value goes to `module`, where the menu was opened;
    // ResetModule and ShowModule use the module named in the result.
    case Kind::Switch: apply_one(ctx, module, {r.control, CtlOp::of_flag(r.flag)}, outcome); return;
    case Kind::ResetModule: reset_module(r.module, ctx); return;
    case Kind::ShowModule: show_module(state, r.module); return;
    case Kind::ResetToDefault: apply_one(ctx, module, {r.control, CtlOp::of_num(r.value)}, outcome); return;
    case Kind::Dismiss: return;
  }
}

void apply_group_menu(SidebarState& state, std::size_t g, GroupMenuResult result) {
  switch (result) {
    case GroupMenuResult::Rename: {
      std::string name;
      // An unnamed group, or an index past the list, starts the rename with empty text.
      if (g < state.fav_groups.size()) name = state.fav_groups[g].name.value_or("");
      state.rename = GroupRename{std::move(name), g};
      state.rename_focus = true;
      return;
    }
    case GroupMenuResult::Delete: state.delete_group(g); return;
    case GroupMenuResult::Dismiss: return;
  }
}

void apply_head_menu(SidebarState& state, ModuleId module, const HeadMenuResult& r) {
  using Kind = HeadMenuResult::Kind;
  switch (r.kind) {
    case Kind::PinSwitch: state.toggle_bar_pin(r.control); break;
    // Choosing the mode already in force switches curation off; choosing another replaces it.
    case Kind::Curate: state.curation = state.curation == r.curation ? CurationMode::off : r.curation; break;
    case Kind::Hide:
      state.changed = true;
      // Needs a stored false, since module_listed treats a missing entry as listed.
      state.visible[module] = false;
      break;
    case Kind::Dismiss: break;
  }
  // The cases break instead of returning so that each result, Dismiss included, closes the menu
  // here.
  state.module_menu.reset();
}

}  // namespace talvane::sidebar::panel
