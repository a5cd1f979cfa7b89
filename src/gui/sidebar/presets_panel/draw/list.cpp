// The presets as rows or as picture tiles two abreast, the in-place rename and the badge.
#include <algorithm>

#include "ui/viewport_picture.hpp"
#include "sidebar/icons/icons.hpp"
#include "sidebar/presets_panel/draw/panel.hpp"
#include "sidebar/presets_panel/draw/palette.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::presets_panel {

namespace {

using namespace draw;

// Built afresh for each entry on every frame. It refers to the entry in the caller's span and so
// must not outlive the list call.
struct Item {
  const PresetEntry& entry;
  bool applied = false;
  bool partial = false;
};

// The frame's list state: the action so far and the hover candidate.
struct ListFrame {
  // The caller's own slot, so an action set by an item leaves the list without being copied back.
  std::optional<PresetAction>& result;
  std::optional<std::string> candidate;
};

// A row's or tile's response: the menu, an apply, or the hover.
void respond(kit::Ui& ui, const kit::Response& resp, const Item& item, kit::Rect rect, PresetsPanelArgs& args,
             ListFrame& frame) {
  PanelView& v = args.view;
  // A secondary click wins over a primary one in the same frame. It closes the reset menu first,
  // so the two menus are not open together.
  if (resp.secondary_clicked) {
    v.reset_menu.reset();
    v.menu = item.entry.stem;
    v.menu_anchor = rect;
    frame.candidate = item.entry.stem;
  } else if (resp.clicked) {
    // The flag tells whether the preset replaces the whole look; it is false for a layered one.
    frame.result = presets::action::Apply{item.entry.stem, item.entry.preset.mode == Mode::whole_look};
  }
  // The row clicked stays the hovered one.
  if (resp.hovered) {
    frame.candidate = item.entry.stem;
    ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
  }
}

// v.rename must be set, which row and tile make sure of by comparing it with their stem first. The
// stem is part of the field's id, so each preset's field keeps its own state.
void rename_in(kit::Ui& ui, kit::Rect rect, PresetsPanelArgs& args, float size, ListFrame& frame) {
  PanelView& v = args.view;
  const kit::TextFieldOutcome out = kit::text_field(ui, rect, ui.id().with("preset-rename").with(*v.rename),
                                                    v.rename_text, kit::FontId::proportional(size), text::ink(),
                                                    v.rename_focus);
  // Written only when the rename yields an action, so an earlier result of the frame isn't wiped
  // by an empty one.
  if (auto action = end_rename(v, out.escape, out.lost_focus)) frame.result = std::move(action);
}

// The name, cut to fit, and the badge after it when partial.
void name_line(kit::Ui& ui, const Item& item, float x, float y, float width, const kit::FontId& font,
               kit::Color32 colour) {
  // Room for the badge is taken off before the name is cut, so a long name can't push it out. With
  // a width of 120, a gap of 4 and a mark of 12, the name gets 104.
  const float room = width - (item.partial ? m(&Metrics::presets_name_badge_gap) + m(&Metrics::presets_mark) : 0.0f);
  const std::string shown = ellipsis_line(ui.ctx(), item.entry.preset.name, font, std::max(0.0f, room));
  float drawn = 0.0f;
  if (!shown.empty())
    drawn = ui.painter().text({x, y}, {kit::Align::Min, kit::Align::Center}, shown, font, colour).width();
  // Placed after the width really drawn, not the room allowed, so it follows a short name closely.
  // The half mark is there because badge takes a centre.
  if (item.partial) badge(ui, {x + drawn + m(&Metrics::presets_name_badge_gap) + m(&Metrics::presets_mark) / 2.0f, y});
}

// Drawn in one of two ways: the row being renamed shows its field and returns before it can take
// clicks, and the others show name, summary and the apply pill.
void row(kit::Ui& ui, const Item& item, kit::Rect r, PresetsPanelArgs& args, ListFrame& frame) {
  PanelView& v = args.view;
  const std::string& stem = item.entry.stem;
  // Refreshed on each frame, so the open menu stays with its row when the list scrolls or is laid
  // out anew.
  if (v.menu == stem) v.menu_anchor = r;
  const float mid = r.center().y;
  const float row_h = m(&Metrics::presets_row_h);
  const kit::CornerRadius pill_r = radius(row_h / 2.0f);
  // Leaves 6 on each side, which puts the swatch's centre on that of the pill's round end: a row
  // of 44 gives a swatch of 32 centred at 6 + 16 = 22.
  const float swatch = row_h - 12.0f;
  const kit::Vec2 swatch_c{r.min.x + (row_h - swatch) / 2.0f + swatch / 2.0f, mid};
  const float x_t = swatch_c.x + swatch / 2.0f + m(&Metrics::presets_row_item_gap);

  if (v.rename == stem) {
    ui.painter().rect_filled(r, pill_r, gray_by_palette(0xe4, 0x30));
    ui.painter().circle_filled(swatch_c, swatch / 2.0f, preset_colour(item.entry.preset.colour));
    rename_in(ui, {{x_t, r.min.y}, {r.max.x - m(&Metrics::card_pad), r.max.y}}, args, f(&Fonts::presets_title), frame);
    return;
  }
  kit::Response resp;
  // With either menu open the items take no input, and the default response below also keeps them
  // from lighting up. A click meant for the menu thus can't apply the preset beneath it.
  const bool interactive = !v.menu && !v.reset_menu;
  if (interactive)
    resp =
        ui.interact(r.intersect(ui.clip_rect()), ui.id().with("preset-row").with(stem), kit::Sense::click_and_drag());
  if (item.applied)
    ui.painter().rect_filled(r, pill_r, gray_by_palette(0xe4, 0x30));
  else if (resp.hovered)
    ui.painter().rect_filled(r, pill_r, gray_by_palette(0xe8, 0x2e));
  ui.painter().circle_filled(swatch_c, swatch / 2.0f, preset_colour(item.entry.preset.colour));

  float text_right = r.max.x - m(&Metrics::card_pad);
  // The pill is only painted; the click belongs to the whole row. Its width comes off the text
  // column, so name and summary are cut shorter while it shows.
  if (item.applied || resp.hovered) {
    const std::string_view word = item.applied ? "Applied" : "Apply";
    const kit::FontId font{f(&Fonts::chip), text::inter_tight_medium()};
    const float w = text::text_width(ui.ctx(), word, font) + 2.0f * m(&Metrics::presets_action_pad);
    const float h = m(&Metrics::presets_action_h);
    const kit::Rect pill{{r.max.x - m(&Metrics::card_pad) - w, mid - h / 2.0f},
                         {r.max.x - m(&Metrics::card_pad), mid + h / 2.0f}};
    ui.painter().rect_filled(pill, radius(h / 2.0f), item.applied ? text::ink() : gray_by_palette(0xff, 0x4d));
    ui.painter().text(pill.center(), {kit::Align::Center, kit::Align::Center}, word, font,
                      item.applied ? inverse_ink() : text::ink());
    text_right = pill.min.x - m(&Metrics::presets_row_item_gap);
  }
  const float w_t = std::max(0.0f, text_right - x_t);
  const kit::Painter clipped = ui.painter().with_clip_rect({{x_t, r.min.y}, {text_right, r.max.y}});
  // The name is centred above the row's middle, while the summary hangs below it by its top edge,
  // so the two offsets are not measured alike.
  name_line(ui, item, x_t, mid - m(&Metrics::presets_name_base), w_t,
            kit::FontId::proportional(f(&Fonts::presets_title)),
            item.applied ? by_palette(kit::kBlack, kit::kWhite) : text::ink());
  const kit::FontId detail = kit::FontId::proportional(f(&Fonts::presets_detail));
  clipped.text({x_t, mid + m(&Metrics::presets_detail_base)}, {kit::Align::Min, kit::Align::Min},
               ellipsis_line(ui.ctx(), summary(item.entry.preset), detail, w_t), detail, faint_ink());
  if (interactive) respond(ui, resp, item, r, args, frame);
}

// The caption band under a tile's picture: the colour dot; the rectangle left for the name.
kit::Rect caption(kit::Ui& ui, kit::Rect band, const Item& item) {
  // The rename field and the painted name both start from the rectangle returned here, so the text
  // keeps its place when a rename begins.
  const float dot = m(&Metrics::presets_caption_dot);
  ui.painter().circle_filled({band.min.x + 1.0f + dot / 2.0f, band.center().y}, dot / 2.0f,
                             preset_colour(item.entry.preset.colour));
  return {{band.min.x + dot + m(&Metrics::presets_caption_dot_gap), band.min.y}, band.max};
}

void tile_picture_paint(kit::Ui& ui, kit::Rect pic, const Item& item, const PresetsPanelArgs& args) {
  const kit::CornerRadius r = radius(m(&Metrics::row_r));
  const app::PreviewImage* image = args.thumbnail ? args.thumbnail(item.entry.stem) : nullptr;
  // The callback itself may be unset, and it may have no picture for this stem. A zero side is
  // caught as well, so that fitted always gets a real size to scale from.
  if (!image || image->width == 0 || image->height == 0) {
    ui.painter().rect_filled(pic, r, gray_by_palette(0xf5, 0x1f));
    return;
  }
  // Shows in whatever part of the tile the fitted picture leaves uncovered.
  ui.painter().rect_filled(pic, r, gray_by_palette(0xe9, 0x0d));
  const kit::Rect fit = fitted(pic, static_cast<float>(image->width), static_cast<float>(image->height));
  image->paint(ui.painter(), fit, {{0.0f, 0.0f}, {1.0f, 1.0f}}, kit::kWhite, r);
}

void tile(kit::Ui& ui, const Item& item, kit::Rect pic, PresetsPanelArgs& args, ListFrame& frame) {
  PanelView& v = args.view;
  const std::string& stem = item.entry.stem;
  const kit::Rect band{{pic.min.x, pic.max.y}, {pic.max.x, pic.max.y + m(&Metrics::presets_caption_h)}};
  // Picture and caption together are the click target and the menu's anchor, while the outline and
  // tick stay on the picture alone.
  const kit::Rect whole{pic.min, band.max};
  if (v.menu == stem) v.menu_anchor = whole;
  const kit::FontId font = kit::FontId::proportional(f(&Fonts::note));
  if (v.rename == stem) {
    tile_picture_paint(ui, pic, item, args);
    rename_in(ui, caption(ui, band, item), args, f(&Fonts::note), frame);
    return;
  }
  kit::Response resp;
  const bool interactive = !v.menu && !v.reset_menu;
  if (interactive)
    resp = ui.interact(whole.intersect(ui.clip_rect()), ui.id().with("preset-tile").with(stem),
                       kit::Sense::click_and_drag());
  // Painted before the outline and the tick, which would otherwise be covered by it.
  tile_picture_paint(ui, pic, item, args);
  const kit::CornerRadius r = radius(m(&Metrics::row_r));
  if (item.applied) {
    // Stroked inside the edge, so the outline doesn't widen the tile towards its neighbour.
    ui.painter().rect_stroke(pic, r, {2.0f, text::ink()}, kit::StrokeKind::Inside);
    const float tick = m(&Metrics::presets_tick);
    const float inset = m(&Metrics::presets_tick_inset);
    // Set in from the top right corner: with a right edge at 200, an inset of 6 and a tick of 20
    // it spans 174 to 194, and the check mark shrunk by 5 a side is 10 wide.
    const kit::Rect t{{pic.max.x - inset - tick, pic.min.y + inset}, {pic.max.x - inset, pic.min.y + inset + tick}};
    ui.painter().circle_filled(t.center(), tick / 2.0f, text::ink());
    icons::paint_icon(ui, t.expand(-5.0f), "check", inverse_ink(), false);
  } else if (resp.hovered) {
    ui.painter().rect_stroke(pic, r, {2.0f, gray_by_palette(0xdc, 0x3d)}, kit::StrokeKind::Inside);
  }
  const kit::Rect name = caption(ui, band, item);
  name_line(ui, item, name.min.x, band.center().y, name.width(), font, text::ink());
  if (interactive) respond(ui, resp, item, whole, args, frame);
}

}  // namespace

void badge(kit::Ui& ui, kit::Vec2 centre) {
  ui.painter().circle_filled(centre, m(&Metrics::presets_mark) / 2.0f, gray_by_palette(0xdc, 0x3d));
  ui.painter().text(centre, {kit::Align::Center, kit::Align::Center}, "–",
                    kit::FontId{f(&Fonts::presets_mark_glyph), text::inter_tight_medium()}, text::ink());
}

// Takes its full height from the layout at once and then places items by index from the area's
// corner. list_height must therefore agree with row_rect and tile_picture, or the last items fall
// outside the space allocated.
void list(kit::Ui& ui, std::span<const PresetEntry> shown, PresetsPanelArgs& args, float width,
          std::optional<PresetAction>& result) {
  const float h = list_height(shown.size(), args.preset_view, width);
  const kit::Rect area = ui.allocate_space({width, h});
  PanelView& v = args.view;
  if (shown.empty()) {
    ui.painter().text(area.center(), {kit::Align::Center, kit::Align::Center},
                      v.query.empty() ? "No presets yet" : "Nothing by that name",
                      kit::FontId::proportional(f(&Fonts::note)), faint_ink());
    return;
  }
  ListFrame frame{result, std::nullopt};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Applied is matched by stem, not by name, so two presets with the same name are told apart.
    const Item item{shown[i], args.actions.applied && args.actions.applied->stem == shown[i].stem,
                    shown[i].preset.mode == Mode::layered};
    if (args.preset_view == PresetView::list)
      row(ui, item, row_rect(i, area.min, width), args, frame);
    else
      tile(ui, item, tile_picture(i, area.min, width), args, frame);
  }
  // Runs once after the loop, when each item has had its chance to claim the hover. The candidate
  // is empty when nothing is hovered and also while a menu is open, as the items don't respond
  // then.
  settle_hover(v, frame.candidate, result);
}

}  // namespace talvane::sidebar::presets_panel
