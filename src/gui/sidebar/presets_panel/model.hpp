#pragma once
// The presets panel's own state and the decisions it draws from: which presets match the
// query, what a row says of a preset, how rows, tiles and chips are laid out, the context
// menu's rows, when the editor may save, and which of a frame's commands wins. Nothing
// here draws; the panel's painters (draw/) read these every frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presets/preset.hpp"
#include "presets/preset_actions.hpp"
#include "settings/module_id.hpp"
#include "sidebar/state.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/geometry.hpp"

namespace talvane::sidebar::presets_panel {

namespace kit = ui::kit;
using presets::Mode;
using presets::Preset;
using presets::PresetAction;
using presets::PresetEditor;
using presets::PresetEntry;
using settings::ModuleId;

// The five preset colours; a palette index is taken modulo 5.
inline constexpr std::array<kit::Color32, 5> PRESET_PALETTE{
    kit::Color32::from_rgb(0xff, 0x59, 0x5e), kit::Color32::from_rgb(0xff, 0xca, 0x3a),
    kit::Color32::from_rgb(0x8a, 0xc9, 0x26), kit::Color32::from_rgb(0x19, 0x82, 0xc4),
    kit::Color32::from_rgb(0x6a, 0x4c, 0x93)};
kit::Color32 preset_colour(const presets::PresetColour& colour);

// What the panel keeps between frames besides the actions' state; never saved.
struct PanelView {
  std::string query;  // as typed
  bool query_open = false;
  bool query_focus = false;                 // give the query field the keyboard on its next frame
  std::optional<std::string> hovered;       // stem, as the list reported it last
  std::optional<std::string> forced_hover;  // counts as hovered whatever the pointer does
  std::optional<std::string> menu;          // the stem whose context menu is open
  kit::Rect menu_anchor{};
  std::optional<std::string> rename;  // the stem renamed in place
  std::string rename_text;
  bool rename_focus = false;
  std::optional<kit::Rect> reset_menu;  // the reset button's pin menu hangs from here
};

// Whether the query (trimmed, lower-cased) is part of the lower-cased name; an empty
// query matches every name.
bool matches(std::string_view name, std::string_view query);
std::vector<PresetEntry> matching(std::span<const PresetEntry> entries, std::string_view query);

// A module's short label on chips and in summaries ("WB", "Paper Dev", ...).
std::string_view chip_label(ModuleId id);
// What a row says under a preset's name: "Full look · 3 modules", "Partial · Exposure,
// WB, Film, +2", "Partial · nothing".
std::string summary(const Preset& preset);

// Chips laid into rows no wider than `max_width` (a chip wider than that stands alone);
// always at least one row.
using ChipRows = std::vector<std::vector<ModuleId>>;
ChipRows rows_of_chips(std::span<const ModuleId> modules, const std::function<float(ModuleId)>& chip_width,
                       float max_width);
// A chip's width for a label `label_width` wide.
float chip_width_for(float label_width);

// --- the list
float list_height(std::size_t n, PresetView view, float width);
struct TileSize {
  float width = 0.0f;
  float picture_h = 0.0f;
};
TileSize tile_size(float list_width);
// Preset i's row, and its tile's picture (the caption band lies under it), from the
// list's top-left corner.
kit::Rect row_rect(std::size_t i, kit::Vec2 origin, float width);
kit::Rect tile_picture(std::size_t i, kit::Vec2 origin, float width);
// A picture a x b pixels fitted whole and centred in `frame`.
kit::Rect fitted(kit::Rect frame, float a, float b);

// The list's hover after the frame: the forced hover, else the open menu's preset, else
// what the pointer is over. A change is reported as a Preview unless the frame has an
// action already; `hovered` always takes the new value.
void settle_hover(PanelView& view, const std::optional<std::string>& candidate, std::optional<PresetAction>& result);

// The rename field's end: Escape drops it; losing the keyboard commits a name that is not
// blank (as typed). None while it goes on.
std::optional<PresetAction> end_rename(PanelView& view, bool escape, bool lost_focus);

// --- the head and the foot
// What the panel returns of a frame, by precedence: the import button, the pill, the
// list's, the reset button's.
std::optional<PresetAction> frame_result(bool import_clicked, bool pill_clicked, std::optional<PresetAction> list,
                                         bool reset_clicked);
// The panel's height for card width `width` with the editor closed, its list at
// `list_h` and a trouble line of `trouble_h` (0: none).
float panel_height(const PanelView& view, float list_h, float trouble_h);
// The text of the trouble line: the last action's message, else the store's status.
std::optional<std::string> trouble(const std::optional<std::string>& message, const std::optional<std::string>& status);

// --- the context menu
enum class MenuRowKind : std::uint8_t {
  ApplyLayered,
  ApplyWhole,
  Rename,
  Overwrite,
  EditContents,
  Duplicate,
  Export,
  Delete
};
struct MenuRow {
  std::string hint;
  std::string_view icon;
  std::string_view label;
  bool danger = false;
  bool own_mode = false;
  MenuRowKind kind = MenuRowKind::ApplyLayered;
};
std::array<MenuRow, 8> menu_rows(const Preset& preset);
// A row before which a rule is drawn.
bool rule_before(std::size_t i, const MenuRow& row);
// The action a chosen row asks for; none for Rename, which the panel starts itself.
std::optional<PresetAction> menu_action(MenuRowKind kind, const std::string& stem);
// Rename chosen: the in-place field opens on the preset's name with the keyboard.
void start_rename(PanelView& view, const PresetEntry& entry);

// --- the editor
bool can_save(const PresetEditor& draft);
// A chip clicked: its module leaves the preset's modules or joins them.
void toggle_chip(PresetEditor& draft, ModuleId id);
// Swatch i is selected by palette index i exactly (not by a custom colour or an index
// of 5 or more).
bool swatch_selected(const presets::PresetColour& colour, std::size_t i);
std::string_view mode_note(Mode mode);
std::string includes_count(const PresetEditor& draft);

}  // namespace talvane::sidebar::presets_panel
