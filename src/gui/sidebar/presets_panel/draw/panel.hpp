#pragma once
// The presets panel: a head (title, count, search, view and reset buttons), the query
// row, the presets as rows or picture tiles, the trouble line and a foot with "New from
// this frame" and the import button; while a draft is open, the preset editor in its
// place. It changes nothing itself: what the user asks for leaves as one action a frame.
// The context menu and the reset button's pin menu float over the left column and are
// drawn by `show_open_menu` once the column is drawn.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "presets/preset_actions.hpp"
#include "sidebar/presets_panel/model.hpp"
#include "sidebar/state.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/text_field.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::app {
struct PreviewImage;
}

namespace talvane::sidebar::presets_panel {

// A preset's thumbnail by stem; none while it has none.
using ThumbnailLookup = std::function<const app::PreviewImage*(std::string_view stem)>;

// What the host hands the panel every frame, borrowed for the call.
struct PresetsPanelArgs {
  std::span<const PresetEntry> entries;  // store order
  std::optional<std::string> status;     // the store's
  ThumbnailLookup thumbnail;             // may be empty
  presets::PresetPanelState& actions;    // applied, editor, message: the actions' own
  PanelView& view;
  PresetView& preset_view;
  std::string_view file_name;  // of the open picture; empty: none
};

std::optional<PresetAction> show(kit::Ui& ui, kit::Rect card, PresetsPanelArgs& args);
float height(kit::Context& ctx, const PresetsPanelArgs& args, float width);

bool round_button(kit::Ui& ui, kit::Rect square, std::string_view icon, bool on, bool disabled);
// The dash badge of a partial preset, centred at `centre`.
void badge(kit::Ui& ui, kit::Vec2 centre);
// The text cut to `width` and ended with an ellipsis when longer.
std::string ellipsis_line(kit::Context& ctx, std::string_view text, const kit::FontId& font, float width);

// The list into `rect` (inside the panel's scroll area); its action lands in `result`.
void list(kit::Ui& ui, std::span<const PresetEntry> shown, PresetsPanelArgs& args, float width,
          std::optional<PresetAction>& result);

// --- the context menu
std::optional<PresetAction> menu(kit::Ui& ui, PresetsPanelArgs& args);
float head_h(kit::Ui& ui);
// The corner radius of a row at the card's foot, and its inset.
std::pair<float, float> row_r_foot();
// The menu card's height for its rows.
float menu_h(kit::Ui& ui, std::span<const MenuRow> rows);

// --- the trouble line, under the list or above the editor's buttons: the text of
// `trouble`, wrapped to the card's inner width, in the error colour
struct TroubleLine {
  std::shared_ptr<const kit::Galley> text;
  float h = 0.0f;  // presets_trouble_h for one line, and a line's height for each further one
};
std::optional<TroubleLine> trouble_line(kit::Context& ctx, const PresetsPanelArgs& args, float card_w);
// The line in the band of its height whose top-left is `at`, its text centred in the
// band's height and cut to `room`, so that it never lies over what is beside the room.
void paint_trouble(kit::Ui& ui, const TroubleLine& line, kit::Vec2 at, kit::Rect room);

// --- the editor
std::optional<PresetAction> editor(kit::Ui& ui, kit::Rect panel, PresetsPanelArgs& args);
float editor_h(kit::Context& ctx, const PresetsPanelArgs& args, float width);
float chip_width(kit::Context& ctx, ModuleId id);
bool chip(kit::Ui& ui, ModuleId id, kit::Vec2 top_left, bool included);
bool editor_button(kit::Ui& ui, kit::Rect rect, std::string_view label, bool primary, bool enabled);
float button_inset();

// --- in the window: the dock's card in the left column and the floating menus over it
float dock_height(kit::Context& ctx, const PresetsPanelArgs& args, float column_width);
std::optional<PresetAction> dock(kit::Ui& ui, float column_width, kit::Rect dock_rect, PresetsPanelArgs& args);
// The pin menu of the reset button or the open preset's menu, over `area`.
std::optional<PresetAction> show_open_menu(kit::Ui& ui, kit::Rect area, PresetsPanelArgs& args, bool reset_pinned);

}  // namespace talvane::sidebar::presets_panel
