// The module header's second step: fitting a `HeadSpec` into the row and drawing it.
#include "sidebar/widgets/module_header.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "sidebar/icons/icons.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/pill.hpp"
#include "sidebar/widgets/segmented.hpp"
#include "sidebar/widgets/toggle.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::widgets::module_header {

namespace {

using theme::Fonts;
using theme::Metrics;

float m(float Metrics::*token) { return theme::metric(token); }

// Opacity of an item or pin that is not chosen while curating; chosen ones are drawn at 1.
constexpr float kCuratedOut = 0.45f;

// Used to measure, to elide and to paint a readout; if one of the three took another font, the
// text would no longer match the width reserved for it.
kit::FontId readout_font() { return kit::FontId::proportional(theme::font(&Fonts::readout)); }
kit::FontId title_font() { return {theme::font(&Fonts::title), text::inter_tight_medium()}; }

// Built here for both head_item_width and draw_head_item, so the width reserved for a picker is
// that of the group drawn.
segmented::PickerGroup head_group(const PickerItem& p) {
  return {.kind = segmented::GroupKind::Head, .labels = p.labels};
}

// Shared by measuring and drawing as head_group is, so a pill's reserved width follows from the
// same label and progress that are painted.
pill::Pill head_pill(const PillItem& p) {
  return {.progress = p.progress, .label = p.label, .wash = p.wash, .accent = p.accent};
}

// The clamp comes before the cast because converting a float outside 0 to 255 to uint8_t is
// undefined; the fraction is cut off, so 4.5 becomes 4.
kit::CornerRadius clamped_radius(float points) {
  return kit::CornerRadius::same(static_cast<std::uint8_t>(std::clamp(points, 0.0f, 255.0f)));
}

// The band behind a busy row: the chromatic accent darkened, channel by channel.
kit::Color32 band_colour() {
  const bool light = theme::LIGHT.load();
  const kit::Color32 c = chromatic_accent();
  const float f = light ? 0.3f : 0.16f;
  // Rounds to nearest: 255 at 0.16 gives 40.8, plus 0.5 and floored is 41. Alpha goes through the
  // same scaling as the colours, which keeps the result a valid premultiplied colour and makes the
  // band translucent.
  auto ch = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(std::floor(v * f + 0.5f), 0.0f, 255.0f)); };
  return kit::Color32::from_rgba_premultiplied(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

// What the two draw_run calls of one header share. The vectors and the flag are references into
// the HeadResponse that show is filling, so a context must not outlive that call.
struct RunContext {
  const HeadSpec& spec;
  float top;
  std::vector<HeadEvent>& events;
  std::vector<CurationToggle>& toggles;
  bool& changed;
};

// Draws the items of `run` from `x`, each followed by one gap; returns the x after them.
float draw_run(kit::Ui& ui, float x, std::span<const std::size_t> run, std::span<const float> widths,
               const RunContext& rc) {
  // Each cell is the full header height; draw_head_item centres the item's own shape in it.
  const float h = m(&Metrics::header_h);
  const float gap = m(&Metrics::modhead_head_gap);
  for (const std::size_t i : run) {
    const kit::Rect rect{{x, rc.top}, {x + widths[i], rc.top + h}};
    // The id comes from the item's index in the spec, not its place in the run, so it stays the
    // same when fitting drops a neighbour.
    const kit::Id id = ui.id().with("head").with(i);
    const auto& curation = rc.spec.item_curation;
    // A curation list shorter than the items leaves the remaining items live.
    if (!curation || i >= curation->size()) {
      // An item reports an edit only by appending an event, so growth of the list is what marks
      // the header as changed.
      const std::size_t before = rc.events.size();
      draw_head_item(ui, rect, rc.spec.items[i], id, rc.events);
      if (rc.events.size() != before) rc.changed = true;
    } else {
      const CurationEntry& entry = (*curation)[i];
      kit::Ui scope = ui.child(rect, kit::Layout::left_to_right());
      scope.multiply_opacity(entry.chosen ? 1.0f : kCuratedOut);
      scope.disable(false);
      // While curating, the item's events go into this scratch list and are dropped, so a click
      // can only toggle curation and never alters a control or sets `changed`.
      std::vector<HeadEvent> scratch;
      draw_head_item(scope, rect, rc.spec.items[i], id, scratch);
      if (press(ui, rect, ui.id().with("curate-head").with(i))) rc.toggles.push_back({entry.key, entry.module});
    }
    x += widths[i] + gap;
  }
  return x;
}

}  // namespace

// The width an item asks for before fitting. It has to agree with what draw_head_item paints for
// the same type; the last branch takes every type not named above it, so a new kind of item needs
// its own branch in both.
float head_item_width(kit::Ui& ui, const HeadItem& item) {
  return std::visit(
      [&](const auto& it) -> float {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, SwitchItem> || std::is_same_v<T, CommandSwitch>) {
          return m(&Metrics::switch_w);
        } else if constexpr (std::is_same_v<T, Readout>) {
          // An empty readout has no width, but row_width still counts the gap after it.
          if (it.text.empty()) return 0.0f;
          // Long text is capped here and elided when drawn; fit_row may narrow it further.
          return std::min(text::text_width(ui.ctx(), it.text, readout_font()), m(&Metrics::modhead_readout_max));
        } else if constexpr (std::is_same_v<T, PickerItem>) {
          return segmented::measure(head_group(it), ui).x;
        } else if constexpr (std::is_same_v<T, PillItem>) {
          return pill::width(head_pill(it), ui);
        } else if constexpr (std::is_same_v<T, RoundButton>) {
          return m(&Metrics::modhead_round);
        } else {
          // Two caret boxes with one gap between them, the same spacing the drawing loop steps by.
          return 2.0f * m(&Metrics::modhead_caret_w) + m(&Metrics::modhead_caret_gap);
        }
      },
      item);
}

// Both width lists are indexed by the original item or pin index, which is why they keep entries
// for dropped ones. A gap follows every entry, the last included: with a gap of 8, items of 30 and
// 50 and a pin of 40 take 38 + 58 + 48 = 144. That last gap separates the run from the reset
// button.
float row_width(std::span<const std::size_t> order, std::span<const float> widths, std::span<const std::size_t> pins,
                std::span<const float> pin_widths) {
  const float gap = m(&Metrics::modhead_head_gap);
  float w = 0.0f;
  for (const std::size_t i : order) w += widths[i] + gap;
  for (const std::size_t i : pins) w += pin_widths[i] + gap;
  return w;
}

// Makes the row fit in three steps, each used only as far as needed: readouts shrink, then
// droppable items go, then pins go from the last backwards. If what remains is still too wide it
// is returned as it is. `fixed` is the space taken by everything that is neither item nor pin.
HeadLayout fit_row(std::span<const HeadItem> items, std::vector<float> widths, std::span<const float> pin_widths,
                   float fixed, float avail) {
  HeadLayout out;
  out.order.resize(items.size());
  std::iota(out.order.begin(), out.order.end(), std::size_t{0});
  // False sorts before true, so switches move to the end while both groups keep their spec order:
  // switch, readout, switch, pill becomes 1, 3, 0, 2.
  std::ranges::stable_sort(out.order, {}, [&](std::size_t i) { return is_switch(items[i]); });
  out.pins.resize(pin_widths.size());
  std::iota(out.pins.begin(), out.pins.end(), std::size_t{0});
  // Recomputed at each call, because the steps below change the widths, the order and the pins it
  // sums.
  auto total = [&] { return row_width(out.order, widths, out.pins, pin_widths) + fixed; };

  const float excess = total() - avail;
  if (excess > 0.0f) {
    const float min_w = m(&Metrics::modhead_readout_min);
    // How much all readouts together can give up before reaching the minimum. One already narrower
    // adds nothing and keeps its width.
    float room = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (std::holds_alternative<Readout>(items[i])) room += std::max(widths[i] - min_w, 0.0f);
    if (room > 0.0f) {
      // Each readout gives up the same fraction of its own room. With a minimum of 40, readouts of
      // 100 and 60 have room 60 + 20 = 80; an excess of 40 gives a share of 0.5 and widths of 70
      // and 50. The cap at 1 stops them at the minimum.
      const float share = std::min(excess / room, 1.0f);
      for (std::size_t i = 0; i < items.size(); ++i)
        if (std::holds_alternative<Readout>(items[i])) widths[i] -= std::max(widths[i] - min_w, 0.0f) * share;
    }
  }
  // The leftmost droppable item goes first, and the total is checked again after each removal.
  // `pos` stays put after an erase because the next item has moved into that place.
  for (std::size_t pos = 0; avail < total() && pos < out.order.size();) {
    if (is_droppable(items[out.order[pos]]))
      out.order.erase(out.order.begin() + static_cast<std::ptrdiff_t>(pos));
    else
      ++pos;
  }
  while (avail < total() && !out.pins.empty()) out.pins.pop_back();
  out.widths = std::move(widths);
  return out;
}

// Keeps the relative order within both halves, the switches being the second. `switches` is
// indexed by item index, so it must cover every index found in `order`.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_switches(std::span<const std::size_t> order,
                                                                             std::span<const bool> switches) {
  std::pair<std::vector<std::size_t>, std::vector<std::size_t>> out;
  for (const std::size_t i : order) (switches[i] ? out.second : out.first).push_back(i);
  return out;
}

// Works from the fitted order, so a control whose item was dropped is not reported as shown.
std::vector<ControlId> shown_ids(std::span<const std::size_t> order, std::span<const HeadItem> items) {
  std::vector<ControlId> out;
  for (const std::size_t i : order) {
    std::optional<ControlId> id;
    if (const auto* s = std::get_if<SwitchItem>(&items[i])) id = s->id;
    if (const auto* p = std::get_if<PickerItem>(&items[i])) id = p->id;
    // Only switch items and pickers carry a control id here; the other kinds are passed over.
    if (!id) continue;
    if (id->module == ControlId::NO_MODULE) break;
    out.push_back(*id);
  }
  return out;
}

// The click target laid over an item or pin while curating. It senses only the part inside the
// clip rectangle, so a scrolled-off part takes no clicks, but outlines the whole rectangle on
// hover.
bool press(kit::Ui& ui, kit::Rect rect, kit::Id id) {
  const kit::Response r = ui.interact(rect.intersect(ui.clip_rect()), id, kit::Sense::clicks());
  if (r.hovered) {
    ui.ctx().set_cursor_icon(kit::CursorIcon::PointingHand);
    ui.painter().rect_stroke(rect, kit::CornerRadius::same(8), {1.0f, text::muted_ink()}, kit::StrokeKind::Inside);
  }
  return r.clicked;
}

// Paints one item and turns its interaction into events. The item is const, so a new state leaves
// only through `events`. `id` serves the readout, the round button and the carets; the switch,
// picker and pill calls are not given it.
kit::Response draw_head_item(kit::Ui& ui, kit::Rect rect, const HeadItem& item, kit::Id id,
                             std::vector<HeadEvent>& events) {
  const float cy = rect.center().y;
  const float glyph = m(&Metrics::modhead_round_glyph);
  return std::visit(
      [&](const auto& it) -> kit::Response {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, SwitchItem> || std::is_same_v<T, CommandSwitch>) {
          bool on = it.on;
          const kit::Response r =
              toggle::paint({.value = on}, ui, kit::Rect::from_center_size(rect.center(), toggle::size()));
          if (r.changed) {
            // A SwitchItem reports the control and its new state, while a CommandSwitch sends one
            // of two commands depending on the state it was flipped to.
            if constexpr (std::is_same_v<T, SwitchItem>)
              events.push_back(SetSwitch{it.id, on});
            else
              events.push_back(Command{on ? it.on_command : it.off_command});
          }
          return r;
        } else if constexpr (std::is_same_v<T, Readout>) {
          const kit::Color32 colour =
              it.colour ? *it.colour : it.faint ? gray_by_palette(0x5c, 0x6e) : text::muted_ink();
          // A shrunk readout ends in an ellipsis, so that a cut name cannot pass for a whole
          // one ("Kodak Vision3 500" of "… 500T"); a point of slack keeps the last glyph's
          // edge pixels.
          const std::string shown = text::elide_end(it.text, rect.width() + 1.0f, [&](std::string_view t) {
            return text::text_width(ui.ctx(), t, readout_font());
          });
          // Wider by the same point of slack that the elision allowed, or that last edge would be
          // cut off after all.
          const kit::Rect clip{rect.min, {rect.max.x + 1.0f, rect.max.y}};
          ui.painter().with_clip_rect(clip).text({rect.min.x, cy}, {kit::Align::Min, kit::Align::Center}, shown,
                                                  readout_font(), colour);
          return ui.interact(rect, id, kit::Sense::hover());
        } else if constexpr (std::is_same_v<T, PickerItem>) {
          std::uint64_t selected = it.selected;
          const segmented::PickerGroup group = head_group(it);
          const kit::Vec2 size = segmented::measure(group, ui);
          const kit::Response r =
              segmented::show({.group = group, .selected = selected, .well = segmented::kHeadWell}, ui, kit::Rect::from_center_size(rect.center(), size));
          if (r.changed) events.push_back(SetChoice{it.id, selected});
          return r;
        } else if constexpr (std::is_same_v<T, PillItem>) {
          const float h = m(&Metrics::pill_height);
          // Fills the cell's whole width, which head_item_width took from this same pill; only the
          // height is set here.
          const kit::Response r = pill::show(head_pill(it), ui, {{rect.min.x, cy - h / 2.0f}, {rect.max.x, cy + h / 2.0f}});
          if (r.clicked) events.push_back(Command{it.command});
          return r;
        } else if constexpr (std::is_same_v<T, RoundButton>) {
          const float d = m(&Metrics::modhead_round);
          const kit::Rect disc = kit::Rect::from_center_size(rect.center(), {d, d});
          const kit::FocusResponse focus = kit::interact_focusable(ui, disc, id);
          const kit::Response& r = focus.response;
          kit::Color32 fill, ink;
          // The active look comes first, so an active button does not change under the pointer or
          // with focus.
          if (it.active) {
            fill = text::ink();
            ink = by_palette(kit::kWhite, kit::Color32::from_gray(0x17));
          } else if (r.hovered || focus.has_focus) {
            fill = gray_by_palette(0xe4, 0x30);
            ink = text::ink();
          } else {
            fill = gray_by_palette(0xe9, 0x26);
            ink = gray_by_palette(0x1a, 0xd4);
          }
          ui.painter().rect_filled(disc, clamped_radius(d / 2.0f), fill);
          icons::paint_icon(ui, kit::Rect::from_center_size(disc.center(), {glyph, glyph}), it.icon, ink, false);
          if (r.clicked) events.push_back(Command{it.command});
          return r;
        } else {
          const float w = m(&Metrics::modhead_caret_w), h = m(&Metrics::modhead_caret_h);
          // Both carets push their own command inside the loop, but the caller gets only the right
          // one's response.
          kit::Response last;
          for (int side = 0; side < 2; ++side) {
            const float left = rect.min.x + static_cast<float>(side) * (w + m(&Metrics::modhead_caret_gap));
            const kit::Rect box{{left, cy - h / 2.0f}, {left + w, cy + h / 2.0f}};
            // Each side gets its own id from the item's, so the two carets hold hover and focus
            // separately.
            const kit::FocusResponse focus = kit::interact_focusable(
                ui, box, id.with(side), kit::CornerRadius::from_points(m(&Metrics::modhead_caret_r)));
            last = focus.response;
            const bool lit = last.hovered || focus.has_focus;
            if (lit)
              ui.painter().rect_filled(box, kit::CornerRadius::from_points(m(&Metrics::modhead_caret_r)),
                                       gray_by_palette(0xe9, 0x26));
            icons::paint_icon(ui, kit::Rect::from_center_size(box.center(), {glyph, glyph}),
                              side == 0 ? "caret-left" : "caret-right", lit ? text::ink() : text::muted_ink(), false);
            if (last.clicked) events.push_back(Command{side == 0 ? it.left_command : it.right_command});
          }
          return last;
        }
      },
      item);
}

// Measures and fits first, then draws from the back forward: band, icon and title, reset, plain
// items, pins, switches. Nothing in the spec is modified; clicks, edits and curation toggles are
// all collected in the returned HeadResponse.
HeadResponse show(const HeadSpec& spec, kit::Ui& ui) {
  HeadResponse out;
  const float h = m(&Metrics::header_h);
  const float pad = m(&Metrics::header_pad);
  const float icon = m(&Metrics::header_icon);
  const float gap = m(&Metrics::modhead_head_gap);
  const float round = m(&Metrics::modhead_round);
  const std::string_view title = spec.descriptor->title;
  const float title_w = text::text_width(ui.ctx(), title, title_font());

  // Fitting.
  std::vector<float> widths;
  for (const HeadItem& item : spec.items) widths.push_back(head_item_width(ui, item));
  std::vector<float> pin_widths;
  for (const pin::PinnedSlider& p : spec.pins) pin_widths.push_back(pin::width(ui.ctx(), p.label, p.format, p.value));
  // Must add up the same spacing as the drawing below: left pad and a point, icon, gap, title,
  // gap, then the reset button and right pad. If one side changes without the other, fitted items
  // overlap the title or leave a hole.
  const float fixed = pad + 1.0f + icon + gap + title_w + gap + round + pad;
  // The row is sensed after everything on it, so the widgets on it take their own presses.
  const kit::Id row_id = ui.next_auto_id();
  const kit::Rect row = ui.allocate_space({ui.available_size().x, h});
  // `widths` is moved away here and the fitted widths come back in the layout, so only lay.widths
  // may be used from now on; pin_widths is merely viewed and stays valid.
  out.layout = fit_row(spec.items, std::move(widths), pin_widths, fixed, row.width());
  const HeadLayout& lay = out.layout;

  const float cy = row.center().y;
  const float x0 = row.min.x + pad + 1.0f;

  // Progress band, under everything else.
  const bool accent_pill = std::ranges::any_of(spec.items, [](const HeadItem& i) {
    const auto* p = std::get_if<PillItem>(&i);
    return p && p->accent;
  });
  // An accent pill in the spec suppresses the band. The clip test skips the painting when the row
  // is scrolled out of view.
  if (spec.busy && !accent_pill && row.intersect(ui.clip_rect()).is_positive()) {
    // Progress outside 0 to 1 is clamped, so the band never leaves the row: a 300 point row at
    // 0.25 gets a band of 75.
    const float w = row.width() * std::clamp(spec.progress, 0.0f, 1.0f);
    ui.painter().rect_filled({row.min, {row.min.x + w, row.max.y}}, clamped_radius(m(&Metrics::modhead_band_r)),
                             band_colour());
  }

  // Icon, collapse zone, title.
  icons::paint_icon(ui, kit::Rect::from_center_size({x0 + icon / 2.0f, cy}, {icon, icon}), spec.descriptor->icon,
                    text::muted_ink(), false);
  const float title_right = x0 + icon + gap + title_w;
  // One target from the icon's left edge to the title's end over the full row height, so the gap
  // between them also collapses the module.
  const kit::Response collapse = ui.interact(kit::Rect{{x0, row.min.y}, {title_right, row.max.y}}.intersect(ui.clip_rect()),
                                             ui.id().with("collapse"), kit::Sense::click_and_drag());
  out.toggle_open = collapse.clicked;
  ui.painter().text({x0 + icon + gap, cy}, {kit::Align::Min, kit::Align::Center}, title, title_font(), text::ink());

  // Reset.
  const kit::Rect reset = kit::Rect::from_center_size({row.max.x - pad - round / 2.0f, cy}, {round, round});
  const kit::FocusResponse reset_focus = kit::interact_focusable(ui, reset, ui.id().with("reset"));
  const kit::Response& rr = reset_focus.response;
  // Hover and focus win over the modified state; an unmodified module gets the faintest ink, yet a
  // click on its button is still reported.
  const kit::Color32 reset_ink =
      rr.hovered || reset_focus.has_focus ? text::ink() : spec.modified ? text::muted_ink() : gray_by_palette(0xc4, 0x3d);
  icons::paint_icon(ui, kit::Rect::from_center_size(reset.center(), {m(&Metrics::modhead_round_glyph),
                                                                        m(&Metrics::modhead_round_glyph)}),
                    "arrow-counter-clockwise", reset_ink, false);
  out.reset = rr.clicked;

  // Items and pins, right-aligned against the reset button but never left of the title.
  float x = std::max(reset.min.x - row_width(lay.order, lay.widths, lay.pins, pin_widths), title_right + gap);
  // A plain bool array because std::vector<bool> packs its bits and cannot be viewed as a span of
  // bool.
  const std::unique_ptr<bool[]> switches(new bool[spec.items.size()]);
  for (std::size_t i = 0; i < spec.items.size(); ++i) switches[i] = is_switch(spec.items[i]);
  // Splitting the fitted order lets the pins be drawn between the plain items and the switches;
  // row_width is a plain sum, so this placement does not alter the fit.
  const auto [plain, switch_items] = split_switches(lay.order, {switches.get(), spec.items.size()});
  const RunContext rc{spec, row.min.y, out.events, out.curation_toggles, out.changed};
  x = draw_run(ui, x, plain, lay.widths, rc);
  const float ph = m(&Metrics::pin_height);
  for (std::size_t k = 0; k < lay.pins.size(); ++k) {
    // Fitting only removes pins from the end, so the ones left keep their spec indices for
    // pin_widths, the curation list and the ids.
    const std::size_t i = lay.pins[k];
    const pin::PinnedSlider& p = spec.pins[i];
    const kit::Rect chip{{x, cy - ph / 2.0f}, {x + pin_widths[i], cy + ph / 2.0f}};
    float value = p.value;
    const pin::PinView view{.step = p.step,
                            .default_value = p.default_value,
                            .scale = p.scale,
                            .format = p.format,
                            .label = p.label,
                            .min = p.min,
                            .max = p.max,
                            .value = value};
    // Same rule as for items: a pin beyond the end of the curation list stays live.
    if (spec.pin_curation && i < spec.pin_curation->size()) {
      const CurationEntry& entry = (*spec.pin_curation)[i];
      kit::Ui scope = ui.child(chip, kit::Layout::left_to_right());
      scope.multiply_opacity(entry.chosen ? 1.0f : kCuratedOut);
      scope.disable(false);
      // The result is ignored on purpose, so a curated pin yields a toggle and no edit.
      pin::show_at(view, scope, chip);
      if (press(ui, chip, ui.id().with("curate-pin").with(i))) out.curation_toggles.push_back({entry.key, entry.module});
    } else if (pin::show_at(view, ui, chip).changed) {
      out.pin_edits.push_back({p.id, value});
      out.changed = true;
    }
    x += pin_widths[i] + gap;
  }
  // Continues from where the pins ended, which puts the switches rightmost, next to the reset
  // button.
  draw_run(ui, x, switch_items, lay.widths, rc);
  out.shown_ids = shown_ids(lay.order, spec.items);
  out.row = ui.interact(row, row_id, kit::Sense::clicks());
  // The collapse zone has its own id and response, so a secondary click on the icon or title has
  // to be added to the row's own for the menu to open there too.
  out.menu = out.row.secondary_clicked || collapse.secondary_clicked;
  return out;
}

}  // namespace talvane::sidebar::widgets::module_header
