// One picture of the grid: its tile fitted in a 3:2 box, the marks of its state, the
// hover controls or the trash confirmation, the caption, and the clicks on it.
#include <array>

#include <fmt/format.h>

#include "sidebar/contact_sheet/draw/primitives.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::contact_sheet {

using theme::Fonts;
using theme::Metrics;
using widgets::gray_by_palette;

namespace {

// Lays a flat fill and then slanted stripes, each 6 wide and 12 apart, with both colours scaled by
// the opacity so that a missing tile dims during a confirmation just as an image does.
void placeholder(const kit::Painter& painter, kit::Rect r, kit::CornerRadius radius, float opacity) {
  painter.rect_filled(r, radius, gray_by_palette(0xc9, 0x2f).gamma_multiply(opacity));
  // The slanted quads reach past the left side of the rectangle, so they go through a painter
  // clipped to it; the base fill above needs no clip.
  const kit::Painter clipped = painter.with_clip_rect(r);
  const kit::Color32 stripe = gray_by_palette(0xd4, 0x27).gamma_multiply(opacity);
  const float h = r.height();
  for (float o = -h; o < r.width(); o += 12.0f) {
    const std::array<kit::Vec2, 4> quad = {kit::Vec2{r.min.x + o, r.min.y}, kit::Vec2{r.min.x + o + 6.0f, r.min.y},
                                           kit::Vec2{r.min.x + o + 6.0f - h, r.max.y}, kit::Vec2{r.min.x + o - h, r.max.y}};
    clipped.convex_polygon(quad, stripe, {});
  }
}

// A wide picture gets five glyphs, the first `rating` of them filled; other shapes get one filled
// star followed by the digit. A rating of 3 thus shows three full and two hollow stars, or a star
// and "3". The caller leaves out a rating of 0.
void stars_on_picture(kit::Ui& ui, kit::Rect pic, std::uint8_t rating, bool wide) {
  const Metrics m = theme::TOKENS.read().metric;
  const float g = theme::font(&Fonts::sheet_stars_glyph);
  const float cy = pic.max.y - m.sheet_stars_bottom - g / 2.0f;
  const float x0 = pic.min.x + m.sheet_stars_inset;
  if (wide) {
    for (std::uint8_t k = 0; k < 5; ++k) {
      const kit::Rect sq = kit::Rect::from_min_size({x0 + k * (g + m.sheet_stars_gap), cy - g / 2.0f}, {g, g});
      glyph(ui, sq, k < rating ? "star-fill" : "star", k < rating ? kit::kWhite : white_at(102));
    }
    return;
  }
  glyph(ui, kit::Rect::from_min_size({x0, cy - g / 2.0f}, {g, g}), "star-fill", kit::kWhite);
  const std::string digit = fmt::format("{}", rating);
  const float tx = x0 + g + m.sheet_stars_gap;
  // The dark copy sits one unit lower and must be painted first, so that it becomes a shadow and
  // keeps the white digit readable on a light picture.
  put_text(ui, {tx, cy + 1.0f}, kLeftCentre, digit, g, 1, black_at(150));
  put_text(ui, {tx, cy}, kLeftCentre, digit, g, 1, kit::kWhite);
}

// The confirmation over a picture waiting for the trash; true on "yes".
bool confirm(kit::Ui& ui, kit::Rect pic, std::size_t index, SheetView& view) {
  const Metrics m = theme::TOKENS.read().metric;
  // The pill's width is the sum of the parts that the two button centres are laid out with below,
  // so a change to the spacing has to be made in both places.
  const float w = m.sheet_confirm_pad_l + 2.0f * m.sheet_confirm_btn + m.sheet_confirm_gap + m.sheet_confirm_pad_r;
  const float top = pic.min.y + m.sheet_confirm_top;
  const kit::Rect pill{{pic.center().x - w / 2.0f, top}, {pic.center().x + w / 2.0f, top + m.sheet_confirm_h}};
  ui.painter().rect_filled(pill, radius_of(m.sheet_confirm_h / 2.0f), black_at(209));
  const float d = m.sheet_confirm_btn, cy = pill.center().y;
  const kit::Vec2 yes_c{pill.min.x + m.sheet_confirm_pad_l + d / 2.0f, cy};
  const kit::Vec2 no_c{yes_c.x + d + m.sheet_confirm_gap, cy};
  // Both hit areas are registered before their discs are painted, because the hover result sets
  // the size of one disc and the shade of the other.
  const auto [yes, yes_hover] = confirm_button(index, ui, square_at(yes_c, d), "yes");
  const auto [no, no_hover] = confirm_button(index, ui, square_at(no_c, d), "no");
  ui.painter().circle_filled(yes_c, d / 2.0f + (yes_hover ? 1.0f : 0.0f), gray_by_palette(0x1a, 0xf0));
  icon(ui, square_at(yes_c, m.sheet_confirm_glyph), "check", gray_by_palette(0xff, 0x17));
  ui.painter().circle_filled(no_c, d / 2.0f, white_at(no_hover ? 92 : 51));
  // The "no" disc stays dark over the dark pill in either palette: its cross is light in both.
  icon(ui, square_at(no_c, m.sheet_confirm_glyph), "x", kit::Color32::from_gray(0xf0));
  // Both answers end the confirmation here. "No" returns false just as no answer does, so the
  // caller tells them apart by finding view.confirm empty.
  if (yes || no) view.confirm.reset();
  return yes;
}

// The star pill and trash button over a hovered picture.
std::optional<SheetAction> hover_controls(kit::Ui& ui, kit::Rect pic, kit::CornerRadius radius, std::size_t index,
                                          std::uint8_t rating, bool wide, SheetView& view) {
  const Metrics m = theme::TOKENS.read().metric;
  ui.painter().rect_filled(pic, radius, black_at(90));
  std::optional<SheetAction> out;
  const float d = m.sheet_hover_btn;
  kit::Vec2 trash_c = pic.center();
  if (wide) {
    // Five stars have four gaps between them. The pill, one more gap and the trash button are then
    // centred on the picture as one group.
    const float pill_w = 2.0f * m.sheet_hover_pill_pad + 5.0f * m.sheet_hover_star + 4.0f * m.sheet_hover_pill_gap;
    const float group = pill_w + m.sheet_hover_gap + d;
    const float left = pic.center().x - group / 2.0f, cy = pic.center().y;
    const kit::Rect pill{{left, cy - d / 2.0f}, {left + pill_w, cy + d / 2.0f}};
    ui.painter().rect_filled(pill, radius_of(d / 2.0f), black_at(184));
    for (std::size_t j = 0; j < 5; ++j) {
      const kit::Vec2 c{pill.min.x + m.sheet_hover_pill_pad + m.sheet_hover_star / 2.0f +
                            static_cast<float>(j) * (m.sheet_hover_star + m.sheet_hover_pill_gap),
                        cy};
      // The hit square is a star plus a gap wide, which equals the step between star centres, so
      // neighbouring squares meet and leave no dead strip between the stars.
      const kit::Response r =
          ui.interact(square_at(c, m.sheet_hover_star + m.sheet_hover_pill_gap),
                      ui.make_id("sheet-rate").with(std::uint64_t{index}).with(std::uint64_t{j}), kit::Sense::clicks());
      if (r.hovered) pointing_hand(ui);
      // j counts from 0, so a rating of 2 lights j = 0 and j = 1. star_click gets the same
      // zero-based position together with the present rating.
      const bool lit = j < rating;
      icon(ui, square_at(c, m.sheet_hover_star), lit ? "star-fill" : "star", lit ? kit::kWhite : white_at(140));
      if (r.clicked) out = action::Rate{{index}, star_click(rating, j)};
    }
    trash_c = {pill.max.x + m.sheet_hover_gap + d / 2.0f, cy};
  }
  // A press on the trash emits no action. It only marks this picture, the next frame draws the
  // confirmation in place of these controls, and "yes" there yields action::Trash.
  if (trash_button(index, ui, trash_c)) view.confirm = index;
  return out;
}

}  // namespace

std::optional<SheetAction> cell(kit::Ui& ui, kit::Rect cell_rect, std::size_t index,
                                const std::vector<std::size_t>& order, float radius, Show& show) {
  const Metrics m = theme::TOKENS.read().metric;
  SheetView& view = *show.view;
  const sheet::SheetEntry& entry = show.sheet->entries[index];
  // The tile may be absent, either because there is no tile store or because the store has none
  // for this entry. The size then stays empty, picture_shape works without it, and the placeholder
  // is drawn.
  const app::PreviewImage* tile = show.tiles ? show.tiles->tile(index, *show.sheet) : nullptr;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  if (tile) size.emplace(tile->width, tile->height);
  const PictureShape shape = picture_shape(size);
  const bool wide = shape == PictureShape::Wide;
  const SheetRect cell_s = to_sheet(cell_rect);
  // The box takes the pointer, while pic is where the tile and its marks are painted, so a narrow
  // picture still answers across its whole box.
  const kit::Rect box = to_kit(picture_box(cell_s));
  const kit::Rect pic = to_kit(picture_rect(cell_s, shape));
  const kit::CornerRadius corners = radius_of(radius);

  const bool confirming = view.confirm == index;
  const bool current = show.current == index;
  const bool selected = view.selection.contains(index);
  // Look and rating count only once the entry has been scanned; before that the cell shows neither
  // stars nor an edited mark.
  const bool edited = entry.scanned && entry.look.has_value();
  const std::uint8_t rating = entry.scanned ? sheet::stars(entry.rating) : 0;
  const float opacity = confirming ? 0.32f : 1.0f;
  const kit::Painter& painter = ui.painter();

  // A tile with a zero side is treated as missing, which keeps zero sizes out of the cover_uv
  // calculation.
  if (tile && tile->width > 0 && tile->height > 0)
    rounded_image(painter, *tile, pic, to_kit(cover_uv(to_sheet(pic), tile->width, tile->height)), corners,
                  kit::kWhite.gamma_multiply(opacity));
  else
    placeholder(painter, pic, corners, opacity);

  // The ring of the current picture lies outside its edge and hides none of it; the others get a
  // thin line inside the edge.
  if (current)
    painter.rect_stroke(pic, corners, {m.sheet_current_ring, gray_by_palette(0x1a, 0xf0)}, kit::StrokeKind::Outside);
  else
    painter.rect_stroke(pic, corners, {1.0f, widgets::by_palette(black_at(20), white_at(15))}, kit::StrokeKind::Inside);

  if (edited || current) {
    const float inset = m.sheet_edit_dot_inset + m.sheet_edit_dot / 2.0f;
    const kit::Vec2 c{pic.max.x - inset, pic.min.y + inset};
    painter.circle_filled(c, m.sheet_edit_dot / 2.0f + 1.5f, black_at(115));
    painter.circle_filled(c, m.sheet_edit_dot / 2.0f, white_at(217));
  }
  if (rating > 0) stars_on_picture(ui, pic, rating, wide);
  if (selected) {
    const float inset = m.sheet_tick_inset + m.sheet_tick / 2.0f;
    const kit::Vec2 c{pic.min.x + inset, pic.min.y + inset};
    painter.circle_filled(c, m.sheet_tick / 2.0f + 2.0f, black_at(191));
    painter.circle_filled(c, m.sheet_tick / 2.0f, widgets::accent());
    icon(ui, square_at(c, 10.0f), "check", kit::Color32::from_gray(0x1a));
  }

  // Over the box, also while one of its controls holds the pointer; the controls take
  // the pointer before the box, which is registered after them.
  const kit::Id id = ui.make_id("sheet-cell").with(std::uint64_t{index});
  // Intersecting with the clip rectangle matters for a cell partly scrolled out of the body: its
  // hidden part must not bring up the hover controls.
  const auto pos = ui.ctx().pointer().pos;
  const bool over = pos && box.intersect(ui.clip_rect()).contains(*pos) &&
                    (ui.interact(box, id.with("over"), kit::Sense::hover()).hovered || ui.ctx().capture().has_value());
  std::optional<SheetAction> out;
  bool acted = false;
  // `confirming` was read before any control ran, so a frame draws either the confirmation or the
  // hover controls, never both.
  if (confirming) {
    if (confirm(ui, pic, index, view)) out = action::Trash{{index}};
    // "No" gives no action but still counts as acted, since it emptied view.confirm. Without that,
    // the same click could go on to change the selection below.
    acted = out.has_value() || !view.confirm;
  } else if (over) {
    out = hover_controls(ui, pic, corners, index, rating, wide, view);
    // The trash button returns nothing in `out`, so its click is recognised by view.confirm now
    // naming this cell.
    acted = out.has_value() || view.confirm == index;
  }

  const kit::Response r = ui.interact(box, id, kit::Sense::clicks());
  if (r.hovered) pointing_hand(ui);

  if (show.mode != 2) {
    const float size = theme::font(&Fonts::sheet_caption);
    // Width divided by 1.5 is the height of the 3:2 box: a cell 150 wide has its box end 100 below
    // the top, and the caption is centred in its own band after the gap.
    const float line = cell_rect.min.y + cell_rect.width() / 1.5f + m.sheet_caption_gap + m.sheet_caption_h / 2.0f;
    const std::string caption = elide(ui, caption_stem(entry.path), size, cell_rect.width());
    put_text(ui, {cell_rect.min.x, line}, kLeftCentre, caption, size, 0,
             current ? gray_by_palette(0x1a, 0xf0) : gray_by_palette(0x5c, 0x8a));
  }

  if (r.secondary_clicked) secondary_click(view, index, to_sheet(pic));
  // Reached with an empty `out` only, so returning Open here drops no other action. The double
  // click is tested first, so that it opens the picture without also passing through
  // click_selection.
  if (!acted) {
    if (r.double_clicked) return action::Open{index};
    if (r.clicked) {
      const kit::Modifiers mods = ui.ctx().modifiers();
      click_selection(view, index, order, mods.shift, mods.ctrl);
    }
  }
  return out;
}

}  // namespace talvane::sidebar::contact_sheet
