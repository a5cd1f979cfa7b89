#pragma once
// The contact sheet's geometry and choices as plain functions, apart from the drawing:
// the action bar's rows and stars, the lens menu and the cell menu and where they hang,
// the fit of a tile in its cell, the filter row's chips and their rows, the head's
// height, the cell menu's rows, the texts the heads and cells show, and the selection
// a click makes. Every metric is read from the live tokens at the moment of the call.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sidebar/contact_sheet/view.hpp"

namespace talvane::sidebar::contact_sheet {

// Height the action bar takes under a selection of `count`: 0 without one.
float foot_h(std::size_t count);

struct BarGeometry {
  SheetRect bar;
  float inner_left = 0.0f, inner_right = 0.0f;
  float y1 = 0.0f, y2 = 0.0f, c1 = 0.0f;  // the rows' tops and the first row's centre line
  SheetRect strip;                         // the five stars' pill
  float star_x(std::size_t k) const;       // star k's centre x
  float star_step = 0.0f, stars_pad = 0.0f, star_glyph = 0.0f;
};
// The bar at the foot of a panel whose left, right and bottom are given.
BarGeometry bar_geometry(float left, float right, float bottom, std::size_t selected);
// The star under pointer x, for a pointer inside the strip.
std::size_t hovered_star(float x, const SheetRect& strip);

struct LensMenuGeometry {
  SheetRect menu;
  std::vector<SheetRect> rows;
};
// The lens menu of n rows hanging under `anchor` (the panel's bottom-left corner when
// none), pulled left and up to end `card_pad` inside the panel.
LensMenuGeometry lens_menu_geometry(const SheetRect& panel, const std::optional<SheetRect>& anchor, std::size_t n);

// The cell menu's height, p being one physical pixel in points.
float cell_menu_height(float p);
// The cell menu hanging from the picture box `box`, pulled left and up to end inside
// the region whose bottom-right corner is (right, bottom).
SheetRect cell_menu_rect(const SheetRect& box, float right, float bottom, float p);

enum class PictureShape : std::uint8_t { Wide, Square, Portrait };
// The shape of a tile of w x h pixels; no tile, or one with a zero side, is wide.
PictureShape picture_shape(std::optional<std::pair<std::uint32_t, std::uint32_t>> tile);
// The cell's 3:2 box.
SheetRect picture_box(const SheetRect& cell);
// The picture inside the box: as tall, centred, as wide as the shape makes it.
SheetRect picture_rect(const SheetRect& cell, PictureShape shape);
// The texture window that covers `rect` from the centre of a w x h texture.
SheetRect cover_uv(const SheetRect& rect, std::uint32_t w, std::uint32_t h);

// The filter row's chips.
struct Chip {
  enum class Kind : std::uint8_t { Look, Lens, Stars };
  Kind kind = Kind::Look;
  sheet::LookFilter look = sheet::LookFilter::All;
  std::string label;
  std::string_view icon;
  friend bool operator==(const Chip&, const Chip&) = default;
};
std::vector<Chip> filter_chips(const sheet::SheetFilter& filter);
// "Any", "3" or "2 – 5".
std::string rating_label(std::uint8_t low, std::uint8_t high);
// "Any lens", the lens's name or "Unknown".
std::string lens_label(const sheet::LensFilter& lens);

struct ChipRows {
  std::vector<std::pair<float, float>> offsets;
  float height = 0.0f;
};
// The chips of these widths in rows of `width`; a row's first chip never wraps.
ChipRows chip_rows(const std::vector<float>& widths, float width);

// The folder head's height for the corner inset, the filter rows' height (when shown)
// and the mode.
float folder_head_h(float inset, std::optional<float> filter_rows, std::uint8_t mode);

// The crumb trail's items: the path's normal components, the last three after "…" when
// there are four or more.
std::vector<std::string> crumb_items(const std::filesystem::path& path);
// The last component when it is a plain name that is valid UTF-8, else empty.
std::string folder_name(const std::filesystem::path& path);
// The file name less its last extension ("archive.tar", ".hidden"); empty when not UTF-8.
std::string caption_stem(const std::filesystem::path& path);

// `text` shortened to `width` by `measure`, whole characters at a time, ending in "…";
// empty when even one character and the ellipsis do not fit.
std::string elide_with(std::string_view text, float width, const std::function<float(std::string_view)>& measure);

// A primary click on entry `index` with these modifiers, `order` being the grid's order.
void click_selection(SheetView& view, std::size_t index, const std::vector<std::size_t>& order, bool shift, bool command);
// A secondary click on entry `index`, whose picture is `rect`.
void secondary_click(SheetView& view, std::size_t index, const SheetRect& rect);
// The rating a click on the hover pill's star j gives: j + 1, or 0 for the rating held.
std::uint8_t star_click(std::uint8_t rating, std::size_t j);

// One row of the cell menu.
struct CellMenuRow {
  std::string_view icon;
  std::string_view label;
  std::string hint;
  bool disabled = false;
  bool danger = false;
  SheetAction action;
};
// The six rows for the menu open in `view` (which must be set).
std::array<CellMenuRow, 6> menu_rows(const SheetView& view, const Sheet& sheet, bool clipboard_holds_look);

}  // namespace talvane::sidebar::contact_sheet
