/*
 * Builds the Favs tab's cards from the starred controls and favourite groups, moves groups during
 * a drag, and holds the fixed control lists of the Basic tab. fav_views only reads the state; it
 * walks the groups before the starred controls, because the controls found in groups decide which
 * favourites are loose. group_drag_step does change the state, using the card rectangles passed in
 * and the dragged index kept in `state.dragged_group`.
 */
#include "sidebar/panel/favs.hpp"

#include <algorithm>
#include <array>

#include "sidebar/controls/control_keys.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/state.hpp"

namespace talvane::sidebar::panel {

using controls::ControlId;
using controls::id_of;
using controls::ModuleId;
using settings::ModuleId;

ModuleId module_of(ControlId id) { return id.module_id(); }

std::vector<FavGroupView> fav_views(const SidebarState& state) {
  std::vector<ControlId> grouped;
  std::vector<FavGroupView> groups;
  for (std::size_t g = 0; g < state.fav_groups.size(); ++g) {
    const FavGroup& group = state.fav_groups[g];
    std::vector<ControlId> kept;
    for (const ControlId& c : group.controls) {
      // `grouped` covers this group as well as the earlier ones, so a control repeated within one
      // group is also kept once.
      if (c.is_reset_all() || controls::control_listed(c, grouped)) continue;
      kept.push_back(c);
      grouped.push_back(c);
    }
    FavGroupView view{true, g, {}, group.name};
    view.sections = controls::module_runs(kept, group.titles_dropped);
    groups.push_back(std::move(view));
  }
  std::vector<ControlId> loose;
  for (const modules::TabDef& tab : modules::tab_table())
    for (const modules::ModuleDef& row : tab.modules) {
      // Marks where this module's run begins, so the sort below orders only its own controls by
      // key and leaves earlier runs in tab and row order. A starred control whose module has no
      // row in the tab table never enters `loose`.
      const std::size_t first = loose.size();
      for (const ControlId& c : state.starred)
        if (!c.is_reset_all() && module_of(c) == row.id && !controls::control_listed(c, grouped)) loose.push_back(c);
      std::sort(loose.begin() + static_cast<std::ptrdiff_t>(first), loose.end(), controls::key_less);
    }
  std::vector<FavGroupView> out;
  if (!loose.empty()) {
    // `has_head` stays false, so the `group` of 0 is just the default here and does not mean the
    // first group.
    FavGroupView view;
    view.sections = controls::module_runs(loose, {});
    out.push_back(std::move(view));
  }
  std::move(groups.begin(), groups.end(), std::back_inserter(out));
  return out;
}

void group_drag_step(SidebarState& state, const std::vector<GroupCard>& cards, std::optional<float> y,
                     bool any_button_down) {
  // Tested first so that releasing the buttons ends the drag even when the pointer has no
  // position.
  if (!any_button_down) {
    state.dragged_group.reset();
    return;
  }
  if (!state.dragged_group || !y) return;
  const std::size_t d = *state.dragged_group;
  const std::size_t n = state.fav_groups.size();
  // Leaving out the dragged card makes the count its target index. With groups 0, 1 and 2 centred
  // at 50, 150 and 250, dragging group 0 to y = 200 leaves one other centre above, so it moves
  // from 0 to 1.
  const auto above = static_cast<std::size_t>(std::count_if(cards.begin(), cards.end(), [&](const GroupCard& c) {
    return c.group != d && (c.rect.top + c.rect.bottom) / 2.0f < *y;
  }));
  // With no groups, n - 1 would wrap around, so that case is split off. The `d < n` test below
  // then ignores a dragged index past the end of the list.
  const std::size_t t = n == 0 ? 0 : std::min(above, n - 1);
  if (d < n && d != t) state.move_group(d, t);
}

std::span<const ControlId> basic_controls(ModuleId module) {
  // These arrays are static because the function returns spans over them; automatic arrays would
  // leave the caller with dangling spans.
  static constexpr std::array<ControlId, 1> denoise{id_of(ModuleId::denoise, "denoise_strength")};
  static constexpr std::array<ControlId, 1> capture{id_of(ModuleId::capture_sharpen, "capture_radius")};
  static constexpr std::array<ControlId, 1> crop{id_of(ModuleId::crop, "crop_ratio")};
  static constexpr std::array<ControlId, 1> exposure{id_of(ModuleId::exposure, "input_ev")};
  static constexpr std::array<ControlId, 2> white_balance{id_of(ModuleId::white_balance, "white_balance_temperature"),
                                                          id_of(ModuleId::white_balance, "white_balance_tint")};
  static constexpr std::array<ControlId, 1> film{id_of(ModuleId::film_stock, "film_stock")};
  static constexpr std::array<ControlId, 1> optical{id_of(ModuleId::optical, "halation")};
  static constexpr std::array<ControlId, 1> grain{id_of(ModuleId::grain, "grain_amount")};
  static constexpr std::array<ControlId, 1> paper{id_of(ModuleId::paper_stock, "paper_stock")};
  static constexpr std::array<ControlId, 1> paper_development{id_of(ModuleId::paper_development, "print_gamma")};
  switch (module) {
    case ModuleId::denoise: return denoise;
    case ModuleId::capture_sharpen: return capture;
    case ModuleId::crop: return crop;
    case ModuleId::exposure: return exposure;
    case ModuleId::white_balance: return white_balance;
    case ModuleId::film_stock: return film;
    case ModuleId::optical: return optical;
    case ModuleId::grain: return grain;
    case ModuleId::paper_stock: return paper;
    case ModuleId::paper_development: return paper_development;
    default: return {};
  }
}

}  // namespace talvane::sidebar::panel
