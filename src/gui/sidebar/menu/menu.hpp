#pragma once
// The pieces every floating menu of the sidebar is drawn from: the card with its shadow,
// ground and hairline edge; clickable rows with a glyph, a label and an optional caret;
// the tracked caption above the rows; separators; the geometry that places rows on a
// card; and entry lists (rows, submenu rows and rules) laid out, measured and painted as
// a whole with one level of submenu.
//
// Menus are painted with the ui's painter in the frames their owner keeps them open;
// they keep nothing between frames but the open-submenu byte their caller owns.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/kit/geometry.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::menu {

namespace kit = ui::kit;

// The open-submenu byte: 0 or 1 for the submenu of that id.
inline constexpr std::uint8_t kNoSubmenu = 2;

struct MenuRow {
  std::string_view icon;
  std::string_view label;
  bool active = false;   // drawn marked
  bool submenu = false;  // carries a caret
  bool inert = false;    // drawn, but takes no pointer
};

// One entry of an entry list: a row that ends the menu when clicked, a row that opens
// the submenu `submenu_id`, or a separator.
struct MenuEntry {
  enum class Kind : std::uint8_t { Row, Submenu, Rule };
  Kind kind = Kind::Row;
  std::string label;
  std::string_view icon;
  bool active = false;           // Row
  std::uint8_t submenu_id = 0;   // Submenu

  static MenuEntry row(std::string label, std::string_view icon, bool active = false) {
    return {Kind::Row, std::move(label), icon, active, 0};
  }
  static MenuEntry submenu(std::string label, std::string_view icon, std::uint8_t id) {
    return {Kind::Submenu, std::move(label), icon, false, id};
  }
  static MenuEntry rule() { return {Kind::Rule, {}, {}, false, 0}; }
};

// The shadow of everything that floats: the rect moved down by shadow_drop, black at
// alpha 120 (dark) or 40 (light), blurred over shadow_blur.
void drop_shadow(const kit::Painter& painter, kit::Rect rect, kit::CornerRadius corners);
struct Reach {
  float reach = 0.0f;  // shadow_drop + shadow_blur
  float blur = 0.0f;
};
Reach shadow_reach();

void card(kit::Ui& ui, kit::Rect rect);
// True when clicked with the primary button (or activated from the keyboard); never for
// an inert row.
bool row(kit::Ui& ui, kit::Rect rect, kit::CornerRadius corners, const MenuRow& row);
void caption(kit::Ui& ui, kit::Rect card, float top, std::string_view text);
void rule(const kit::Painter& painter, kit::Rect slot, float card_x);

float rows_h(std::size_t n);
float caption_h();
// A card holding a caption and n rows.
float height(std::size_t n);
kit::Rect row_rect(float card_x, float top);
kit::CornerRadius row_corners(std::size_t i, std::size_t n);

// One rect per entry, from the card's top-left corner.
std::vector<kit::Rect> layout(kit::Ui& ui, std::span<const MenuEntry> entries, kit::Vec2 corner);
// The height of a card holding the entries, without a caption.
float entries_h(kit::Ui& ui, std::span<const MenuEntry> entries);
// Paints the entries in their rects; the index of the Row clicked this frame. Pointing
// at a submenu row opens its submenu (`open` becomes its id), pointing at a plain row
// closes it; while the pointer is inside `open_rect` no row of this list reacts.
std::optional<std::size_t> entries(kit::Ui& ui, std::span<const MenuEntry> entries, std::span<const kit::Rect> rects,
                                   float card_x, std::optional<kit::Rect> open_rect, std::uint8_t& open);

// A press this frame that dismisses a menu: one without a position or outside all of
// `inside`.
bool pressed_outside(const kit::Ui& ui, std::span<const kit::Rect> inside);
// The rect moved left and up as far as it sticks out past `clip`'s right and bottom edges.
kit::Rect kept_inside(kit::Rect rect, kit::Rect clip);

}  // namespace talvane::sidebar::menu
