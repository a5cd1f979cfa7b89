#pragma once
// The contact sheet drawn: the panel with its head, body, scrims, action bar and lens
// menu, the picture cells, the cell menu, and the small shapes they share. Each runs on
// the main thread inside the frame, reads the live tokens at the moment of use and keeps
// nothing between frames but what the view state holds.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sidebar/contact_sheet/geometry.hpp"
#include "sidebar/contact_sheet/view.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::contact_sheet {

namespace kit = ui::kit;

inline kit::Rect to_kit(const SheetRect& r) { return {{r.left, r.top}, {r.right, r.bottom}}; }
inline SheetRect to_sheet(const kit::Rect& r) { return {r.min.x, r.min.y, r.max.x, r.max.y}; }

// --- shared shapes
bool round_button(kit::Ui& ui, kit::Rect rect, std::string_view icon, bool on);
bool bar_button(kit::Ui& ui, kit::Rect rect, std::string_view word, std::string_view icon);
// A chip with an icon and `label`: its width.
float chip_w(kit::Ui& ui, std::string_view label);
// The width of one chip of the filter row.
float width(const Chip& chip, kit::Ui& ui);
// A star glyph with a dark halo, for drawing over a picture.
void glyph(kit::Ui& ui, kit::Rect square, std::string_view icon, kit::Color32 tint);
// `text` shortened to `width` at font size `size`.
std::string elide(kit::Ui& ui, std::string_view text, float size, float width);
bool trash_button(std::size_t entry, kit::Ui& ui, kit::Vec2 centre);
// (clicked, hovered) of one button of the trash confirmation; it draws nothing.
std::pair<bool, bool> confirm_button(std::size_t entry, kit::Ui& ui, kit::Rect rect, std::string_view word);
// A vertical gradient from `top` to `bottom` over `rect`.
void scrim(const kit::Painter& painter, kit::Rect rect, kit::Color32 top, kit::Color32 bottom);

// --- the parts of the panel
// The head's height and the parent button's action.
std::pair<float, std::optional<SheetAction>> folder_head(kit::Ui& ui, kit::Rect rect, Show& show);
// The plain head of modes 2 and above; its height.
float plain_head(kit::Ui& ui, kit::Rect rect, Show& show);
std::optional<SheetAction> cell(kit::Ui& ui, kit::Rect cell, std::size_t index, const std::vector<std::size_t>& order,
                                float radius, Show& show);
std::optional<SheetAction> action_bar(kit::Ui& ui, kit::Rect panel, SheetView& view);
void lens_menu(kit::Ui& ui, kit::Rect panel, const Sheet& sheet, SheetView& view);

// The whole sheet of one folder in the card `rect`.
std::optional<SheetAction> panel(kit::Ui& ui, kit::Rect rect, Show& show);
// The cell menu, while one is open; `region` is the area the sheet was given.
std::optional<SheetAction> show_menu(kit::Ui& ui, kit::Rect region, Show& show, bool clipboard_holds_look);

}  // namespace talvane::sidebar::contact_sheet
