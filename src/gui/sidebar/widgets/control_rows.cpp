/*
 * Builds the rows of controls a sidebar card is made of: switches, pickers, sliders with a switch,
 * captions, notes and buttons. Each row function claims its strip from the Ui first, then places,
 * paints and senses its parts inside that rectangle, and reports a change or the index of a
 * clicked button. The state of switches, pickers and sliders stays with the caller and is passed
 * in by reference. `riding_switch` and `picker` are the shared parts, so rows that combine them
 * look and react alike. Parts that fade separately are drawn in child Uis, as opacity belongs to a
 * Ui.
 */
#include "sidebar/widgets/control_rows.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/pill.hpp"
#include "sidebar/widgets/row.hpp"
#include "sidebar/widgets/segmented.hpp"
#include "sidebar/widgets/slider_rows.hpp"
#include "sidebar/widgets/toggle.hpp"

namespace talvane::sidebar::widgets::rows {

namespace {

using theme::Fonts;
using theme::Metrics;

// Rounds the vertical spaces between rows to 1/32 of a point.
float space(float points) { return kit::round_to_32nd(points); }

// The wells of the three kinds of picker in a control row.
constexpr std::uint8_t kChoiceWell = 0;
constexpr std::uint8_t kSwitchRowWell = 1;
constexpr std::uint8_t kChipGridWell = 3;

kit::Color32 caption_ink() { return gray_by_palette(0x5c, 0x8a); }

kit::FontId label_font() { return {theme::font(&Fonts::label), text::inter_tight_medium()}; }

// `factor` held to 0..1; a factor that is not finite leaves the opacity.
void fade(kit::Ui& ui, float factor) {
  // The factor multiplies the opacity already in force, so it can only dim further. The finite
  // test comes first because clamping a NaN would hand it on.
  if (std::isfinite(factor)) ui.multiply_opacity(std::clamp(factor, 0.0f, 1.0f));
}

// A picker group of a control row over `rect`, on the well `well`.
bool picker(kit::Ui& ui, kit::Rect rect, std::span<const std::string_view> options,
            std::span<const std::string_view> icons, std::uint64_t& selected, std::uint8_t well) {
  segmented::Segmented group{.group = {.kind = segmented::GroupKind::Row,
                                       .labels = {options.begin(), options.end()}},
                             .selected = selected,
                             .well = well};
  // An empty name still takes a place in the list, so that later icons stay beside their own
  // options.
  for (const std::string_view icon : icons)
    group.badges.push_back(icon.empty() ? std::nullopt : std::optional<std::string_view>(icon));
  return segmented::show(group, ui, rect).changed;
}

}  // namespace

// The switch stands at `left`, centred on the row's height, with the label after it. Only the
// switch's box goes to the toggle; the label is merely painted. It is painted after the toggle has
// run, so its ink follows `on` as the toggle left it.
bool riding_switch(kit::Ui& ui, kit::Rect row, std::string_view label, bool& on, float left) {
  const kit::Vec2 size = toggle::size();
  const kit::Rect box = kit::Rect::from_min_size({left, row.center().y - size.y / 2.0f}, size);
  const bool changed = toggle::paint({toggle::ToggleForm::Plain, {}, on, true}, ui, box).changed;
  if (!label.empty())
    ui.painter().text({box.max.x + theme::metric(&Metrics::row_item_gap), row.center().y},
                      {kit::Align::Min, kit::Align::Center}, label, label_font(),
                      on ? text::ink() : text::muted_ink());
  return changed;
}

bool switch_row(kit::Ui& ui, std::string_view label, bool& on) {
  const Row row = allocate_row(ui, RowOptions{.height = theme::metric(&Metrics::row_h),
                                              .left = RowPadding::RidingSwitch,
                                              .right = RowPadding::Pad});
  return riding_switch(ui, row.rect, label, on, row.content_left);
}

// One row with two parts that fade on their own: the switch with its label, and a picker in the
// rest of the width. The rectangles of both parts are returned along with what changed.
SwitchChoiceRow switch_choice_row(kit::Ui& ui, std::string_view label, bool& on,
                                  std::span<const std::string_view> options, std::uint64_t& selected,
                                  float switch_opacity, float picker_opacity) {
  const float row_h = theme::metric(&Metrics::row_h);
  const Row row = allocate_row(
      ui, RowOptions{.height = row_h, .left = RowPadding::RidingSwitch, .right = RowPadding::GroupInset});
  SwitchChoiceRow out;
  float label_end = row.content_left;
  {
    // A child Ui confines the fade to the switch; on `ui` itself it would carry over to the picker
    // and to later rows.
    kit::Ui part = ui.child(row.rect, kit::Layout::top_down());
    fade(part, switch_opacity);
    out.toggled = riding_switch(part, row.rect, label, on, row.content_left);
    // Repeats the advance of `riding_switch`: switch, then gap and label if there is one. The two
    // have to agree, or the picker would cover the label's end.
    label_end = row.content_left + toggle::size().x;
    if (!label.empty())
      label_end += theme::metric(&Metrics::row_item_gap) + text::text_width(ui.ctx(), label, label_font());
  }
  out.switch_part = {row.rect.min, {label_end, row.rect.max.y}};
  const float inset = theme::metric(&Metrics::group_inset);
  const float middle = row.rect.center().y;
  // The picker starts one gap after the label and keeps `group_inset` above and below: a 36 point
  // row with an inset of 3 leaves it 30 points high.
  out.picker = {{std::max(label_end + theme::metric(&Metrics::row_item_gap), row.content_left),
                 middle - (row_h - 2.0f * inset) / 2.0f},
                {row.content_right, middle + (row_h - 2.0f * inset) / 2.0f}};
  kit::Ui part = ui.child(row.rect, kit::Layout::top_down());
  fade(part, picker_opacity);
  // Comes on top of `picker_opacity`: 0.5 with the switch off gives 0.19. The picker is dimmed but
  // still shown and its result still reported. `on` is read after the switch ran, so the dimming
  // follows a click at once.
  if (!on) part.multiply_opacity(0.38f);
  out.picked = picker(part, out.picker, options, {}, selected, kSwitchRowWell);
  return out;
}

// The slider row brings its own switch, painted at the slider's opacity. With `auto_text` the row
// shows that text under the word "auto" and ignores `on`.
slider::SliderResponse switch_slider_row(kit::Ui& ui, const controls::SliderSpec& spec, float& value, bool on,
                                         float default_value, float switch_opacity, float slider_opacity,
                                         std::optional<std::string_view> auto_text) {
  slider::SliderResponse response;
  ui.scope([&](kit::Ui& area) {
    response = auto_text ? slider::dim_slider_row_labelled(area, slider_opacity, spec, value, default_value, "auto",
                                                           std::string(*auto_text))
                         : slider::dim_slider_row(area, slider_opacity, spec, value, default_value,
                                                  on ? slider::kSwitchOn : slider::kSwitchOff);
  });
  // The limit is float's machine epsilon, so equal strengths skip the second painting.
  if (std::fabs(switch_opacity - slider_opacity) > 1.1920929e-7f) {
    // The switch again at its own strength, for display only.
    const kit::Rect row = response.response.rect;
    const kit::Vec2 size = toggle::size();
    const kit::Rect box = kit::Rect::from_min_size(
        {row.min.x + theme::metric(&Metrics::puck_inset), row.center().y - theme::metric(&Metrics::switch_h) / 2.0f},
        size);
    kit::Ui part = ui.child(row, kit::Layout::top_down());
    fade(part, switch_opacity);
    // A local copy, so this second switch cannot alter the caller's `on`. An automatic value shows
    // as switched on.
    bool shown = auto_text ? true : on;
    toggle::paint({toggle::ToggleForm::Plain, {}, shown, false}, part, box);
  }
  return response;
}

// The label takes the width it needs and the picker gets the rest up to the right inset. Without a
// label the picker starts at the row's left padding.
bool choice_row(kit::Ui& ui, std::string_view label, std::span<const std::string_view> options,
                std::span<const std::string_view> icons, std::uint64_t& selected) {
  const float row_h = theme::metric(&Metrics::row_h);
  const Row row =
      allocate_row(ui, RowOptions{.height = row_h, .left = RowPadding::Pad, .right = RowPadding::GroupInset});
  const float middle = row.rect.center().y;
  float left = row.content_left;
  if (!label.empty()) {
    const kit::Rect text = ui.painter().text({row.content_left, middle}, {kit::Align::Min, kit::Align::Center}, label,
                                             label_font(), text::muted_ink());
    // Uses the width of the text just painted, so the label need not be measured separately.
    left = row.content_left + text.width() + theme::metric(&Metrics::row_item_gap);
  }
  const float h = row_h - 2.0f * theme::metric(&Metrics::group_inset);
  return picker(ui, {{left, middle - h / 2.0f}, {row.content_right, middle + h / 2.0f}}, options, icons, selected, kChoiceWell);
}

// The group is filled in completely before it is measured: columns and the full available width
// are set first, `measure` turns them into a size, and the space claimed for it is what the grid
// is shown in.
bool choice_grid_row(kit::Ui& ui, std::string_view caption_text, std::uint32_t columns,
                     std::span<const std::string_view> options, std::span<const std::string_view> badges,
                     std::optional<std::uint64_t> marked, std::uint64_t& selected) {
  if (!caption_text.empty()) caption(ui, caption_text, "");
  segmented::Segmented group{.group = {.kind = segmented::GroupKind::ChipGrid,
                                       .columns = columns,
                                       .fixed_width = ui.available_size().x,
                                       .labels = {options.begin(), options.end()}},
                             .selected = selected,
                             .well = kChipGridWell};
  // Left unset when no option is marked, which differs from marking option 0.
  if (marked) group.default_cell = static_cast<std::size_t>(*marked);
  for (const std::string_view badge : badges)
    group.badges.push_back(badge.empty() ? std::nullopt : std::optional<std::string_view>(badge));
  const kit::Rect rect = ui.allocate_space(segmented::measure(group.group, ui));
  return segmented::show(group, ui, rect).changed;
}

void caption(kit::Ui& ui, std::string_view text, std::string_view suffix) {
  ui.add_space(space(theme::metric(&Metrics::rows_caption_above)));
  const float size = theme::font(&Fonts::caption);
  const kit::Rect strip =
      ui.allocate_response({ui.available_size().x, size * theme::font(&Fonts::line_height)}, kit::Sense::hover()).rect;
  const float pad = theme::metric(&Metrics::row_pad);
  const kit::FontId font = kit::FontId::proportional(size);
  ui.painter().text({strip.min.x + pad, strip.center().y}, {kit::Align::Min, kit::Align::Center}, text, font,
                    caption_ink());
  if (!suffix.empty())
    ui.painter().text({strip.max.x - pad, strip.center().y}, {kit::Align::Max, kit::Align::Center}, suffix, font,
                      caption_ink());
}

// The text wraps between the row paddings, and its wrapped height decides how much room the strip
// takes.
void note(kit::Ui& ui, std::string_view text) {
  ui.add_space(space(theme::metric(&Metrics::row_gap) + 1.0f));
  const float pad = theme::metric(&Metrics::row_pad);
  const float width = ui.available_size().x;
  // The wrap width is held to at least 1 point, as a column narrower than the two paddings would
  // make it negative.
  const auto galley =
      text::galley_wrapped(ui.ctx(), text, gray_by_palette(0x5c, 0x6e), std::max(width - 2.0f * pad, 1.0f));
  // The galley's height is scaled by line_height / 1.2: 24 points at a line height of 1.5 claim
  // 30. An empty text paints nothing but still claims its strip and the spaces around it.
  const kit::Rect strip =
      ui.allocate_response({width, galley->size().y * theme::font(&Fonts::line_height) / 1.2f}, kit::Sense::hover())
          .rect;
  if (!text.empty()) ui.painter().galley({strip.min.x + pad, strip.min.y}, *galley);
  ui.add_space(space(theme::metric(&Metrics::rows_below)));
}

// Draws the pill centred in `strip`, as wide as its word, caret and paddings, so only that part of
// the strip takes clicks. The id comes from the caller, since the Ui passed in may differ from one
// pass to the next. The open state is the caller's too; a click is only reported.
kit::Response pill_at(kit::Ui& ui, kit::Rect strip, kit::Id id, bool open) {
  // Reads the four metrics in a single access to the tokens, so that they belong together.
  const auto [pad_x, gap, caret, h] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 4>{t.metric.rows_pad_x, t.metric.rows_gap, t.metric.rows_caret, t.metric.rows_pill_h};
  });
  const kit::FontId font = kit::FontId::proportional(theme::font(&Fonts::note));
  const float word = text::text_width(ui.ctx(), "Advanced", font);
  const kit::Rect pill = kit::Rect::from_center_size(strip.center(), {word + 2.0f * pad_x + gap + caret, h});
  const kit::Response r = ui.interact(pill.intersect(ui.clip_rect()), id, kit::Sense::clicks());
  if (r.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
  kit::Color32 fill, ink;
  // The open pill swaps the contrast: dark with light ink in the light palette, light with dark
  // ink in the dark one.
  if (open) {
    fill = r.hovered ? gray_by_palette(0x00, 0xff) : gray_by_palette(0x1a, 0xe5);
    ink = gray_by_palette(0xff, 0x17);
  } else {
    fill = r.hovered ? gray_by_palette(0xe4, 0x30) : gray_by_palette(0xf0, 0x26);
    ink = r.hovered ? gray_by_palette(0x1a, 0xf0) : gray_by_palette(0x4a, 0xa3);
  }
  const auto radius = static_cast<std::uint8_t>(std::clamp(h / 2.0f, 0.0f, 255.0f));
  ui.painter().rect_filled(pill, kit::CornerRadius::same(radius), fill);
  ui.painter().text({pill.min.x + pad_x, pill.center().y}, {kit::Align::Min, kit::Align::Center}, "Advanced", font,
                    ink);
  // Measured from the right end, padding and half a caret inwards, which leaves exactly `gap`
  // between the word and the caret.
  const kit::Vec2 caret_centre{pill.max.x - pad_x - caret / 2.0f, pill.center().y};
  icons::paint_icon(ui, kit::Rect::from_center_size(caret_centre, {caret, caret}), open ? "caret-up" : "caret-down",
                    ink, false);
  return r;
}

kit::Response advanced_pill(kit::Ui& ui, bool open, bool dimmed) {
  ui.add_space(space(theme::metric(&Metrics::row_gap) + 3.0f));
  const kit::Rect strip =
      ui.allocate_response({ui.available_size().x, theme::metric(&Metrics::rows_pill_h)}, kit::Sense::hover()).rect;
  // Taken from `ui` before the branch, so the pill has the same id whether dimmed or not and a
  // press is not lost when that changes.
  const kit::Id id = ui.next_auto_id();
  kit::Response r;
  if (dimmed) {
    // Not the faint, inert area's child: the pill keeps full strength and its clicks.
    const kit::Rect clip = strip.intersect(ui.clip_rect());
    // Built on the context rather than with `ui.child`, so it starts without the area's state. It
    // shares the draw list, which keeps the painting order, and the clip is narrowed to the
    // visible strip.
    kit::Ui free(ui.ctx(), ui.id().with("free"), strip, kit::Layout::top_down(),
                 kit::Painter(ui.ctx(), ui.painter().draw_list(), clip));
    r = pill_at(free, strip, id, open);
  } else {
    r = pill_at(ui, strip, id, open);
  }
  ui.add_space(space(theme::metric(&Metrics::rows_pill_below)));
  return r;
}

// Lays the pills out from the left, each as wide as it measures, with 6 points between them. The
// result is the index into `buttons`, or nothing without a click.
std::optional<std::size_t> button_row(kit::Ui& ui, std::span<const controls::ButtonDef> buttons) {
  const kit::Rect strip =
      ui.allocate_response({ui.available_size().x, theme::metric(&Metrics::pill_height)}, kit::Sense::hover()).rect;
  std::optional<std::size_t> clicked;
  float x = strip.min.x;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const pill::Pill p{.label = buttons[i].label, .icon = buttons[i].icon};
    const float w = pill::width(p, ui);
    if (pill::show(p, ui, {{x, strip.min.y}, {x + w, strip.max.y}}).clicked) clicked = i;
    x += w + 6.0f;
  }
  return clicked;
}

// The result is 0 for the main button and 1 + i for round button i, so callers count the rounds
// from 1.
std::optional<std::size_t> commit_row(kit::Ui& ui, const controls::ButtonDef& main,
                                      std::span<const controls::RoundButtonDef> rounds) {
  const float h = theme::metric(&Metrics::rows_h);
  const float gap = theme::metric(&Metrics::rows_commit_gap);
  const kit::Rect strip = ui.allocate_response({ui.available_size().x, h}, kit::Sense::hover()).rect;
  // The main pill gets what the rounds leave. In a 300 point strip with h = 40, a gap of 6 and two
  // rounds it ends at 208; the rounds then span 214 to 254 and 260 to 300, flush with the right
  // edge.
  const float main_right = strip.max.x - (h + gap) * static_cast<float>(rounds.size());
  std::optional<std::size_t> clicked;
  const pill::Pill primary{.label = main.label, .icon = main.icon, .solid = true};
  if (pill::show(primary, ui, {strip.min, {main_right, strip.min.y + h}}).clicked) clicked = 0;
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    const float left = main_right + gap + static_cast<float>(i) * (h + gap);
    const kit::Rect square = kit::Rect::from_min_size({left, strip.min.y}, {h, h});
    const kit::Response r = ui.interact(square, ui.id().with("commit").with(i), kit::Sense::clicks());
    ui.painter().circle_filled(square.center(), h / 2.0f,
                               r.hovered ? gray_by_palette(0xff, 0x4d) : gray_by_palette(0xe4, 0x30));
    // The glyph keeps 12 points to each side: 16 points across in a 40 point circle.
    icons::paint_icon(ui, square.expand(-12.0f), rounds[i].icon, gray_by_palette(0x4a, 0xa3), false);
    if (r.clicked) clicked = 1 + i;
  }
  return clicked;
}

// Both offsets count from the strip's left edge, without the row padding, so they have to include
// it where the columns below do.
void matrix_header(kit::Ui& ui, std::string_view first, std::string_view second, float first_x, float second_x) {
  const kit::Rect strip = ui.allocate_response({ui.available_size().x, theme::font(&Fonts::caption) *
                                                                           theme::font(&Fonts::line_height)},
                                               kit::Sense::hover())
                              .rect;
  const kit::FontId font = kit::FontId::proportional(theme::font(&Fonts::chip));
  const kit::Align2 left_centre{kit::Align::Min, kit::Align::Center};
  ui.painter().text({strip.min.x + first_x, strip.center().y}, left_centre, first, font, caption_ink());
  ui.painter().text({strip.min.x + second_x, strip.center().y}, left_centre, second, font, caption_ink());
}

// Paints the name at the row's left padding and returns the whole row's rectangle, so that
// controls can be placed beside it.
kit::Rect name_row(kit::Ui& ui, std::string_view name) {
  const Row row = allocate_row(ui, RowOptions{.height = theme::metric(&Metrics::row_h)});
  ui.painter().text({row.rect.min.x + theme::metric(&Metrics::row_pad), row.rect.center().y},
                    {kit::Align::Min, kit::Align::Center}, name, label_font(), text::ink());
  return row.rect;
}

// Makes a whole row clickable on behalf of one control. The id uses the canonical form, so two
// spellings of the same control share it. Clicks are limited to the visible part, while the hover
// outline traces the full rectangle.
bool curate_target(kit::Ui& ui, kit::Rect rect, controls::ControlId id) {
  const controls::ControlId c = id.canonical();
  const kit::Response r = ui.interact(rect.intersect(ui.clip_rect()),
                                      ui.id().with("curate").with(c.module).with(c.index), kit::Sense::clicks());
  if (r.hovered) {
    ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
    ui.painter().rect_stroke(rect, kit::CornerRadius::from_points(theme::metric(&Metrics::row_r)),
                             {1.0f, kit::Color32::from_rgba_premultiplied(0x66, 0x66, 0x66, 0x66)},
                             kit::StrokeKind::Inside);
  }
  return r.clicked;
}

// Letter spacing is made by hand: each character is laid out on its own and x advances by its
// width plus size x tracking, so 12 points at 0.05 add 0.6. `x` is the left edge and `y` the
// vertical centre.
void semibold_label(kit::Ui& ui, std::string_view text, kit::Color32 colour, float x, float y, float size,
                    float tracking) {
  const kit::FontId font{size, text::inter_tight_semibold()};
  for (std::size_t i = 0; i < text.size();) {
    // Bytes of the form 10xxxxxx continue a character: "é" is C3 A9, so n becomes 2 and the pair
    // stays whole. Starting from 1 makes the loop advance even if the text begins with such a
    // byte.
    std::size_t n = 1;  // one UTF-8 sequence
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    const auto g = text::galley(ui.ctx(), std::string(text.substr(i, n)), font, colour);
    ui.painter().galley({x, y - g->size().y / 2.0f}, *g);
    x += g->size().x + size * tracking;
    i += n;
  }
}

}  // namespace talvane::sidebar::widgets::rows
