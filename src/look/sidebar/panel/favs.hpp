#pragma once
// The Favs tab's cards, rebuilt from the sidebar state every frame: a card of the starred
// controls no group lists, then one card per favourite group; and the group drag that
// reorders the groups while the pointer moves.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "settings/module_id.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/module_runs.hpp"
#include "sidebar/panel/outcome.hpp"

namespace talvane::sidebar {
struct SidebarState;
}

namespace talvane::sidebar::panel {

struct FavGroupView {
  bool has_head = false;  // false: the loose favourites' card
  std::size_t group = 0;  // the group's index in the state's list
  std::vector<controls::ModuleRun> sections;  // the favourites of each module, in order
  std::optional<std::string> name;
};

// The module a control belongs to.
settings::ModuleId module_of(controls::ControlId id);

// The cards in display order: the loose card first when it lists anything, then every
// group (one with no controls left still gets its card). A control listed by several
// groups shows in the first; a grouped control is not loose; loose controls go by tab,
// module row and control key.
std::vector<FavGroupView> fav_views(const SidebarState& state);

// A card of a group as drawn this frame.
struct GroupCard {
  std::size_t group = 0;
  PanelRect rect;
};

// One frame of the group drag on the Favs tab: with no button down the drag ends;
// otherwise the dragged group moves to the place its card would take among the others'
// centres above the pointer's `y`.
void group_drag_step(SidebarState& state, const std::vector<GroupCard>& cards, std::optional<float> y,
                     bool any_button_down);

// The controls a module shows on the Basic tab, in order; empty for most modules.
std::span<const controls::ControlId> basic_controls(settings::ModuleId module);

}  // namespace talvane::sidebar::panel
