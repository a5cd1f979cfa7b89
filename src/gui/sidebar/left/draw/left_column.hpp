#pragma once
// The window's left column drawn: the Info and Scopes cards in a scroll area, the grip
// under them, the presets dock, its grip, and the rectangle left for the contact sheet.
// The dock is drawn by its owner through two callbacks, so the column knows nothing of
// the presets panel.
#include <optional>
#include <string>
#include <string_view>

#include "presets/preset_actions.hpp"
#include "sidebar/left/column.hpp"
#include "sidebar/state.hpp"
#include "ui/kit/ui.hpp"
#include "util/function_ref.hpp"

namespace talvane::sidebar::left {

// The presets dock: its natural height at a width, and its drawing into a rectangle
// (given the column's width), which may return the frame's action.
struct PresetsDock {
  FunctionRef<float(float)> height;
  FunctionRef<std::optional<presets::PresetAction>(kit::Ui&, float, kit::Rect)> draw;
};

struct LeftColumnLayout {
  std::optional<presets::PresetAction> action;  // none also when the dock was not drawn
  kit::Rect sheet;
};

// Lays the column out over `column` and draws it. A fold or a grip's drag changes the
// state's left_folded, left_accordion or left_presets and marks it changed.
LeftColumnLayout sections(kit::Ui& ui, kit::Rect column, SidebarState& state, const LeftColumnInputs& in,
                          const PresetsDock& dock);

// A grip over `rect`: its drag writes `target` from `current` moved by the pointer, held
// to 0..largest; whether it wrote.
bool grip(kit::Ui& ui, kit::Rect rect, std::optional<float>& target, std::string_view salt, float current,
          float largest);

// The two cards with their air in a column of width `width`; the height they took.
float cards(kit::Ui& ui, float width, SidebarState& state, const LeftColumnInputs& in);

// The Info card's three blocks, with a divider between them.
void info_body(kit::Ui& ui, const LeftColumnInputs& in);
// left_info_gap of air, a hairline, left_info_gap of air.
void divider(kit::Ui& ui);
// left_lead and the wider of a body-and-lens entry's title and sub-line.
float pair_width(kit::Context& ctx, std::string_view title, std::string_view sub);

// The Scopes card over `rect`: the plot, its scrims, header and readouts.
void scopes_card(kit::Ui& ui, kit::Rect rect, const LeftColumnInputs& in);
enum class Edge : std::uint8_t { Top, Bottom };
// A band of #0d0d0d at 255 x opacity along the edge, fading to nothing `depth` inward.
void scrim(const kit::Painter& painter, kit::Rect rect, Edge edge, float depth, float opacity);

}  // namespace talvane::sidebar::left
