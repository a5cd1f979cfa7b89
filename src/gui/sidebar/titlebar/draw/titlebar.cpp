/*
 * Lays out, paints and senses the window's title bar in one immediate-mode pass. `show` claims the
 * strip and hands it to `draw`, which measures the items, lets `fit_bar` choose which of them stay
 * and then works inwards: the left group moves x rightwards, the right side moves r leftwards, and
 * the folder and title go into the space between. The TitleBar is only read; clicks, pin edits and
 * menu requests are gathered in a BarResponse. `item_width` and `draw_pin` state the same geometry
 * twice, once as a sum and once as positions, so they have to change together.
 */
#include "sidebar/titlebar/draw/titlebar.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "sidebar/icons/icons.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/panel/favs.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/segmented.hpp"
#include "sidebar/widgets/toggle.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::titlebar {

namespace {

using controls::CtlOp;
using theme::metric;
using theme::Metrics;
using widgets::gray_by_palette;
namespace pin = widgets::pin;

const kit::FontId& middle_font() {
  static const kit::FontId font{13.5f, text::inter_tight_medium()};
  return font;
}
kit::FontId note_font() { return kit::FontId::proportional(theme::font(&theme::Fonts::note)); }

float label_width(kit::Ui& ui, std::string_view label) {
  return label.empty() ? 0.0f : text::text_width(ui.ctx(), label, note_font());
}

// A labelled pin keeps pin_pad_x before its label and pin_gap after it; the right end has
// the air the control has above and below it.
float bar_pin_width(kit::Ui& ui, std::string_view label, float h) {
  // Only the part left of the control: `item_width` adds the control and the air on its right.
  // Without a label, a 28 point pill around a 16 point control gives (28 - 16) / 2 = 6, the same
  // as at the right end, so the control sits centred.
  const float w = label_width(ui, label);
  return w > 0.0f ? w + metric(&Metrics::pin_pad_x) + metric(&Metrics::pin_gap)
                  : (metric(&Metrics::bar_pill_h) - h) / 2.0f;
}

// Both `item_width` and `draw_pin` build their group here, so the width reserved for a pin is that
// of the picker drawn in it.
widgets::segmented::PickerGroup choice_group(const pin::PinnedChoice& c) {
  widgets::segmented::PickerGroup g{widgets::segmented::GroupKind::Head, 0, std::nullopt, {}};
  for (const std::string& o : c.options) g.labels.push_back(o);
  return g;
}

// `draw` calls this twice: first roomy, for the width `fit_bar` weighs, then with the layout's
// verdict. The narrow form gets an icon and the fixed width of one round button.
widgets::pill::Pill export_pill(const TitleBar& bar, bool roomy) {
  widgets::pill::Pill p{.job = bar.job, .progress = bar.export_progress, .label = "EXPORT", .wash = bar.export_wash,
                        .accent = true};
  if (!roomy) {
    p.icon = "export";
    p.fixed_width = metric(&Metrics::bar_button);
  }
  return p;
}

// Half the side turns a square into a circle: 28 gives 14. The clamp holds the radius within 0 to
// 255 whatever the metric says.
kit::CornerRadius circle(float side) { return kit::CornerRadius::from_points(std::clamp(side / 2.0f, 0.0f, 255.0f)); }

// A round button; its response. `lit` draws the lit ground and glyph.
kit::Response round_button(kit::Ui& ui, kit::Id id, kit::Vec2 centre, std::string_view glyph, bool lit,
                           bool pointing_hand, bool mirrored = false) {
  const float side = metric(&Metrics::bar_button), g = metric(&Metrics::bar_glyph);
  const kit::Rect r = kit::Rect::from_center_size(centre, {side, side});
  const kit::FocusResponse focus = kit::interact_focusable(ui, r, id);
  const kit::Response& resp = focus.response;
  // The keyboard's focus shows as the pointer's hover does.
  if (lit || resp.hovered || focus.has_focus)
    ui.painter().rect_filled(r, circle(side), lit ? gray_by_palette(0xe4, 0x30) : gray_by_palette(0xf0, 0x26));
  // The hand follows the pointer's hover alone; focus from the keyboard leaves the cursor as it
  // is.
  if (resp.hovered && pointing_hand) ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
  const kit::Color32 ink = lit ? gray_by_palette(0x1a, 0xf0) : gray_by_palette(0x5c, 0x6e);
  const kit::Rect gr = kit::Rect::from_center_size(centre, {g, g});
  if (!mirrored) {
    icons::paint_icon(ui, gr, glyph, ink, false);
  } else {
    // The mirrored glyph is drawn straight from its texture, with u running from 1 to 0 to flip it
    // left to right. The texture is asked for at the glyph's size in physical pixels; without one,
    // only the ground shows.
    const float ppp = ui.ctx().pixels_per_point();
    const std::uint32_t px = icons::icon_pixels(g, ppp);
    if (const auto tex = icons::icon_texture(ui.ctx(), glyph, px, px, false))
      ui.painter().image((*tex)->id(), gr, {{1.0f, 0.0f}, {0.0f, 1.0f}}, ink);
  }
  return resp;
}

// One point wide, half a point to either side of x. The colours are premultiplied: black at 8/255
// in the light palette, white at 6/255 in the dark one.
void divider(kit::Ui& ui, float x, float cy) {
  const float h = metric(&Metrics::bar_divider_h);
  ui.painter().rect_filled({{x - 0.5f, cy - h / 2.0f}, {x + 0.5f, cy + h / 2.0f}}, {},
                           widgets::by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8),
                                               kit::Color32::from_rgba_premultiplied(6, 6, 6, 6)));
}

// Built from the control's canonical module and index rather than its place in the bar, so a pin
// keeps its id when pins before it come or go.
kit::Id pin_id(const PinnedValue& item) {
  const controls::ControlId id = std::visit([](const auto& v) { return v.id; }, item).canonical();
  return kit::Id::from("bar-pin").with(id.module).with(id.index);
}

// `r` is the pin's box as `item_width` measured it, without the gap. The item is const, so a
// changed value leaves as an edit under the control's id; the reset pin holds no value and leaves
// as a command.
void draw_pin(kit::Ui& ui, const PinnedValue& item, kit::Rect r, BarResponse& out) {
  const kit::CornerRadius radius = kit::CornerRadius::from_points(metric(&Metrics::bar_pill_r));
  const float cy = r.center().y;
  const kit::Color32 ground = gray_by_palette(0xe9, 0x26);
  const kit::Color32 label_ink = gray_by_palette(0x4a, 0xa3);
  const float pad = metric(&Metrics::pin_pad_x);
  // The slider gets no ground here, only the radius to hand on; the other three kinds fill the
  // pill first because their label and control lie on it.
  if (const auto* s = std::get_if<pin::PinnedSlider>(&item)) {
    float v = s->value;
    const pin::PinView view{.step = s->step, .default_value = s->default_value, .scale = s->scale,
                            .format = s->format, .label = s->label, .min = s->min, .max = s->max, .value = v,
                            .radius = metric(&Metrics::bar_pill_r), .id = pin_id(item)};
    if (pin::show_at(view, ui, r).changed) out.edits.push_back({s->id, CtlOp::of_num(v)});
  } else if (const auto* sw = std::get_if<pin::PinnedSwitch>(&item)) {
    ui.painter().rect_filled(r, radius, ground);
    ui.painter().text({r.min.x + pad, cy}, {kit::Align::Min, kit::Align::Center}, sw->label, note_font(), label_ink);
    const kit::Vec2 size = widgets::toggle::size();
    const float air = (metric(&Metrics::bar_pill_h) - size.y) / 2.0f;
    bool v = sw->value;
    // The toggle keeps the same air to the right end as above and below it: 16 points high in a 28
    // point pill, it ends 6 points short of r.max.x.
    const kit::Rect box{{r.max.x - air - size.x, cy - size.y / 2.0f}, {r.max.x - air, cy + size.y / 2.0f}};
    if (widgets::toggle::paint({widgets::toggle::ToggleForm::Plain, {}, v, true}, ui, box).changed)
      out.edits.push_back({sw->id, CtlOp::of_flag(v)});
  } else if (const auto* c = std::get_if<pin::PinnedChoice>(&item)) {
    ui.painter().rect_filled(r, radius, ground);
    if (!c->label.empty())
      ui.painter().text({r.min.x + pad, cy}, {kit::Align::Min, kit::Align::Center}, c->label, note_font(), label_ink);
    std::uint64_t selected = c->selected;
    const widgets::segmented::Segmented group{.group = choice_group(*c), .selected = selected, .id = pin_id(item), .well = widgets::segmented::kHeadWell};
    const kit::Vec2 size = widgets::segmented::measure(group.group, ui);
    // The air comes from the picker's measured height, so it can differ from the switch's;
    // `item_width` derives it in the same way.
    const float air = (metric(&Metrics::bar_pill_h) - size.y) / 2.0f;
    const kit::Rect box{{r.max.x - air - size.x, cy - size.y / 2.0f}, {r.max.x - air, cy + size.y / 2.0f}};
    if (widgets::segmented::show(group, ui, box).changed) out.edits.push_back({c->id, CtlOp::of_choice(selected)});
  } else if (const auto* reset = std::get_if<pin::PinnedResetAll>(&item)) {
    // The whole pill is the button, but only the part inside the clip is sensed, so a cut-off pin
    // does not react beyond the visible edge.
    const kit::Response resp = ui.interact(r.intersect(ui.clip_rect()), pin_id(item), kit::Sense::clicks());
    ui.painter().rect_filled(r, radius, resp.hovered ? gray_by_palette(0xff, 0x4d) : ground);
    const float g = metric(&Metrics::bar_glyph);
    icons::paint_icon(ui, {{r.min.x + pad, cy - g / 2.0f}, {r.min.x + pad + g, cy + g / 2.0f}}, reset->icon,
                      label_ink, false);
    ui.painter().text({r.min.x + pad + g + metric(&Metrics::pin_gap), cy}, {kit::Align::Min, kit::Align::Center},
                      reset->label, note_font(), label_ink);
    if (resp.clicked) out.commands.push_back(RESET_ALL_COMMAND);
  }
}

}  // namespace

std::string menu_caption(const TitleBar& bar, BarMenu menu) {
  if (menu.kind == BarMenu::Kind::Overflow) return "Window";
  if (menu.index >= bar.pins.size()) return {};
  const PinnedValue& pin = bar.pins[menu.index];
  // The condition spans both tests: the label is returned when it has text, and also when
  // `selected` lies past the options, where it may be empty. Only an unlabelled choice with a
  // valid selection reads its option: options "A" and "B" with selected 1 give "B".
  if (const auto* c = std::get_if<pin::PinnedChoice>(&pin))
    return !c->label.empty() || c->selected >= c->options.size() ? c->label : c->options[c->selected];
  return std::visit([](const auto& v) { return std::string(v.label); }, pin);
}

// Works in two passes: the first describes the pinned modules, the second resolves the slots
// against those descriptions. The result therefore keeps the order of `bar_pinned`, not the map's
// order.
std::vector<PinnedValue> bar_pin_items(modules::ModuleContext& ctx, const SidebarState& state) {
  std::vector<PinnedValue> out;
  if (state.bar_pinned.empty()) return out;
  std::map<settings::ModuleId, std::vector<controls::ControlSpec>> specs;
  for (const controls::ControlId& slot : state.bar_pinned) {
    // The reset-all slot needs no module's specs; the second pass still hands it to
    // `pinned_value`.
    if (slot.is_reset_all()) continue;
    const settings::ModuleId m = panel::module_of(slot);
    if (!specs.contains(m)) specs.emplace(m, panel::module_head(m, ctx).specs);
  }
  // A starting capacity, not a limit on the pins.
  out.reserve(4);
  for (const controls::ControlId& slot : state.bar_pinned)
    if (auto v = pin::pinned_value(slot, specs)) out.push_back(std::move(*v));
  return out;
}

// Has to add up to what `draw_pin` lays out, or a label would run under its control or leave a
// hole beside it. A labelled switch is pad, label, gap, toggle and air, from left to right.
float item_width(kit::Ui& ui, const PinnedValue& item) {
  if (const auto* s = std::get_if<pin::PinnedSlider>(&item)) return pin::width(ui.ctx(), s->label, s->format, s->value);
  const float pill_h = metric(&Metrics::bar_pill_h);
  if (const auto* sw = std::get_if<pin::PinnedSwitch>(&item)) {
    const kit::Vec2 size = widgets::toggle::size();
    return size.x + bar_pin_width(ui, sw->label, size.y) + (pill_h - size.y) / 2.0f;
  }
  if (const auto* c = std::get_if<pin::PinnedChoice>(&item)) {
    const kit::Vec2 size = widgets::segmented::measure(choice_group(*c), ui);
    return size.x + bar_pin_width(ui, c->label, size.y) + (pill_h - size.y) / 2.0f;
  }
  // `std::get` throws for any other alternative, so a new kind of pin needs its own branch above
  // this line.
  const auto& reset = std::get<pin::PinnedResetAll>(item);
  return 2.0f * metric(&Metrics::pin_pad_x) + metric(&Metrics::bar_glyph) + metric(&Metrics::pin_gap) +
         label_width(ui, reset.label);
}

float readout_width(kit::Ui& ui, std::string_view text) {
  // The 38 points around the text are those `draw` lays out: 10 before the magnifying glass, 12
  // for it, 6 up to the text and 10 after it.
  return text::text_width(ui.ctx(), text, kit::FontId::proportional(theme::font(&theme::Fonts::chip))) + 38.0f;
}

BarResponse show(kit::Ui& ui, const TitleBar& bar) {
  ui.set_item_spacing({0.0f, 0.0f});
  const kit::Rect r = ui.allocate_space({ui.available_size().x, metric(&Metrics::bar_height)});
  BarResponse out;
  draw(ui, bar, r, ui.make_id("titlebar"), out, ui.ctx().screen_rect().min);
  return out;
}

void draw(kit::Ui& ui, const TitleBar& bar, kit::Rect rect, kit::Id id, BarResponse& out, kit::Vec2 origin) {
  const float cy = rect.center().y;
  const float gap = metric(&Metrics::bar_gap), button = metric(&Metrics::bar_button);
  // Three window buttons span one `light` and two pitches, hence light + 2 pitch below. With a pad
  // of 12, a light of 12, a pitch of 20 and a gap of 8, the left group starts 72 points from the
  // window's corner, unless the bar's own padded edge lies further right.
  const float light = metric(&Metrics::bar_light), pitch = metric(&Metrics::bar_light_pitch);
  const float pad_l = metric(&Metrics::bar_pad_l);
  const kit::Id bar_id = id;

  // The measures the ladder weighs.
  const float left_x = std::max(origin.x + pad_l + light + 2.0f * pitch + gap, rect.min.x + pad_l);
  std::vector<float> pin_widths;
  // Carries the gap after the pin, as `fit_bar` expects; the drawing loop takes it off again.
  for (const PinnedValue& p : bar.pins) pin_widths.push_back(item_width(ui, p) + gap);
  // The 7 points part the folder from the title and go away with it.
  const float folder_w = bar.folder.empty() ? 0.0f : text::text_width(ui.ctx(), bar.folder, middle_font()) + 7.0f;
  // Counts the busy rule and the 9 points before it even while idle, so the title does not shift
  // when work starts or ends.
  const float title_w = (bar.title.empty() ? 0.0f : text::text_width(ui.ctx(), bar.title, middle_font())) +
                        metric(&Metrics::bar_rule_w) + 9.0f;
  // These sums mirror the steps x and r take below; an item drawn wider than it is weighed here
  // would run into its neighbour. The EXPORT pill is weighed in its roomy form because the narrow
  // one is an outcome of the fitting.
  const BarLayout layout = fit_bar({.bar = rect.width(),
                                    .lead = left_x - rect.min.x,
                                    .history = 2.0f * button + gap + 1.0f,
                                    .folder = folder_w,
                                    .title = title_w,
                                    .divider = gap + 1.0f,
                                    .button = button + gap,
                                    .zoom = bar.zoom.empty() ? 0.0f : readout_width(ui, bar.zoom) + gap,
                                    .export_ = widgets::pill::width(export_pill(bar, true), ui) +
                                               metric(&Metrics::bar_pad_r),
                                    .gap = gap,
                                    .pins = pin_widths});

  // 1. The ground.
  if (ui.opacity() > 0.0f && rect.intersect(ui.clip_rect()).is_positive()) {
    // Only the two upper corners are rounded; the lower two stay square.
    const auto r = kit::CornerRadius::from_points(metric(&Metrics::bar_radius));
    widgets::card_ground(ui.painter(), rect, {r.nw, r.ne, 0, 0});
  }

  // 2. The left group.
  float x = left_x;
  // In overflow the left group is not drawn and x stays at left_x, which leaves that room to the
  // middle block.
  if (!layout.overflow) {
    if (round_button(ui, bar_id.with("left"), {left_x + button / 2.0f, cy}, "sidebar-simple", bar.left_open, true)
            .clicked)
      out.panel_toggle = PanelSide::Left;
    x = left_x + button + gap;
    if (layout.show_history) {
      divider(ui, x, cy);
      // The gap and the rule's own point, the same `gap + 1` that `.history` and `.divider` count.
      x += gap + 1.0f;
      for (int i = 0; i < 2; ++i) {
        const bool enabled = i == 0 ? bar.can_undo : bar.can_redo;
        const kit::Rect r = kit::Rect::from_center_size({x + button / 2.0f, cy}, {button, button});
        const kit::Rect sensed = r.intersect(ui.clip_rect());
        const kit::Id step_id = bar_id.with("step").with(static_cast<std::uint64_t>(i));
        kit::FocusResponse focus;
        // A step that cannot be taken is sensed for hover only, so it gets neither clicks nor the
        // keyboard's focus; the `enabled` tests below also deny it the ground and the hand.
        if (enabled)
          focus = kit::interact_focusable(ui, r, step_id);
        else
          focus.response = ui.interact(sensed, step_id, kit::Sense::hover());
        const kit::Response& resp = focus.response;
        if (enabled && (resp.hovered || focus.has_focus))
          ui.painter().rect_filled(r, circle(button), gray_by_palette(0xf0, 0x26));
        if (enabled && resp.hovered) ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
        const float g = metric(&Metrics::bar_glyph);
        icons::paint_icon(ui, kit::Rect::from_center_size(r.center(), {g, g}),
                          i == 0 ? "arrow-u-up-left" : "arrow-u-up-right",
                          enabled ? gray_by_palette(0x1a, 0xd4) : gray_by_palette(0xbd, 0x5c), false);
        if (enabled && resp.clicked) out.step = i == 0 ? HistoryStep::Undo : HistoryStep::Redo;
        // The two steps touch, matching the bare 2 x button in `.history`.
        x += button;
      }
    }
  }

  // 3. The right side, leftwards.
  float r = rect.max.x - metric(&Metrics::bar_pad_r);
  {
    const widgets::pill::Pill pill = export_pill(bar, layout.roomy_export);
    // Measured again, since the layout may have chosen the narrow form.
    const float w = widgets::pill::width(pill, ui);
    if (widgets::pill::show(pill, ui, {{r - w, cy - button / 2.0f}, {r, cy + button / 2.0f}}).clicked)
      out.commands.push_back(EXPORT_COMMAND);
    r -= w + gap;
  }
  if (layout.overflow) {
    const bool lit = bar.bar_menu == BarMenu::overflow();
    const kit::Response resp = round_button(ui, bar_id.with("overflow"), {r - button / 2.0f, cy}, "dots-three", lit,
                                            true);
    if (resp.clicked) out.menu_toggle = BarMenu::overflow();
    // Set on every pass while the menu is open, not just on the click, so the anchor follows the
    // button when the bar changes width.
    if (lit) out.menu_anchor = resp.rect;
    r -= button + gap;
  } else {
    if (round_button(ui, bar_id.with("gear"), {r - button / 2.0f, cy}, "gear", bar.tab == Tab::App, false).clicked)
      out.open_settings = true;
    r -= button + gap;
    if (round_button(ui, bar_id.with("right"), {r - button / 2.0f, cy}, "sidebar-simple", bar.right_open, true, true)
            .clicked)
      out.panel_toggle = PanelSide::Right;
    r -= button + gap;
    // `show_zoom` says only that there is room: an empty readout weighs 0 and passes, hence the
    // second test.
    if (layout.show_zoom && !bar.zoom.empty()) {
      const float w = readout_width(ui, bar.zoom);
      const float h = metric(&Metrics::bar_pill_h);
      const kit::Rect z{{r - w, cy - h / 2.0f}, {r, cy + h / 2.0f}};
      ui.painter().rect_filled(z, kit::CornerRadius::from_points(metric(&Metrics::bar_pill_r)),
                               gray_by_palette(0xf0, 0x26));
      const kit::Color32 ink = gray_by_palette(0x1a, 0xd4);
      icons::paint_icon(ui, {{z.min.x + 10.0f, cy - 6.0f}, {z.min.x + 22.0f, cy + 6.0f}}, "magnifying-glass", ink,
                        false);
      ui.painter().text({z.max.x - 10.0f, cy}, {kit::Align::Max, kit::Align::Center}, bar.zoom,
                        kit::FontId::proportional(theme::font(&theme::Fonts::chip)), ink);
      r -= w + gap;
    }
  }
  divider(ui, r, cy);
  r -= gap + 1.0f;
  const float pin_h = metric(&Metrics::bar_pill_h);
  // The test reads k before the decrement, so the body sees pin_count - 1 down to 0 and is skipped
  // for a count of 0. Placing the last pin first, from the right, keeps the list order from left
  // to right; the pins given up are those at the end of the list.
  for (std::size_t k = layout.pin_count; k-- > 0;) {
    const float w = pin_widths[k] - gap;
    const kit::Rect pr{{r - w, cy - pin_h / 2.0f}, {r, cy + pin_h / 2.0f}};
    draw_pin(ui, bar.pins[k], pr, out);
    // The secondary click is read from the pointer itself rather than from a response, because the
    // pin's own widget senses the same spot. The release decides, wherever the press began.
    const auto& pointer = ui.ctx().pointer();
    if (pointer.button(kit::PointerButton::Secondary).released && pointer.pos && pr.contains(*pointer.pos))
      out.menu_toggle = BarMenu::pin(k);
    if (bar.bar_menu == BarMenu::pin(k)) out.menu_anchor = pr;
    r -= w + gap;
  }

  // 4. The middle block.
  const float m = (layout.show_folder ? folder_w : 0.0f) + title_w;
  const float centre = rect.center().x;
  // Centred in the bar if it can be, else pushed left to end at r, but never starting before x +
  // gap. With x = 200, gap 8, centre 500 and m = 300, an r of 700 gives 350, 600 gives 300 and 450
  // gives 208.
  const float start = std::min(std::max(r - m, x + gap), std::max(x + gap, centre - m / 2.0f));
  float tx = start;
  if (layout.show_folder && !bar.folder.empty()) {
    ui.painter().text({tx, cy}, {kit::Align::Min, kit::Align::Center}, bar.folder, middle_font(),
                      gray_by_palette(0x5c, 0x8a));
    tx += folder_w;
  }
  const kit::Rect title = ui.painter().text({tx, cy}, {kit::Align::Min, kit::Align::Center}, bar.title, middle_font(),
                                            gray_by_palette(0x1a, 0xf0));
  if (bar.busy) {
    const float rule = metric(&Metrics::bar_rule_w);
    // An empty title has no extent to go by, so the rule is then placed from tx.
    const float rx = (bar.title.empty() ? tx : title.max.x) + 9.0f;
    const kit::Rect track{{rx, cy - 1.0f}, {rx + rule, cy + 1.0f}};
    ui.painter().rect_filled(track, kit::CornerRadius::same(1), gray_by_palette(0xf0, 0x26));
    // NaN needs its own test: its comparisons are all false, so `std::clamp` would return it
    // unchanged and it would reach the rule's right edge.
    const float f = std::isnan(bar.busy_fraction) ? 0.0f : std::clamp(bar.busy_fraction, 0.0f, 1.0f);
    ui.painter().rect_filled({track.min, {rx + f * rule, track.max.y}}, kit::CornerRadius::same(1),
                             widgets::ACCENT()[theme::LIGHT.load() ? 2 : 0]);
  }

  // 5. Hover outside the window buttons' row.
  const kit::Rect lights = kit::Rect{{origin.x + pad_l, origin.y + metric(&Metrics::bar_height) / 2.0f - light / 2.0f},
                                     {origin.x + pad_l + light + 2.0f * pitch,
                                      origin.y + metric(&Metrics::bar_height) / 2.0f + light / 2.0f}}
                               .expand(metric(&Metrics::bar_reach))
                               .intersect(rect);
  const kit::Response response = ui.interact(rect.intersect(ui.clip_rect()), id, kit::Sense::click_and_drag());
  const auto& pointer = ui.ctx().pointer();
  out.hover = response.hovered && pointer.pos && !lights.contains(*pointer.pos);

  // 6. The bar moves the window and a double click toggles its maximisation, except over
  // the window buttons, which are the system's.
  const std::optional<kit::Vec2> pressed_at = response.press_origin ? response.press_origin : pointer.pos;
  // Judged by where the press began: by the time a drag is recognised the pointer has moved and
  // may have left the window buttons. With no position known at all, nothing is sent.
  const bool off_the_buttons = pressed_at && !lights.contains(*pressed_at);
  if (response.drag_started && off_the_buttons) ui.ctx().send_viewport_command(kit::ViewportCommand::StartDrag);
  if (response.double_clicked && off_the_buttons)
    ui.ctx().send_viewport_command(kit::ViewportCommand::ToggleMaximized);
}

}  // namespace talvane::sidebar::titlebar
