#pragma once
// What one frame's sidebar cards report to the tab body: the menus to show, the rows
// clicked while curating, the commands queued, whether a curve plot is shown and whether
// every value written this frame was discrete. Cards only record; the tab body and its
// caller act on the record after all cards have drawn.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "settings/module_id.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/draw_area.hpp"

namespace talvane::sidebar {
struct SidebarState;
}

namespace talvane::sidebar::panel {

// A rectangle in points: left, top, right, bottom.
using PanelRect = controls::RowRect;

// A module header's or body's command: a code (255: none) and a payload (a band's index
// for a band's eyedropper, else one byte). What each code does is the window's.
struct HeadCommand {
  static constexpr std::uint8_t NONE = 255;
  std::uint8_t code = NONE;
  std::uint64_t payload = 0;
  bool is_none() const { return code == NONE; }
  friend bool operator==(const HeadCommand&, const HeadCommand&) = default;
};
// The code of the command that shows a module's own card; its payload is the module.
inline constexpr std::uint8_t kShowModuleCommand = 23;

// What the control menu is handed about a right-clicked control.
struct ControlMenuTarget {
  std::optional<float> default_value;
  PanelRect anchor;
  controls::ControlId control;
  bool pinnable = false;
  controls::ControlId module_switch;
  std::uint8_t switch_state = 2;  // 0 off, 1 on, 2 the module has no switch
  settings::ModuleId module = settings::ModuleId::input;
};

struct GroupMenuRequest {
  std::size_t group = 0;
  PanelRect head;
};

struct HeadMenuRequest {
  settings::ModuleId module = settings::ModuleId::input;
  PanelRect header;
  controls::ControlId module_switch;
  bool switch_pinned = false;
};

// The all-discrete tri-state: none until a write is seen, then true while every write
// came from a switch or a choice, false once a slider wrote.
using Discrete = std::optional<bool>;

// Folds one result in: false stays false; none takes the new result; true becomes false
// on a false and stays true otherwise (a new none leaves it).
void fold_discrete(Discrete& total, Discrete result);

// The control context's byte form (2 none, 1 true, 0 false).
Discrete discrete_from_byte(std::uint8_t all_discrete);

struct PanelOutcome {
  std::optional<GroupMenuRequest> group_menu;
  std::vector<controls::ControlId> curation_picks;
  std::vector<HeadCommand> commands;
  std::optional<ControlMenuTarget> control_menu;
  std::optional<HeadMenuRequest> head_menu;
  bool curve_shown = false;
  Discrete all_discrete;
  std::optional<float> scroll_to;  // a revealed card's top, for the scroll area to bring up
};

// What one module body run leaves for the panel.
struct BodyRun {
  std::uint8_t all_discrete = 2;
  bool curve_shown = false;
  bool advanced_toggled = false;
  std::optional<controls::ControlId> curated;  // the row clicked while curating
  HeadCommand command;
};

enum class CardKind : std::uint8_t { ModuleTab, FavsOrBasic };

// Merges a run of `module`'s body into the outcome. Module tab cards also flip the
// module's density on an Advanced toggle (a missing entry counts as Essential, so the
// first toggle writes Full) and mark the state changed, and collect the curation pick.
void merge_body_run(PanelOutcome& outcome, const BodyRun& run, CardKind card, settings::ModuleId module,
                    SidebarState& state);

// The control menu's target after a right click on `clicked`: a click on the target
// itself closes the menu (for FilmStock, Selective and Colorize any click in the same
// module does), any other click opens it on the clicked control.
std::optional<controls::ControlId> next_menu_target(std::optional<controls::ControlId> target,
                                                    controls::ControlId clicked);

}  // namespace talvane::sidebar::panel
