#pragma once
// The building blocks of the widget demo's scenes: the card frame that holds a column of
// sample rows, the wrapper that stacks cards under a gap, the value-chip card and the
// three slider cards over the demo's sample values, and the hairline rule the module
// list draws between cards.
#include <array>
#include <functional>

#include "sidebar/demo/demo_state.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::demo {

namespace kit = ui::kit;

// A card: corners row_r + card_pad, #ffffff / #171717, card_pad inside on every side.
kit::Rect card_frame(kit::Ui& ui, const std::function<void(kit::Ui&)>& body);
// A gap of row_gap (on the 1/32-point grid), then `body` in a child scope.
void stacked(kit::Ui& ui, const std::function<void(kit::Ui&)>& body);

// Three rows of pinned value chips over `chips` (DIR, Gamma; Exposure; Blk, Wht).
void value_chip_card(kit::Ui& ui, std::array<float, kSampleChips>& chips);
// The three cards of sample sliders in their track kinds, `group_gap` apart, over
// `values`; the third slider's riding switch is `halation_on`.
void slider_cards(kit::Ui& ui, std::array<float, kSampleSliders>& values, bool& halation_on);

// The module scene's gallery, `width` wide: three frames group_gap apart, each a card of
// the module over the demo's settings: open, open with its Advanced rows, and closed.
// Each card is the module's body drawn by a Draw pass; the title bar above it is left
// to the module header.
void module_gallery(kit::Ui& ui, DemoState& state, ModuleId module, float width);

// One device pixel tall across the available width: black at alpha 8 in the light
// palette, white at alpha 6 in the dark one.
void hairline_rule(kit::Ui& ui);

}  // namespace talvane::sidebar::demo
