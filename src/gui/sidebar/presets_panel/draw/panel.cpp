/*
 * Draws the presets card for one frame and gathers the clicks on it into at most one action.
 * `dock` measures the card through `height`, limits it to the room there is and hands it to
 * `show`, which stacks the head and query row from the top, the foot and trouble line from the
 * bottom, and leaves the rest to the list. What outlives a frame, such as the query and the open
 * menus, sits in `PanelView`; the head and query row change it before the list is filtered, so
 * their order matters. `show_open_menu` has to follow, because the head refreshes the rectangle
 * the pin menu hangs from.
 */
#include "sidebar/presets_panel/draw/panel.hpp"
#include "sidebar/presets_panel/draw/palette.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sidebar/icons/icons.hpp"
#include "sidebar/menu/context_menus.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"
#include "ui/kit/scroll.hpp"

namespace talvane::sidebar::presets_panel {

namespace {

using namespace draw;

kit::Color32 well() { return gray_by_palette(0xf8, 0x13); }

kit::Rect square_at(kit::Vec2 centre, float side) { return kit::Rect::from_center_size(centre, {side, side}); }

// While either menu is open, the search, view and foot buttons do not respond.
bool menus_open(const PanelView& v) { return v.menu || v.reset_menu; }

// The head; the reset button's click lands in `reset`.
void head(kit::Ui& ui, kit::Rect h, PresetsPanelArgs& args, bool& reset) {
  PanelView& v = args.view;
  const float cy = h.center().y;
  const float glyph = m(&Metrics::presets_head_glyph);
  const float icon_left = h.min.x + m(&Metrics::card_pad) - 2.0f;
  const kit::Rect icon{{icon_left, cy - glyph / 2.0f}, {icon_left + glyph, cy + glyph / 2.0f}};
  icons::paint_icon(ui, icon, "bookmarks", gray_by_palette(0x1a, 0xd4), false);
  ui.painter().text({icon.max.x + m(&Metrics::presets_row_item_gap), cy}, {kit::Align::Min, kit::Align::Center},
                    "Presets", kit::FontId{f(&Fonts::presets_title), text::inter_tight_medium()}, text::ink());

  const float side = m(&Metrics::presets_head_btn);
  float x = h.max.x - m(&Metrics::presets_head_pad_r);
  // Hands out button squares from right to left, moving `x` on each call, so the order of the
  // calls is the order on screen. With a side of 28, a gap of 6 and a right edge at 300, they span
  // 272 to 300, 238 to 266 and 204 to 232, and `x` ends at 198, where the count is right-aligned.
  auto next = [&] {
    const kit::Rect r{{x - side, cy - side / 2.0f}, {x, cy + side / 2.0f}};
    x -= side + m(&Metrics::presets_query_gap);
    return r;
  };
  const kit::Rect reset_rect = next();
  const kit::Rect view_rect = next();
  const kit::Rect search_rect = next();
  ui.painter().text({x, cy}, {kit::Align::Max, kit::Align::Center}, fmt::format("{}", args.entries.size()),
                    kit::FontId::proportional(f(&Fonts::presets_count)), text::muted_ink());

  // Taken once before the buttons run, so a menu opened or closed further down changes these two
  // buttons only from the next frame.
  const bool inert = menus_open(v);
  if (round_button(ui, search_rect, "magnifying-glass", v.query_open, inert)) {
    v.query_open = !v.query_open;
    // Opening asks for the keyboard focus. Closing clears the text, since otherwise the list would
    // stay filtered by a query that is no longer visible.
    if (v.query_open)
      v.query_focus = true;
    else
      v.query.clear();
  }
  if (round_button(ui, view_rect, "image", args.preset_view == PresetView::thumbs, inert))
    args.preset_view = args.preset_view == PresetView::thumbs ? PresetView::list : PresetView::thumbs;
  // The pin menu hangs from this rectangle, so it is renewed each frame the head is drawn and
  // follows the button when the panel moves or is resized.
  if (v.reset_menu) v.reset_menu = reset_rect;
  // Unlike its neighbours, this button stays live under its own pin menu: a click then closes that
  // menu and still resets. Only an open preset menu disables it.
  if (round_button(ui, reset_rect, "arrow-counter-clockwise", false, v.menu.has_value())) {
    v.reset_menu.reset();
    reset = true;
  } else if (!v.menu) {
    const kit::PointerFrame& p = ui.ctx().pointer();
    // Releasing the secondary button over the reset button opens the pin menu; the pointer is read
    // directly because `round_button` reports only its click.
    if (p.button(kit::PointerButton::Secondary).released && p.pos && reset_rect.contains(*p.pos)) {
      v.menu.reset();
      v.reset_menu = reset_rect;
    }
  }
}

// Edits the query in place and shows how many presets match it. It runs before the list is built,
// so a typed letter filters the list in the same frame.
void query(kit::Ui& ui, kit::Rect row, PresetsPanelArgs& args) {
  PanelView& v = args.view;
  ui.painter().rect_filled(row, radius(m(&Metrics::row_r)), well());
  const float cy = row.center().y;
  const float pad = m(&Metrics::presets_query_pad);
  const kit::Rect icon = square_at({row.min.x + pad + 7.0f, cy}, m(&Metrics::presets_head_glyph));
  icons::paint_icon(ui, icon, "magnifying-glass", faint_ink(), false);
  // The field stops 46 points before the right padding, which leaves room for the match count
  // painted there.
  const kit::Rect field{{icon.max.x + m(&Metrics::presets_query_gap), row.min.y}, {row.max.x - pad - 46.0f, row.max.y}};
  const kit::TextFieldOutcome out =
      kit::text_field(ui, field, ui.make_id("preset-query"), v.query,
                      kit::FontId::proportional(f(&Fonts::presets_query)), text::ink(), v.query_focus);
  // Escape clears the text before the count and the list use it, so both already follow the empty
  // query; the row itself goes with the next frame.
  if (out.escape) {
    v.query_open = false;
    v.query.clear();
  }
  std::size_t n = 0;
  for (const PresetEntry& e : args.entries) n += matches(e.preset.name, v.query) ? 1 : 0;
  ui.painter().text({row.max.x - pad, cy}, {kit::Align::Max, kit::Align::Center},
                    fmt::format("{} of {}", n, args.entries.size()),
                    kit::FontId::proportional(f(&Fonts::presets_count)), faint_ink());
}

// The foot's two buttons; which was clicked.
std::pair<bool, bool> foot(kit::Ui& ui, kit::Rect foot_rect, PresetsPanelArgs& args) {
  ui.painter().rect_filled(foot_rect, radius(m(&Metrics::row_r)), well());
  const bool inert = menus_open(args.view);
  const float pad = m(&Metrics::presets_foot_pad);
  const float btn_h = m(&Metrics::presets_foot_btn_h);
  const float glyph = m(&Metrics::presets_head_glyph);
  const float btn_pad = m(&Metrics::presets_foot_btn_pad);
  const kit::CornerRadius r = radius(m(&Metrics::row_r) - 6.0f);
  const kit::FontId font = kit::FontId::proportional(13.0f);
  constexpr std::string_view label = "New from this frame";

  // The pill takes its natural width unless that would run into the import button. With 240 points
  // inside the padding, a button of 32 and a gap of 6, the room is 202: a preferred width of 190
  // is kept, one of 230 becomes 202, and a negative room becomes 0.
  const kit::Vec2 pill_min{foot_rect.min.x + pad, foot_rect.min.y + pad};
  const float preferred = text::text_width(ui.ctx(), label, font) + 2.0f * btn_pad + glyph + 7.0f;
  const float room = (foot_rect.max.x - pad) - pill_min.x - btn_h - m(&Metrics::presets_foot_gap);
  const kit::Rect pill = kit::Rect::from_min_size(pill_min, {std::max(0.0f, std::min(preferred, room)), btn_h});
  // A new preset is made from the open picture, so without a file name the pill is dimmed and
  // takes no clicks.
  const bool enabled = !args.file_name.empty() && !inert;
  bool pill_clicked = false, pill_hovered = false;
  if (enabled) {
    const kit::Response resp = ui.interact(pill, ui.id().with("preset-pill").with(label), kit::Sense::clicks());
    pill_clicked = resp.clicked;
    pill_hovered = resp.hovered;
  }
  ui.painter().rect_filled(pill, r, pill_hovered ? gray_by_palette(0xff, 0x4d) : gray_by_palette(0xe4, 0x30));
  const kit::Color32 ink = enabled ? text::ink() : text::ink().gamma_multiply(0.38f);
  const float cy = pill.center().y;
  const kit::Rect icon{{pill.min.x + btn_pad, cy - glyph / 2.0f}, {pill.min.x + btn_pad + glyph, cy + glyph / 2.0f}};
  icons::paint_icon(ui, icon, "plus", ink, false);
  // The clip cuts the label at the pill's edge when the pill is narrower than it prefers.
  ui.painter().with_clip_rect(pill).text({icon.max.x + 7.0f, cy}, {kit::Align::Min, kit::Align::Center}, label, font,
                                         ink);

  const kit::Rect import{{foot_rect.max.x - pad - btn_h, pill.min.y}, {foot_rect.max.x - pad, pill.max.y}};
  bool import_clicked = false, import_hovered = false;
  if (!inert) {
    const kit::Response resp = ui.interact(import, ui.id().with("preset-icon").with("export"), kit::Sense::clicks());
    import_clicked = resp.clicked;
    import_hovered = resp.hovered;
  }
  ui.painter().rect_filled(import, r, import_hovered ? gray_by_palette(0xff, 0x4d) : gray_by_palette(0xe4, 0x30));
  icons::paint_icon(ui, square_at(import.center(), 15.0f), "export", text::muted_ink(), false);
  // Import first, then the pill: both are plain bools, so the compiler would not notice if the
  // caller unpacked them in the other order.
  return {import_clicked, pill_clicked};
}

}  // namespace

// A disabled button is not registered for input, so it shows no hover, but it is otherwise painted
// as usual. `on` wins over hover in both colours. The icon name is part of the id, so buttons in
// one ui need different icons.
bool round_button(kit::Ui& ui, kit::Rect square, std::string_view icon, bool on, bool disabled) {
  kit::Response resp;
  if (!disabled) resp = ui.interact(square, ui.id().with("preset-btn").with(icon), kit::Sense::clicks());
  const kit::Color32 fill = on             ? gray_by_palette(0x1a, 0xe5)
                            : resp.hovered ? gray_by_palette(0xff, 0x4d)
                                           : gray_by_palette(0xe4, 0x30);
  ui.painter().circle_filled(square.center(), square.width() / 2.0f, fill);
  const kit::Color32 tint = on ? inverse_ink() : resp.hovered ? text::ink() : text::muted_ink();
  icons::paint_icon(ui, square_at(square.center(), m(&Metrics::presets_head_glyph)), icon, tint, false);
  return !disabled && resp.clicked;
}

// Text that fits is returned unchanged. Otherwise a binary search finds the longest head that
// fits, which relies on a longer head never being narrower. With every character and the ellipsis
// 10 wide and a width of 35, "abcd" is tried as "abc…" at 40, then as "ab…" at 30, which is
// returned.
std::string ellipsis_line(kit::Context& ctx, std::string_view text, const kit::FontId& font, float width) {
  if (text::text_width(ctx, text, font) <= width) return std::string(text);
  // The longest head (whole UTF-8 characters) that fits with the ellipsis after it.
  std::vector<std::size_t> cuts;
  // A cut is allowed only where the next byte does not continue a character (10xxxxxx), so a
  // two-byte letter at the start gives its first cut at 2, never at 1.
  for (std::size_t i = 1; i <= text.size(); ++i)
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  std::size_t lo = 0, hi = cuts.size();  // heads cuts[0..lo) fit
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (text::text_width(ctx, fmt::format("{}…", text.substr(0, cuts[mid])), font) <= width)
      lo = mid + 1;
    else
      hi = mid;
  }
  // When not even one character fits, the ellipsis stands alone, even if it is wider than `width`.
  return fmt::format("{}…", lo == 0 ? std::string_view() : text.substr(0, cuts[lo - 1]));
}

// An open editor takes the whole card, and nothing below runs. Otherwise the fixed parts are
// placed from both ends and the list gets the space between them.
std::optional<PresetAction> show(kit::Ui& ui, kit::Rect card, PresetsPanelArgs& args) {
  if (args.actions.editor) return editor(ui, card, args);
  PanelView& v = args.view;
  const float pad = m(&Metrics::card_pad);
  const float gap = m(&Metrics::row_gap);
  const float left = card.min.x + pad, right = card.max.x - pad;
  kit::Ui area = ui.child(card, kit::Layout::top_down());
  area.set_clip_rect(ui.clip_rect().intersect(card));

  const kit::Rect head_rect{{left, card.min.y + pad}, {right, card.min.y + pad + m(&Metrics::presets_head_h)}};
  bool reset = false;
  head(area, head_rect, args, reset);
  float y = head_rect.max.y + gap;
  // Read after the head has run, so a click on the search button shows or hides the row at once.
  if (v.query_open) {
    const kit::Rect row{{left, y}, {right, y + m(&Metrics::presets_query_h)}};
    query(area, row, args);
    y = row.max.y + gap;
  }
  const float foot_h = m(&Metrics::presets_foot_btn_h) + 2.0f * m(&Metrics::presets_foot_pad);
  const kit::Rect foot_rect{{left, card.max.y - pad - foot_h}, {right, card.max.y - pad}};
  float list_bottom = foot_rect.min.y - gap;
  if (const std::optional<TroubleLine> line = trouble_line(ui.ctx(), args, card.width())) {
    list_bottom -= line->h + gap;
    // In a card too short for it the line takes the list's room, never the head's or the foot's.
    paint_trouble(area, *line, {left + pad, std::max(list_bottom + gap, y)},
                  {{left, y}, {right, foot_rect.min.y - gap}});
  }

  std::optional<PresetAction> listed;
  // The bottom is never above the top, so a short card gives an empty list rectangle, and the list
  // is then skipped altogether.
  const kit::Rect list_rect{{left, y}, {right, std::max(list_bottom, y)}};
  if (list_rect.height() > 0.0f) {
    const std::vector<PresetEntry> shown = matching(args.entries, v.query);
    kit::Ui holder = area.child(list_rect, kit::Layout::top_down());
    holder.set_clip_rect(area.clip_rect().intersect(list_rect));
    // The callback borrows `shown` and `listed` by reference; both outlive the scroll call, and
    // `listed` carries a row's action out of it.
    kit::vertical_scroll(holder, holder.make_id("presets-list"), {},
                         [&](kit::Ui& content) { list(content, shown, args, list_rect.width(), listed); });
  }
  const auto [import_clicked, pill_clicked] = foot(area, foot_rect, args);
  // Several sources may report in one frame; `frame_result` reduces them to the one action that
  // leaves.
  return frame_result(import_clicked, pill_clicked, std::move(listed), reset);
}

// Measures what `show` will draw, so the two must change together: the same query, the same list
// width inside the card's padding and the same trouble line.
float height(kit::Context& ctx, const PresetsPanelArgs& args, float width) {
  if (args.actions.editor) return editor_h(ctx, args, width);
  std::size_t n = 0;
  for (const PresetEntry& e : args.entries) n += matches(e.preset.name, args.view.query) ? 1 : 0;
  const float list_h = list_height(n, args.preset_view, width - 2.0f * m(&Metrics::card_pad));
  const std::optional<TroubleLine> line = trouble_line(ctx, args, width);
  return panel_height(args.view, list_h, line ? line->h : 0.0f);
}

std::optional<TroubleLine> trouble_line(kit::Context& ctx, const PresetsPanelArgs& args, float card_w) {
  std::optional<std::string> text = trouble(args.actions.message, args.status);
  if (!text) return std::nullopt;
  // From L' + card_pad to R' - card_pad.
  const float wrap = std::max(card_w - 4.0f * m(&Metrics::card_pad), 1.0f);
  TroubleLine line;
  line.text = text::layout_job_galley(
      ctx, kit::LayoutJob::single(std::move(*text), kit::FontId::proportional(f(&Fonts::note)), error_ink(), wrap));
  line.h = m(&Metrics::presets_trouble_h);
  // The first row is covered by the token and each further one adds its own height: three rows of
  // 16 with a token of 24 give 56. The check also keeps `size() - 1` from wrapping round and
  // `front()` from being called on no rows.
  if (line.text->rows.size() > 1)
    line.h += static_cast<float>(line.text->rows.size() - 1) * line.text->rows.front().rect.height();
  return line;
}

void paint_trouble(kit::Ui& ui, const TroubleLine& line, kit::Vec2 at, kit::Rect room) {
  const kit::Rect shown = room.intersect(ui.clip_rect());
  if (shown.height() <= 0.0f) return;
  ui.painter().with_clip_rect(shown).galley({at.x, at.y + (line.h - line.text->size().y) / 2.0f}, *line.text);
}

// The card's height plus one gap above and one below; the width passed on has to match the one
// `dock` uses, or the text would wrap differently from what was measured.
float dock_height(kit::Context& ctx, const PresetsPanelArgs& args, float column_width) {
  return height(ctx, args, column_width - 2.0f * m(&Metrics::row_gap)) + 2.0f * m(&Metrics::row_gap);
}

std::optional<PresetAction> dock(kit::Ui& ui, float column_width, kit::Rect dock_rect, PresetsPanelArgs& args) {
  const float gap = m(&Metrics::row_gap);
  ui.set_item_spacing({0.0f, 0.0f});
  ui.add_space(theme::on_grid(gap));
  const float natural = height(ui.ctx(), args, column_width - 2.0f * gap);
  // When the dock is too short, the card shrinks and the list gives up the difference: a natural
  // height of 400 in a dock of 300 with a gap of 8 gives 284.
  const float room = std::max(0.0f, dock_rect.height() - 2.0f * gap);
  const float h = std::min(natural, room);
  const kit::Rect card = ui.allocate_space({column_width - 2.0f * gap, h});
  // The boxes inside sit one `card_pad` in and have a radius of `row_r`, so the sum keeps the
  // card's corners concentric with theirs.
  widgets::card_ground(ui.painter(), card, radius(m(&Metrics::row_r) + m(&Metrics::card_pad)));
  if (h <= 0.0f) return std::nullopt;
  return show(ui, card, args);
}

// The pin menu comes first: while it is open, the preset's menu is not run at all. Both a toggle
// and a close shut the pin menu, but only the toggle returns an action.
std::optional<PresetAction> show_open_menu(kit::Ui& ui, kit::Rect area, PresetsPanelArgs& args, bool reset_pinned) {
  PanelView& v = args.view;
  if (v.reset_menu) {
    kit::Ui child = ui.child(area, kit::Layout::top_down());
    switch (menu::bar_pin_menu(child, *v.reset_menu, reset_pinned)) {
      case menu::PinMenuResult::Toggle: v.reset_menu.reset(); return presets::action::ToggleResetAllPin{};
      case menu::PinMenuResult::Close: v.reset_menu.reset(); return std::nullopt;
      case menu::PinMenuResult::Stay: return std::nullopt;
    }
    return std::nullopt;
  }
  if (v.menu) {
    kit::Ui child = ui.child(area, kit::Layout::top_down());
    return menu(child, args);
  }
  return std::nullopt;
}

}  // namespace talvane::sidebar::presets_panel
