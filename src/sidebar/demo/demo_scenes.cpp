/*
 * Lays out the scene chosen by `state.scene` in a column at the panel's left edge, as tall as the
 * panel. Each scene sets its item spacing first, then passes its part of the state to the card
 * functions. A scene value with no case draws nothing.
 */
#include "sidebar/demo/demo_scenes.hpp"

#include "sidebar/demo/demo_cards.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::demo {

namespace {

namespace kit = ui::kit;

float row_gap() { return kit::round_to_32nd(theme::metric(&theme::Metrics::row_gap)); }

void slider_scene(DemoState& state, kit::Ui& ui) {
  ui.set_item_spacing({0.0f, theme::metric(&theme::Metrics::row_gap)});
  ui.add_space(row_gap());
  stacked(ui, [&](kit::Ui& inner) { slider_cards(inner, state.sliders, state.halation_on); });
  // Adds no height but claims the full column width, even if the cards are narrower.
  ui.allocate_space({widgets::column_width().width, 0.0f});
}

void mini_scene(DemoState& state, kit::Ui& ui) {
  ui.set_item_spacing({0.0f, 0.0f});
  ui.add_space(row_gap());
  stacked(ui, [&](kit::Ui& inner) { value_chip_card(inner, state.chips); });
}

}  // namespace

void scenes(DemoState& state, kit::Ui& ui) {
  const kit::Rect panel = ui.max_rect();
  kit::Ui area =
      ui.child({panel.min, {panel.min.x + widgets::column_width().width, panel.max.y}}, kit::Layout::top_down());
  switch (state.scene) {
    case kSliderScene: slider_scene(state, area); break;
    case kMiniScene: mini_scene(state, area); break;
    default: break;
  }
}

}  // namespace talvane::sidebar::demo
