/*
 * Measures and draws the parts that floating menus are made of: shadowed cards, captions, rows,
 * rules and whole lists of entries. For a list, layout gives one rect per entry, and entries then
 * polls and paints them in the same order, returning the clicked row and updating the open
 * submenu's id through a reference. Sizes are read from the theme at each call, so the functions
 * that measure and those that draw have to count the same paddings and gaps. A card is painted
 * before its rows, or it would cover them.
 */
#include "sidebar/menu/menu.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/control_rows.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::menu {

namespace {

using theme::Fonts;
using theme::Metrics;
using widgets::by_palette;
using widgets::gray_by_palette;

float m(float Metrics::*token) { return theme::metric(token); }

// A token as a whole number within lo..hi, its fraction dropped.
int whole(float v, float lo, float hi) { return static_cast<int>(std::trunc(std::clamp(v, lo, hi))); }
// The clamp comes before the narrowing, so a negative radius becomes 0 and one above 255 becomes
// 255 instead of wrapping.
std::uint8_t radius(float v) { return static_cast<std::uint8_t>(whole(v, 0.0f, 255.0f)); }

float pixel(const kit::Ui& ui) { return 1.0f / ui.ctx().pixels_per_point(); }
// One device pixel with a margin above and below: at 2 pixels per point and a margin of 4 the slot
// is 8.5 high.
float rule_h(const kit::Ui& ui) { return 2.0f * m(&Metrics::menu_rule_margin) + pixel(ui); }

}  // namespace

void drop_shadow(const kit::Painter& painter, kit::Rect rect, kit::CornerRadius corners) {
  const int d = whole(m(&Metrics::shadow_drop), -128.0f, 127.0f);
  const int b = whole(m(&Metrics::shadow_blur), 0.0f, 255.0f);
  const kit::Color32 colour = by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 40),
                                         kit::Color32::from_rgba_premultiplied(0, 0, 0, 120));
  painter.shadow(rect, corners, {.offset = {0.0f, static_cast<float>(d)}, .blur = static_cast<float>(b), .color = colour});
}

Reach shadow_reach() {
  const float blur = m(&Metrics::shadow_blur);
  // The shadow is shifted down by shadow_drop, so the first value adds that to the blur: a drop of
  // 6 and a blur of 20 give 26 and 20.
  return {m(&Metrics::shadow_drop) + blur, blur};
}

void card(kit::Ui& ui, kit::Rect rect) {
  ui.take(rect);  // a floating area that holds the menu covers its cards
  // The child is larger than the card by the shadow's reach, which leaves room to paint the shadow
  // around it.
  kit::Ui area = ui.child(rect.expand(shadow_reach().reach), kit::Layout::top_down());
  const kit::CornerRadius r = kit::CornerRadius::same(radius(m(&Metrics::menu_radius)));
  drop_shadow(area.painter(), rect, r);
  area.painter().rect_filled(rect, r, gray_by_palette(0xff, 0x1f));
  area.painter().rect_stroke(rect, r,
                             {1.0f, by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8),
                                               kit::Color32::from_rgba_premultiplied(6, 6, 6, 6))},
                             kit::StrokeKind::Inside);
}

// Polls before painting, so the colours show this frame's hover. The return value is the click
// alone; focus and hover only change the look.
bool row(kit::Ui& ui, kit::Rect rect, kit::CornerRadius corners, const MenuRow& r) {
  bool hovered = false, clicked = false;
  // An inert row is painted but not polled: it takes no click and shows no hover while a submenu
  // covers the pointer.
  if (!r.inert) {
    const kit::FocusResponse focus =
        kit::interact_focusable(ui, rect, ui.id().with("menu-row").with(r.label), corners);
    clicked = focus.response.clicked;
    if (focus.response.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
    // The keyboard's focus shows as the pointer's hover does.
    hovered = focus.response.hovered || focus.has_focus;
  }
  kit::Color32 label, glyph;
  // Hover is tested before `active`, so an active row under the pointer takes the hover colours
  // and loses its accent glyph.
  if (hovered) {
    ui.painter().rect_filled(rect, corners, gray_by_palette(0x1a, 0xf0));
    label = glyph = by_palette(kit::kWhite, kit::Color32::from_gray(0x17));
  } else if (r.active) {
    ui.painter().rect_filled(rect, corners, gray_by_palette(0xe9, 0x1f));
    label = text::ink();
    glyph = widgets::accent();
  } else {
    label = glyph = text::muted_ink();
  }
  const float cy = rect.center().y;
  const float g = m(&Metrics::menu_glyph);
  const float pad = m(&Metrics::menu_row_pad);
  const kit::Rect glyph_rect{{rect.min.x + pad, cy - g / 2.0f}, {rect.min.x + pad + g, cy + g / 2.0f}};
  icons::paint_icon(ui, glyph_rect, r.icon, glyph, false);
  ui.painter().text({glyph_rect.max.x + m(&Metrics::menu_row_gap), cy}, {kit::Align::Min, kit::Align::Center},
                    r.label, kit::FontId::proportional(theme::font(&Fonts::menu_label)), label);
  if (r.submenu) {
    const float c = m(&Metrics::menu_caret);
    icons::paint_icon(ui, {{rect.max.x - pad - c, cy - c / 2.0f}, {rect.max.x - pad, cy + c / 2.0f}}, "caret-right",
                      glyph, false);
  }
  return clicked;
}

void caption(kit::Ui& ui, kit::Rect card_rect, float top, std::string_view text) {
  const float size = theme::font(&Fonts::menu_caption);
  const float line = theme::font(&Fonts::line_height);
  // The text is centred on its line: with menu_cap_top 6, size 10 and line height 1.4 the centre
  // is 13 below `top`. caption_h counts the same line, so the rows start clear of it.
  widgets::rows::semibold_label(ui, text, gray_by_palette(0x5c, 0x8a),
                                card_rect.min.x + m(&Metrics::menu_pad_x) + m(&Metrics::menu_row_pad),
                                top + m(&Metrics::menu_cap_top) + size * line / 2.0f, size,
                                m(&Metrics::menu_cap_tracking));
}

void rule(const kit::Painter& painter, kit::Rect slot, float card_x) {
  const float inset = m(&Metrics::menu_rule_inset);
  const float y = slot.min.y + m(&Metrics::menu_rule_margin);
  // One device pixel in points, so the line stays equally thin at each scale: 0.5 points at 2
  // pixels per point.
  const float px = 1.0f / painter.ctx().pixels_per_point();
  painter.rect_filled({{card_x + inset, y}, {card_x + m(&Metrics::menu_width) - inset, y + px}}, {},
                      gray_by_palette(0xe8, 0x26));
}

float rows_h(std::size_t n) {
  // Without this, n - 1 would wrap round to a huge count of gaps. Three rows of 30 with gaps of 2
  // give 94.
  if (n == 0) return 0.0f;
  return static_cast<float>(n) * m(&Metrics::menu_row) + static_cast<float>(n - 1) * m(&Metrics::menu_gap);
}

float caption_h() {
  return m(&Metrics::menu_cap_top) + theme::font(&Fonts::menu_caption) * theme::font(&Fonts::line_height) +
         m(&Metrics::menu_cap_bottom);
}

float height(std::size_t n) { return 2.0f * m(&Metrics::menu_pad_y) + caption_h() + rows_h(n); }

kit::Rect row_rect(float card_x, float top) {
  const float pad = m(&Metrics::menu_pad_x);
  return {{card_x + pad, top}, {card_x + m(&Metrics::menu_width) - pad, top + m(&Metrics::menu_row)}};
}

kit::CornerRadius row_corners(std::size_t i, std::size_t n) {
  const std::uint8_t inner = radius(m(&Metrics::menu_row_r));
  // The outer radius is the card's less the padding, so a row's corner runs concentric with the
  // card's: 12 less 4 gives 8. Padding larger than the radius gives 0.
  const std::uint8_t outer = radius(m(&Metrics::menu_radius) - m(&Metrics::menu_pad_y));
  const std::uint8_t top = i == 0 ? outer : inner;
  // A single row is both first and last, so it gets the outer radius on all four corners.
  const std::uint8_t bottom = i + 1 == n ? outer : inner;
  return {top, top, bottom, bottom};
}

// Returns exactly one rect per entry, in list order, so an entry's index also finds its rect. From
// a corner at y 100 with padding 6, rows of 30 and gaps of 2, the first two rows start at 106 and
// 138.
std::vector<kit::Rect> layout(kit::Ui& ui, std::span<const MenuEntry> list, kit::Vec2 corner) {
  std::vector<kit::Rect> out;
  float y = corner.y + m(&Metrics::menu_pad_y);
  for (const MenuEntry& e : list) {
    if (e.kind == MenuEntry::Kind::Rule) {
      const float h = rule_h(ui);
      out.push_back({{corner.x, y}, {corner.x + m(&Metrics::menu_width), y + h}});
      y += h;
    } else {
      out.push_back(row_rect(corner.x, y));
      y += m(&Metrics::menu_row) + m(&Metrics::menu_gap);
    }
  }
  return out;
}

float entries_h(kit::Ui& ui, std::span<const MenuEntry> list) {
  const auto rules = static_cast<std::size_t>(
      std::ranges::count(list, MenuEntry::Kind::Rule, &MenuEntry::kind));
  return 2.0f * m(&Metrics::menu_pad_y) + rows_h(list.size() - rules) +
         static_cast<float>(rules) * (rule_h(ui) - m(&Metrics::menu_gap));
}

// `rects` must hold a rect for each entry of `list`. The result is the index in the whole list,
// rules and submenu openers counted, though only plain rows are ever reported.
std::optional<std::size_t> entries(kit::Ui& ui, std::span<const MenuEntry> list, std::span<const kit::Rect> rects,
                                   float card_x, std::optional<kit::Rect> open_rect, std::uint8_t& open) {
  const std::optional<kit::Vec2> pointer = ui.ctx().pointer().pos;
  // While the pointer is over the open submenu, the entries beneath it neither react nor change
  // `open`; otherwise crossing the overlap would close the submenu.
  const bool inert = open_rect && pointer && open_rect->contains(*pointer);
  auto pointed_at = [&](kit::Rect r) {
    // The clip test on the centre keeps a row that is mostly out of view from opening or closing a
    // submenu.
    return !inert && pointer && r.contains(*pointer) && ui.clip_rect().contains(r.center());
  };
  std::optional<std::size_t> result;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MenuEntry& e = list[i];
    const kit::CornerRadius corners = row_corners(i, list.size());
    switch (e.kind) {
      case MenuEntry::Kind::Row:
        // Pointing at a plain row closes the open submenu. A click leaves `open` as it is and
        // hands the index to the caller.
        if (row(ui, rects[i], corners, {.icon = e.icon, .label = e.label, .active = e.active, .inert = inert}))
          result = i;
        else if (pointed_at(rects[i]))
          open = kNoSubmenu;
        break;
      case MenuEntry::Kind::Submenu: {
        const MenuRow r{.icon = e.icon,
                        .label = e.label,
                        .active = open != kNoSubmenu && open == e.submenu_id,
                        .submenu = true,
                        .inert = inert};
        // A click opens the submenu as pointing does, and isn't reported as a result. `row` stands
        // first so that it's painted in each case; the other order would skip it when pointed at.
        if (row(ui, rects[i], corners, r) || pointed_at(rects[i])) open = e.submenu_id;
        break;
      }
      case MenuEntry::Kind::Rule: rule(ui.painter(), rects[i], card_x); break;
    }
  }
  return result;
}

bool pressed_outside(const kit::Ui& ui, std::span<const kit::Rect> inside) {
  const kit::PointerFrame& in = ui.ctx().pointer();
  const bool pressed = std::ranges::any_of(in.buttons, &kit::ButtonFrame::pressed);
  if (!pressed) return false;
  // A press without a position lies in none of the rects, so it counts as outside.
  if (!in.pos) return true;
  return std::ranges::none_of(inside, [&](const kit::Rect& r) { return r.contains(*in.pos); });
}

kit::Rect kept_inside(kit::Rect rect, kit::Rect clip) {
  // The shift is never positive, so a rect moves only left or up: one ending at 830 in a clip
  // ending at 800 moves by -30, and one that ends inside stays put.
  const kit::Vec2 by{std::min(clip.max.x - rect.max.x, 0.0f), std::min(clip.max.y - rect.max.y, 0.0f)};
  return rect.translate(by);
}

}  // namespace talvane::sidebar::menu
