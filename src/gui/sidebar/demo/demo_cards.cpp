/*
 * Draws sample cards of sliders and value chips from fixed tables, and module cards over a
 * `DemoState`. The samples work on arrays the caller owns, matched to the tables by position. A
 * module card draws its title bar first, applies the bar's edits to the state, and then runs the
 * module body over a `KitArea` with a context taken after those edits. The galleries repeat such
 * cards or title bars over one shared state, so an edit in one reaches the others.
 */
#include "sidebar/demo/demo_cards.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "sidebar/controls/draw/kit_area.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/app_modules_pages.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/pin.hpp"
#include "sidebar/widgets/slider.hpp"
#include "ui/kit/frame.hpp"

namespace talvane::sidebar::demo {

namespace {

using theme::Metrics;
namespace slider = widgets::slider;
namespace track = widgets::track;

float row_gap() { return kit::round_to_32nd(theme::metric(&Metrics::row_gap)); }

// `body` in a child of the card's width less its padding.
void narrowed(kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  // The frame adds `card_pad` on both sides, so the content gets the card's width less both: 280
  // wide with padding 10 leaves 260.
  const float width = theme::metric(&Metrics::card_width) - 2.0f * theme::metric(&Metrics::card_pad);
  const kit::Rect avail = ui.available_rect();
  // A padding above half the card's width would turn the child inside out, so the width stops at
  // 0.
  kit::Ui inner = ui.child({avail.min, {avail.min.x + std::max(width, 0.0f), avail.max.y}}, kit::Layout::top_down());
  body(inner);
  // A body that drew nothing leaves an inverted rectangle, which must not be taken as used space.
  if (inner.min_rect().min.x <= inner.min_rect().max.x) ui.take(inner.min_rect());
}

// One slider of the samples without its current value, which lives in the caller's array at the
// same position.
struct SampleSlider {
  std::string_view label;
  std::string_view unit;
  float min, max;
  std::optional<float> step;
  std::uint16_t decimals;
  bool percent;
  bool plus;
  slider::SliderScale scale;
  track::TrackGround track;
  float default_value;
  std::uint32_t ticks;
  bool bipolar;
  std::optional<std::string_view> note;
  bool riding_switch;
};

constexpr track::TrackGround kNeutral{};

// The three cards' rows, in order; the values are the demo's, index by index.
const std::array<std::vector<SampleSlider>, 3>& sample_cards() {
  using track::RampKind;
  using track::TrackKind;
  // Built on the first call and kept for the run. The cards hold 3, 4 and 3 sliders, so
  // `slider_cards` uses values 0 to 9, and adding, removing or moving a row shifts the values of
  // those after it.
  static const std::array<std::vector<SampleSlider>, 3> cards = {{
      {{"Radius", " px", 1.0f, 9.0f, 2.0f, 0, false, false, {}, kNeutral, 5.0f, 8, false, {}, false},
       {"Mix", "", 0.0f, 1.0f, {}, 0, true, false, {}, kNeutral, 1.0f, 0, false, {}, false},
       {"Halation", "", 0.0f, 2.0f, {}, 2, false, false, {}, kNeutral, 1.0f, 0, false, {}, true}},
      {{"Amount", "", 0.01f, 8.0f, {}, 2, false, false, slider::SliderScale::log(), {.kind = TrackKind::Grain}, 1.0f, 0,
        false, {}, false},
       {"Green", "", 0.0f, 2.0f, {}, 2, false, false, {}, {.kind = TrackKind::Hue, .hue = 330.0f}, 1.0f, 0, false, {},
        false},
       {"Red", "", 0.0f, 2.0f, {}, 2, false, false, {},
        {.kind = TrackKind::Pair, .pair = {0.78f, 0.1f, 25.0f, 0.79f, 0.09f, 195.0f}}, 1.0f, 0, false, {}, false},
       {"DCB Iterations", "", 0.0f, 1.0f, {}, 0, false, false, {}, kNeutral, 0.5f, 0, false,
        "Only used by the DCB algorithm", false}},
      {{"Temperature", "", -2000.0f, 2000.0f, {}, 0, false, true, {},
        {.kind = TrackKind::Ramp, .ramp = RampKind::CoolWarm}, 0.0f, 0, true, {}, false},
       {"Tint", "", -2000.0f, 2000.0f, {}, 0, false, true, {},
        {.kind = TrackKind::Ramp, .ramp = RampKind::GreenMagenta}, 0.0f, 0, true, {}, false},
       {"Yellow", " CC", -20.0f, 20.0f, {}, 1, false, true, {},
        {.kind = TrackKind::Ramp, .ramp = RampKind::AroundHue, .parameter = 95.0f}, 0.0f, 0, true, {}, false}},
  }};
  return cards;
}

struct SampleChip {
  std::string_view label;
  float max;
  std::uint16_t decimals;
};
// An empty slot uses up no value: DIR and Gamma are 0 and 1, Exposure 2, Blk and Wht 3 and 4.
constexpr std::array<std::array<std::optional<SampleChip>, 2>, 3> kChipRows = {{
    {SampleChip{"DIR", 2.0f, 2}, SampleChip{"Gamma", 2.0f, 2}},
    {SampleChip{"Exposure", 2.0f, 2}, std::nullopt},
    {SampleChip{"Blk", 1.0f, 4}, SampleChip{"Wht", 1.0f, 4}},
}};

}  // namespace

kit::Rect card_frame(kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  const float pad = theme::metric(&Metrics::card_pad);
  kit::FrameStyle style;
  style.fill = widgets::gray_by_palette(0xff, 0x17);
  // Adding the padding to the row radius lets the card's corner run concentric with those of the
  // rows inside: 10 and 8 give 18.
  style.radius = kit::CornerRadius::from_points(theme::metric(&Metrics::row_r) + pad);
  // Not-a-number is replaced first, since clamping can't bring it into range.
  style.inner_margin = std::isnan(pad) ? 0.0f : std::clamp(pad, -128.0f, 127.0f);
  return kit::frame(ui, style, body);
}

void stacked(kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  ui.add_space(row_gap());
  ui.scope(body);
}

void value_chip_card(kit::Ui& ui, std::array<float, kSampleChips>& chips) {
  card_frame(ui, [&](kit::Ui& card) {
    narrowed(card, [&](kit::Ui& area) {
      std::size_t next = 0;
      for (std::size_t r = 0; r < kChipRows.size(); ++r) {
        if (r > 0) area.add_space(row_gap());
        // One allocation for the full row; the chips are then put into it by hand, each at the
        // width measured for its label and value.
        const kit::Rect row = area.allocate_space({area.available_size().x, theme::metric(&Metrics::pin_height)});
        float x = row.min.x;
        for (const auto& chip : kChipRows[r]) {
          if (!chip) continue;
          // `next` moves on only after the check for an empty slot, so it counts chips, not slots.
          float& value = chips[next++];
          const widgets::value::ValueFormat format{"", chip->decimals};
          const float w = widgets::pin::width(area.ctx(), chip->label, format, value);
          const widgets::pin::PinView view{.format = format, .label = chip->label, .max = chip->max, .value = value};
          widgets::pin::show_at(view, area, {{x, row.min.y}, {x + w, row.max.y}});
          x += w + theme::metric(&Metrics::card_pad);
        }
      }
    });
  });
}

void slider_cards(kit::Ui& ui, std::array<float, kSampleSliders>& values, bool& halation_on) {
  // Runs on across the cards and isn't reset: the first slider of the second card uses
  // `values[3]`.
  std::size_t next = 0;
  const auto& cards = sample_cards();
  for (std::size_t c = 0; c < cards.size(); ++c) {
    if (c > 0) ui.add_space(kit::round_to_32nd(theme::metric(&Metrics::group_gap)));
    card_frame(ui, [&](kit::Ui& card) {
      narrowed(card, [&](kit::Ui& area) {
        for (const SampleSlider& d : cards[c]) {
          slider::Slider s{.value = values[next++],
                           .default_value = d.default_value,
                           .step = d.step,
                           .scale = d.scale,
                           .min = d.min,
                           .max = d.max,
                           .format = {std::string(d.unit), d.decimals, 1.0f, d.percent, d.plus},
                           .label = d.label,
                           .track = d.track,
                           .ticks = d.ticks,
                           .bipolar = d.bipolar};
          if (d.note) s.note = std::string(*d.note);
          if (d.riding_switch) s.riding_switch = halation_on ? slider::kSwitchOn : slider::kSwitchOff;
          // Flipped after the slider is drawn, so the new state shows from the next frame.
          if (slider::show(s, area).switch_toggled) halation_on = !halation_on;
        }
      });
    });
  }
}

namespace {

// Unlike `card_frame` this sets no inner margin, because the title bar spans the full card width
// and `demo_card` insets only the body.
kit::FrameStyle gallery_frame() {
  kit::FrameStyle frame;
  frame.fill = widgets::gray_by_palette(0xff, 0x17);
  frame.radius = kit::CornerRadius::from_points(theme::metric(&Metrics::row_r) + theme::metric(&Metrics::card_pad));
  return frame;
}

// The title bar's switches, choices and pin edits, written through the module's body.
void apply_head_edits(DemoState& state, ModuleId module, const header::HeadResponse& r) {
  using Recorded = modules::RecordedDiscrete;
  // Switches and choices share one list and pin edits have their own, as `recorded_values` takes
  // them.
  std::vector<Recorded> discrete;
  std::vector<modules::RecordedSlider> sliders;
  for (const header::HeadEvent& e : r.events) {
    if (const auto* s = std::get_if<header::SetSwitch>(&e)) discrete.push_back({s->id, Recorded::Kind::Switch, s->value});
    if (const auto* c = std::get_if<header::SetChoice>(&e))
      discrete.push_back({c->id, Recorded::Kind::Choice, false, c->index});
  }
  for (const header::PinEdit& p : r.pin_edits) sliders.push_back({p.id, p.value});
  const std::vector<controls::ApplyEntry> entries = modules::recorded_values(discrete, sliders);
  // In a frame without edits the module isn't run for them.
  if (entries.empty()) return;
  modules::ModuleContext ctx = state.context();
  header::apply_to_module(module, ctx, entries);
}

}  // namespace

header::HeadState head_state(const DemoState& state) {
  header::HeadState head;
  head.progress = state.module_progress;
  head.pill_progress = state.progress;
  return head;
}

// The bar is described and drawn from the state as it was; the edits go in afterwards, so a caller
// that draws the body next sees them in the same frame.
header::HeadResponse demo_title_bar(kit::Ui& ui, DemoState& state, ModuleId module, bool open) {
  modules::ModuleContext ctx = state.context();
  const header::HeadSpec spec =
      header::head_items(header::describe_module(module, ctx, open), head_state(state), state.sidebar);
  header::HeadResponse r = header::show(spec, ui);
  apply_head_edits(state, module, r);
  return r;
}

DemoCard demo_card(kit::Ui& ui, DemoState& state, ModuleId module, float width, bool open, bool advanced) {
  DemoCard out;
  const float pad = theme::metric(&Metrics::card_pad);
  kit::frame(ui, gallery_frame(), [&](kit::Ui& card) {
    const kit::Rect top = card.available_rect();
    kit::Ui head = card.child({top.min, {top.min.x + width, top.max.y}}, kit::Layout::top_down());
    head.set_item_spacing({0.0f, 0.0f});
    const header::HeadResponse r = demo_title_bar(head, state, module, open);
    out.header = r.row.rect;
    // Drawing in `head` doesn't move the card's cursor; without this the body would be laid over
    // the title bar.
    card.take(r.row.rect);
    // Leaves only the lambda. A closed card ends here, with `header` set and `menu_anchor` at its
    // default.
    if (!open) return;
    const kit::Rect avail = card.available_rect();
    kit::Ui body = card.child({{avail.min.x + pad, avail.min.y}, {avail.min.x + width - pad, avail.max.y}},
                              kit::Layout::top_down());
    body.set_item_spacing({0.0f, 0.0f});
    controls::KitArea area(body);
    // Controls already shown in the title bar are passed as hidden, so that the body doesn't draw
    // them twice.
    controls::Ctl ctl = controls::Ctl::draw(
        area, {.sidebar = &state.sidebar, .hidden = r.shown_ids, .advanced_shown = advanced});
    modules::ModuleContext ctx = state.context();
    modules::module_body(module, ctx, ctl);
    out.menu_anchor = ctl.menu_anchor;
    if (body.min_rect().min.x <= body.min_rect().max.x) card.take(body.min_rect());
    card.add_space(pad);
  });
  return out;
}

void module_gallery(kit::Ui& ui, DemoState& state, ModuleId module, float width) {
  struct Card {
    bool open;
    bool advanced;
  };
  // Open, open with the advanced controls, and closed.
  constexpr std::array<Card, 3> cards{{{true, false}, {true, true}, {false, false}}};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i > 0) ui.add_space(kit::round_to_32nd(theme::metric(&Metrics::group_gap)));
    demo_card(ui, state, module, width, cards[i].open, cards[i].advanced);
  }
}

void header_gallery(kit::Ui& ui, DemoState& state) {
  constexpr std::array<ModuleId, 4> shown{ModuleId::film_density, ModuleId::grain, ModuleId::enlarger,
                                          ModuleId::scanner};
  const float width = theme::metric(&Metrics::card_width);
  kit::frame(ui, gallery_frame(), [&](kit::Ui& card) {
    const kit::Rect top = card.available_rect();
    kit::Ui column = card.child({top.min, {top.min.x + width, top.max.y}}, kit::Layout::top_down());
    column.set_item_spacing({0.0f, 0.0f});
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (i > 0) hairline_rule(column);
      const auto open = state.sidebar.open.find(shown[i]);
      // A module without an entry counts as open.
      demo_title_bar(column, state, shown[i], open == state.sidebar.open.end() || open->second);
    }
    card.take(column.min_rect());
  });
}

void hairline_rule(kit::Ui& ui) {
  // One device pixel: at 2 pixels per point the rule is 0.5 points high.
  const kit::Rect r = ui.allocate_space({ui.available_size().x, 1.0f / ui.ctx().pixels_per_point()});
  // Premultiplied colours: black at alpha 8 of 255, or white at 6, whose channels therefore equal
  // its alpha.
  ui.painter().rect_filled(r, {}, widgets::by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8),
                                                      kit::Color32::from_rgba_premultiplied(6, 6, 6, 6)));
}

}  // namespace talvane::sidebar::demo
