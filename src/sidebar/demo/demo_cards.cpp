/*
 * Draws sample cards of sliders and value chips, and a gallery of one module's cards, over values
 * the caller owns. Constant tables describe the sample rows, and running indices pair them with
 * the caller's arrays, so table order decides which value a row shows. The slider and chip cards
 * nest a frame, a child of fixed width and then the rows; the gallery builds its own frame and
 * pads its body by hand. No layout is kept between calls.
 */
#include "sidebar/demo/demo_cards.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "sidebar/controls/draw/kit_area.hpp"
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
  // `card_width` includes the padding on both sides: a width of 300 with a padding of 10 leaves
  // 280 for the rows. A negative result becomes a zero-wide child below.
  const float width = theme::metric(&Metrics::card_width) - 2.0f * theme::metric(&Metrics::card_pad);
  const kit::Rect avail = ui.available_rect();
  kit::Ui inner = ui.child({avail.min, {avail.min.x + std::max(width, 0.0f), avail.max.y}}, kit::Layout::top_down());
  body(inner);
  // Hands the rows' extent to the parent. An inverted rect, with min.x beyond max.x, holds no
  // extent and is skipped.
  if (inner.min_rect().min.x <= inner.min_rect().max.x) ui.take(inner.min_rect());
}

// One slider row as constant data. The table fills these fields by position, so moving a field
// here means reordering each row there.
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
  // A row with this set shows `halation_on` as its switch and flips it.
  bool riding_switch;
};

constexpr track::TrackGround kNeutral{};

// The three cards' rows, in order; the values are the demo's, index by index.
const std::array<std::vector<SampleSlider>, 3>& sample_cards() {
  using track::RampKind;
  using track::TrackKind;
  // Built once, on the first call. Counted through, the rows take value indices 0 to 2, 3 to 6 and
  // 7 to 9, so an inserted row shifts the values of those after it, and the caller's array needs
  // ten entries.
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
// An empty slot uses up no value: DIR and Gamma read chips 0 and 1, Exposure 2, Blk 3 and Wht 4.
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
  // Rows sit `pad` inside the edge, so adding `pad` to their radius keeps the two corners
  // concentric: 6 and 10 give 16.
  style.radius = kit::CornerRadius::from_points(theme::metric(&Metrics::row_r) + pad);
  // `std::clamp` would let a NaN through, because comparisons with NaN are false, so that case is
  // turned into 0 first.
  style.inner_margin = std::isnan(pad) ? 0.0f : std::clamp(pad, -128.0f, 127.0f);
  return kit::frame(ui, style, body);
}

void stacked(kit::Ui& ui, const std::function<void(kit::Ui&)>& body) {
  // The gap goes into the parent before the scope opens, so it is there even when `body` draws
  // nothing.
  ui.add_space(row_gap());
  ui.scope(body);
}

void value_chip_card(kit::Ui& ui, std::array<float, kSampleChips>& chips) {
  card_frame(ui, [&](kit::Ui& card) {
    narrowed(card, [&](kit::Ui& area) {
      std::size_t next = 0;
      for (std::size_t r = 0; r < kChipRows.size(); ++r) {
        if (r > 0) area.add_space(row_gap());
        // Reserves the full row once; the chips are then placed inside it by hand from `x`.
        const kit::Rect row = area.allocate_space({area.available_size().x, theme::metric(&Metrics::pin_height)});
        float x = row.min.x;
        for (const auto& chip : kChipRows[r]) {
          if (!chip) continue;
          float& value = chips[next++];
          const widgets::value::ValueFormat format{"", chip->decimals};
          // Measured with the current value, so a change of value can move the chip to the right.
          // With x at 0, a width of 50 and a padding of 10, the next chip starts at 60.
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
  // Declared outside the card loop and captured by reference, so the count runs on from card to
  // card. This relies on each card's body running exactly once, before `card_frame` returns.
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
          // `s` was built from the old state, so the flip reaches the switch when the slider is
          // next built.
          if (slider::show(s, area).switch_toggled) halation_on = !halation_on;
        }
      });
    });
  }
}

void module_gallery(kit::Ui& ui, DemoState& state, ModuleId module, float width) {
  const float pad = theme::metric(&Metrics::card_pad);
  kit::FrameStyle frame;
  frame.fill = widgets::gray_by_palette(0xff, 0x17);
  frame.radius = kit::CornerRadius::from_points(theme::metric(&Metrics::row_r) + pad);
  struct Card {
    bool open;
    bool advanced;
  };
  constexpr std::array<Card, 3> cards{{{true, false}, {true, true}, {false, false}}};
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (i > 0) ui.add_space(kit::round_to_32nd(theme::metric(&Metrics::group_gap)));
    kit::frame(ui, frame, [&](kit::Ui& card) {
      // Where the title bar goes: the card is the gallery's width.
      const kit::Rect top = card.available_rect();
      // This zero-height strip claims the full width before the early return, so the closed card
      // is as wide as the open ones.
      card.take({top.min, {top.min.x + width, top.min.y}});
      if (!cards[i].open) return;
      const kit::Rect avail = card.available_rect();
      // With a width of 300 and a padding of 10, the body spans 10 to 290 from the card's left
      // edge.
      kit::Ui body = card.child({{avail.min.x + pad, avail.min.y}, {avail.min.x + width - pad, avail.max.y}},
                                kit::Layout::top_down());
      body.set_item_spacing({0.0f, 0.0f});
      controls::KitArea area(body);
      controls::Ctl ctl = controls::Ctl::draw(area, {.sidebar = &state.sidebar, .advanced_shown = cards[i].advanced});
      modules::ModuleContext ctx = state.context();
      modules::module_body(module, ctx, ctl);
      if (body.min_rect().min.x <= body.min_rect().max.x) card.take(body.min_rect());
      card.add_space(pad);
    });
  }
}

void hairline_rule(kit::Ui& ui) {
  // One pixel expressed in points: at 2 pixels per point the height is 0.5.
  const kit::Rect r = ui.allocate_space({ui.available_size().x, 1.0f / ui.ctx().pixels_per_point()});
  // The colours are premultiplied, so white at alpha 6 is written as 6, 6, 6 and not as 255.
  ui.painter().rect_filled(r, {}, widgets::by_palette(kit::Color32::from_rgba_premultiplied(0, 0, 0, 8),
                                                      kit::Color32::from_rgba_premultiplied(6, 6, 6, 6)));
}

}  // namespace talvane::sidebar::demo
