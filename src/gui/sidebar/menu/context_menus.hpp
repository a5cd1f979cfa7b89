#pragma once
// The sidebar's floating menus: a favourites group's, a module title bar's, a single
// control's, the reset-all button's pin menu and the title bar's placement menu. Each is
// called by its owner in every frame the menu is open, draws it and returns what the user
// chose; the owner applies the result and closes the menu. A press outside the card
// dismisses a menu.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "settings/module_id.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/panel/outcome.hpp"
#include "sidebar/state.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::menu {

namespace kit = ui::kit;
using controls::ControlId;
using settings::ModuleId;

struct Dismiss {
  friend constexpr bool operator==(Dismiss, Dismiss) = default;
};

enum class GroupMenuAction : std::uint8_t { Rename, Delete, Dismiss };
enum class PinMenuResult : std::uint8_t { Close, Toggle, Stay };

namespace head {
struct PinSwitch {
  ControlId id;
  friend constexpr bool operator==(const PinSwitch&, const PinSwitch&) = default;
};
struct Curate {
  CurationMode target = CurationMode::favourites;  // favourites or title_bars
  friend constexpr bool operator==(const Curate&, const Curate&) = default;
};
struct Hide {
  friend constexpr bool operator==(Hide, Hide) = default;
};
}  // namespace head
using HeadMenuAction = std::variant<head::PinSwitch, head::Curate, head::Hide, Dismiss>;

namespace placement {
struct Column {
  bool right = false;
  friend constexpr bool operator==(const Column&, const Column&) = default;
};
struct Application {
  friend constexpr bool operator==(Application, Application) = default;
};
struct Move {
  std::size_t from = 0;
  std::size_t to = 0;
  friend constexpr bool operator==(const Move&, const Move&) = default;
};
struct Unpin {
  std::size_t index = 0;
  friend constexpr bool operator==(const Unpin&, const Unpin&) = default;
};
}  // namespace placement
using PlacementAction =
    std::variant<placement::Column, placement::Application, placement::Move, placement::Unpin, Dismiss>;

namespace control {
struct ToggleFavourite {
  ControlId id;
  friend constexpr bool operator==(const ToggleFavourite&, const ToggleFavourite&) = default;
};
struct AddToGroup {
  ControlId id;
  std::size_t group = 0;
  friend constexpr bool operator==(const AddToGroup&, const AddToGroup&) = default;
};
struct NewGroup {
  ControlId id;
  friend constexpr bool operator==(const NewGroup&, const NewGroup&) = default;
};
struct ToggleBarPin {
  ControlId id;
  friend constexpr bool operator==(const ToggleBarPin&, const ToggleBarPin&) = default;
};
struct Switch {
  ControlId id;
  bool value = false;
  friend constexpr bool operator==(const Switch&, const Switch&) = default;
};
struct ResetModule {
  ModuleId module;
  friend constexpr bool operator==(const ResetModule&, const ResetModule&) = default;
};
struct ShowModule {
  ModuleId module;
  friend constexpr bool operator==(const ShowModule&, const ShowModule&) = default;
};
struct ResetToDefault {
  ControlId id;
  float value = 0.0f;
  friend constexpr bool operator==(const ResetToDefault&, const ResetToDefault&) = default;
};
}  // namespace control
using ControlMenuAction =
    std::variant<control::ToggleFavourite, control::AddToGroup, control::NewGroup, control::ToggleBarPin,
                 control::Switch, control::ResetModule, control::ShowModule, control::ResetToDefault, Dismiss>;

// Rename and Delete under the group's name ("Unnamed group" without one); hangs from
// the anchor's right edge less card_pad, menu_top below its top.
std::optional<GroupMenuAction> favs_group_menu(kit::Ui& ui, std::optional<std::string_view> group_name,
                                               kit::Rect anchor);
// One row that pins or unpins Reset all. Stay while nothing is pressed or a press lands
// on the card or the anchor; Close on any other press.
PinMenuResult bar_pin_menu(kit::Ui& ui, kit::Rect anchor, bool pinned);
// Choose favourites, Choose title bar, the switch's pin row (`switch_pin` 0 not pinned,
// 1 pinned, 2 no switch) and Hide this module.
std::optional<HeadMenuAction> module_head_menu(kit::Ui& ui, std::string_view module_title, kit::Rect anchor,
                                               std::uint8_t switch_pin, ControlId module_switch);
// A pinned value's menu (Move left, Move right, Unpin), or the bar's own (the columns and
// the Application tab); hangs under the anchor.
std::optional<PlacementAction> column_menu(kit::Ui& ui, bool pinned_form, std::size_t index, kit::Rect anchor,
                                           std::string_view title, bool left_shown, bool right_shown,
                                           std::size_t pin_count);
// The control's menu, its open submenu kept in `state.control_submenu`.
std::optional<ControlMenuAction> control_menu(kit::Ui& ui, const panel::ControlMenuTarget& target,
                                              SidebarState& state);

// Carries out a placement action on the sidebar state: a Move keeps the menu open on the
// moved pin; every other action closes it. Indices past the end of `bar_pinned` change
// nothing.
void apply_placement_action(SidebarState& state, const PlacementAction& action);
// The open title-bar menu in `area` (painting within `paint`), its action applied.
void apply_placement_menu(kit::Ui& area, kit::Rect paint, SidebarState& state, BarMenu open, kit::Rect anchor,
                          std::string_view caption);

// The bytes of `text` with a-z upper-cased.
std::string upper(std::string_view text);

}  // namespace talvane::sidebar::menu
