#pragma once
// The two steps of a module card that the module tabs, the Basic sections and the
// favourites share: the title bar with what it reports, and the body run through a Draw
// pass merged into the frame's outcome.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/panel/draw/seams.hpp"
#include "sidebar/panel/sidebar_frame.hpp"

namespace talvane::sidebar::panel {

struct CardHead {
  std::vector<controls::ApplyEntry> values;  // to apply to the module this frame
  std::vector<controls::ControlId> shown;    // the controls the title bar shows itself
};

// The module's title bar (faded to 0.38 when `dimmed`), its requests carried out or
// filed: collapse, reset, commands, curation picks, the module menu; the values it and
// the frame's queue hold for this module are returned, not applied.
CardHead module_card_head(kit::Ui& ui, SidebarState& state, const SidebarState& copy, SidebarFrame& frame,
                          const modules::ModuleDef& row, const ModuleHead& head, bool dimmed, bool jump_button,
                          PanelOutcome& outcome);

struct BodyOptions {
  std::span<const controls::ControlSpec> specs;  // the module's, for a control's menu
  std::optional<std::span<const controls::ControlId>> visible;
  std::span<const controls::ControlId> hidden;
  std::string prefix;
  std::optional<std::string_view> reason;  // the module's inactive reason
  bool reason_line = false;                // the reason stands above the rows
  CardKind card = CardKind::ModuleTab;
};

// The module's body in a child, faded to 0.38 and taking no input while the module has
// an inactive reason, merged into the outcome.
void module_card_body(kit::Ui& ui, SidebarState& state, const SidebarState& copy, SidebarFrame& frame,
                      settings::ModuleId module, const BodyOptions& options, PanelOutcome& outcome);

float snapped_row_gap();

// The module's own switch, the first switch among its title-bar parts, and its state as
// its description in `specs` gives it: unknown when no description names it, none (with
// no id) when the module has no switch.
enum class SwitchState : std::uint8_t { Off, On, Unknown, None };
struct HeadSwitch {
  controls::ControlId id;
  SwitchState state = SwitchState::None;
};
HeadSwitch head_switch(settings::ModuleId m, std::span<const controls::ControlSpec> specs);

// A square button whose right edge is `right`, centred on `row`, its glyph a `glyph`
// square in its middle, in ink while hovered and muted ink otherwise; `right` moves past
// it and `gap`. Whether it was clicked.
bool right_glyph_button(kit::Ui& ui, float& right, kit::Rect row, float side, float glyph, float gap, kit::Id id,
                        std::string_view icon);

}  // namespace talvane::sidebar::panel
