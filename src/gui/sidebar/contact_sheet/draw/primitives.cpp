/*
 * Draws the small shapes and clickable buttons the contact sheet is built from. Text is measured
 * and painted through font_of, so a width from text_w belongs to the same font that put_text
 * paints with. The buttons register their area with the ui first, then use that response to choose
 * cursor and colours, and hand the click back to the caller instead of acting on it. Nothing is
 * kept here between calls. Since painting happens in call order, backgrounds and halos come before
 * what lies on them.
 */
#include "sidebar/contact_sheet/draw/primitives.hpp"

#include <algorithm>

#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::contact_sheet {

using theme::Fonts;
using theme::Metrics;
using widgets::gray_by_palette;

// A non-zero weight of whatever value picks the medium face; only 0 gives the proportional one.
kit::FontId font_of(float size, std::uint8_t weight) {
  return weight == 0 ? kit::FontId::proportional(size) : kit::FontId{size, text::inter_tight_medium()};
}

float text_w(kit::Ui& ui, std::string_view text, float size, std::uint8_t weight) {
  return text.empty() ? 0.0f : text::text_width(ui.ctx(), text, font_of(size, weight));
}

// Returns the rect the painter reports. Empty text paints nothing and gives a zero-size rect at
// `pos`, so a caller can still place things relative to it.
kit::Rect put_text(kit::Ui& ui, kit::Vec2 pos, kit::Align2 anchor, std::string_view text, float size,
                   std::uint8_t weight, kit::Color32 colour) {
  if (text.empty()) return {pos, pos};
  return ui.painter().text(pos, anchor, text, font_of(size, weight), colour);
}

kit::CornerRadius radius_of(float points) {
  // The clamp comes before the cast because converting a float outside the byte's range is
  // undefined. 13.7 becomes 13.
  return kit::CornerRadius::same(static_cast<std::uint8_t>(std::clamp(points, 0.0f, 255.0f)));
}

kit::Color32 black_at(std::uint8_t alpha) { return kit::Color32::from_rgba_premultiplied(0, 0, 0, alpha); }
// Premultiplied colour stores channels already scaled by alpha, so white carries alpha in all
// four: alpha 128 gives (128, 128, 128, 128). Black's channels stay 0 at every alpha.
kit::Color32 white_at(std::uint8_t alpha) { return kit::Color32::from_rgba_premultiplied(alpha, alpha, alpha, alpha); }

kit::Rect square_at(kit::Vec2 centre, float side) { return kit::Rect::from_center_size(centre, {side, side}); }

void icon(kit::Ui& ui, kit::Rect rect, std::string_view name, kit::Color32 tint) {
  icons::paint_icon(ui, rect, name, tint, false);
}

void pointing_hand(kit::Ui& ui) { ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand); }

// The order matters: the fill goes over the ground, and the outline comes last so that the fill
// cannot cover it.
void floating_card(const kit::Painter& painter, kit::Rect rect, kit::CornerRadius radius, kit::Color32 fill) {
  widgets::card_ground(painter, rect, radius);
  painter.rect_filled(rect, radius, fill);
  widgets::card_outline(painter, rect, radius);
}

void rounded_image(const kit::Painter& painter, const app::PreviewImage& image, kit::Rect rect, kit::Rect uv,
                   kit::CornerRadius radius, kit::Color32 tint) {
  // The fan below binds one texture, so an image in several tiles is painted by its own method,
  // with `radius` ignored. An image with no tiles leaves here too, which guarantees that front()
  // below has an element.
  if (image.tiles.size() != 1 || radius == kit::CornerRadius{}) {
    image.paint(painter, rect, uv, tint);
    return;
  }
  const float radii[4] = {radius.nw, radius.ne, radius.se, radius.sw};
  const std::vector<kit::Vec2> outline = kit::rounded_rect_outline(rect, radii, painter.ctx().pixels_per_point());
  kit::Mesh mesh;
  mesh.texture = image.tiles.front().texture->id();
  // Maps a point of `rect` linearly into the `uv` window: a point a quarter of the way across
  // `rect` samples a quarter of the way across `uv`. It divides by the width and height, so
  // neither may be zero.
  auto uv_of = [&](kit::Vec2 p) {
    return kit::Vec2{uv.min.x + (p.x - rect.min.x) / rect.width() * uv.width(),
                     uv.min.y + (p.y - rect.min.y) / rect.height() * uv.height()};
  };
  // Vertex 0 is the centre and the outline points follow from 1, which is why the indices below
  // are shifted by one. A fan from the centre fills the shape because a rounded rect is convex.
  mesh.vertices.push_back({rect.center(), uv_of(rect.center()), tint});
  for (const kit::Vec2 p : outline) mesh.vertices.push_back({p, uv_of(p), tint});
  const auto n = static_cast<std::uint32_t>(outline.size());
  // The modulo closes the fan: with 4 outline points the last triangle is (0, 4, 1).
  for (std::uint32_t k = 0; k < n; ++k) mesh.add_triangle(0, 1 + k, 1 + (k + 1) % n);
  painter.mesh(mesh);
}

bool round_button(kit::Ui& ui, kit::Rect rect, std::string_view name, bool on) {
  // The id is built from the icon name, so two of these buttons with the same icon need different
  // parent ids.
  const kit::Response r = ui.interact(rect, ui.make_id("sheet-btn").with(name), kit::Sense::clicks());
  kit::Color32 disc, tint;
  // `on` is tested before hover, so a lit button keeps its colours under the pointer.
  if (on) {
    disc = gray_by_palette(0x1a, 0xe5), tint = gray_by_palette(0xff, 0x17);
  } else if (r.hovered) {
    pointing_hand(ui);
    disc = gray_by_palette(0xff, 0x4d), tint = gray_by_palette(0x1a, 0xf0);
  } else {
    disc = gray_by_palette(0xe4, 0x30), tint = gray_by_palette(0x1a, 0xd4);
  }
  // The hover branch above is skipped for a lit button, so its cursor is set here.
  if (on && r.hovered) pointing_hand(ui);
  // The radius comes from the width alone; `rect` is expected to be square.
  ui.painter().circle_filled(rect.center(), rect.width() / 2.0f, disc);
  icon(ui, square_at(rect.center(), theme::metric(&Metrics::sheet_btn_glyph)), name, tint);
  return r.clicked;
}

bool bar_button(kit::Ui& ui, kit::Rect rect, std::string_view word, std::string_view name) {
  const Metrics m = theme::TOKENS.read().metric;
  const kit::Response r = ui.interact(rect, ui.make_id("sheet-bar").with(word), kit::Sense::clicks());
  if (r.hovered) pointing_hand(ui);
  // The radius is half the item height token, not half of `rect`, so the ends are true half
  // circles only when `rect` has that height.
  ui.painter().rect_filled(rect, radius_of(m.sheet_bar_item_h / 2.0f),
                           r.hovered ? gray_by_palette(0xff, 0x4d) : gray_by_palette(0xe4, 0x30));
  const kit::Color32 ink = gray_by_palette(0x1a, 0xf0);
  const float cy = rect.center().y;
  // Laid out from the left: with rect.min.x 10, pad 8, glyph 14 and gap 6, the glyph starts at 18
  // and the word at 38. The word is not shortened, so the caller must make `rect` wide enough.
  const kit::Rect glyph_rect =
      kit::Rect::from_min_size({rect.min.x + m.sheet_bar_btn_pad, cy - m.sheet_bar_glyph / 2.0f},
                               {m.sheet_bar_glyph, m.sheet_bar_glyph});
  icon(ui, glyph_rect, name, ink);
  put_text(ui, {glyph_rect.max.x + m.sheet_bar_btn_gap, cy}, {kit::Align::Min, kit::Align::Center}, word,
           theme::font(&Fonts::sheet_button), 0, ink);
  return r.clicked;
}

float chip_w(kit::Ui& ui, std::string_view label) {
  const Metrics m = theme::TOKENS.read().metric;
  return 2.0f * m.sheet_chip_pad + text_w(ui, label, theme::font(&Fonts::sheet_chip), 0) + m.sheet_chip_glyph +
         m.sheet_chip_gap;
}

float width(const Chip& chip, kit::Ui& ui) {
  const Metrics m = theme::TOKENS.read().metric;
  switch (chip.kind) {
    case Chip::Kind::Look: return chip_w(ui, chip.label);
    case Chip::Kind::Lens:
      // The caret and one more gap are added, and one side's chip pad is swapped for the caret
      // pad. With pad 10, caret pad 6, caret 8 and gap 4 the chip grows by 8 + 4 - 4 = 8.
      return chip_w(ui, chip.label) + m.sheet_caret + m.sheet_chip_gap - (m.sheet_chip_pad - m.sheet_caret_pad);
    case Chip::Kind::Stars:
      // The label is measured, so this width changes with the rating range and the row's wrapping
      // may change with it.
      return 6.0f * m.sheet_star_cell + 2.0f * m.sheet_star_pad + m.sheet_chip_gap +
             text_w(ui, chip.label, theme::font(&Fonts::sheet_chip), 0);
  }
  return 0.0f;
}

void glyph(kit::Ui& ui, kit::Rect square, std::string_view name, kit::Color32 tint) {
  const float s = theme::font(&Fonts::sheet_stars_glyph);
  const std::pair<float, std::uint8_t> halos[3] = {{0.34f, 60}, {0.22f, 90}, {0.11f, 130}};
  // Painted from widest and faintest to tightest and darkest, so the overlap darkens towards the
  // glyph. Growth follows the font token and not the square: at s = 10 the copies expand by 3.4,
  // 2.2 and 1.1 and sit 0.6 lower.
  for (const auto& [grow, alpha] : halos)
    icon(ui, square.expand(grow * s).translate({0.0f, 0.06f * s}), name, black_at(alpha));
  icon(ui, square, name, tint);
}

// Measures with weight 0, so the result fits `width` only when painted in that weight at the same
// size.
std::string elide(kit::Ui& ui, std::string_view text, float size, float width) {
  return elide_with(text, width, [&](std::string_view t) { return text_w(ui, t, size, 0); });
}

// The entry index is part of the id, which keeps the buttons of different cells apart. The disc
// darkens on hover, and the icon's square is half the disc's diameter.
bool trash_button(std::size_t entry, kit::Ui& ui, kit::Vec2 centre) {
  const float d = theme::metric(&Metrics::sheet_hover_btn);
  const kit::Response r =
      ui.interact(square_at(centre, d), ui.make_id("sheet-trash").with(std::uint64_t{entry}), kit::Sense::clicks());
  if (r.hovered) pointing_hand(ui);
  ui.painter().circle_filled(centre, d / 2.0f, black_at(r.hovered ? 224 : 184));
  // Light on the dark disc in either palette, as the stars beside it are.
  icon(ui, square_at(centre, d / 2.0f), "trash", kit::Color32::from_gray(0xf0));
  return r.clicked;
}

// The id joins word and entry, so the buttons of one confirmation differ by their words. Hover is
// returned as well because the caller does the painting.
std::pair<bool, bool> confirm_button(std::size_t entry, kit::Ui& ui, kit::Rect rect, std::string_view word) {
  const kit::Response r =
      ui.interact(rect, ui.make_id("sheet-confirm").with(word).with(std::uint64_t{entry}), kit::Sense::clicks());
  if (r.hovered) pointing_hand(ui);
  return {r.clicked, r.hovered};
}

void scrim(const kit::Painter& painter, kit::Rect rect, kit::Color32 top, kit::Color32 bottom) {
  kit::Mesh mesh;
  // Corners run clockwise from the top left, and the two triangles share the diagonal from 1 to 3.
  // Both ends of each horizontal edge have the same colour, so the blend changes only downwards.
  // No texture is set, and the texture coordinates stay at their defaults.
  mesh.vertices = {{rect.min, {}, top},
                   {{rect.max.x, rect.min.y}, {}, top},
                   {rect.max, {}, bottom},
                   {{rect.min.x, rect.max.y}, {}, bottom}};
  mesh.add_triangle(0, 1, 3);
  mesh.add_triangle(1, 2, 3);
  painter.mesh(mesh);
}

}  // namespace talvane::sidebar::contact_sheet
