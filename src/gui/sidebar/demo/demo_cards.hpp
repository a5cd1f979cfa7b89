#pragma once
// The building blocks of the widget demo's scenes: the card frame that holds a column of
// sample rows, the wrapper that stacks cards under a gap, the value-chip card and the
// three slider cards over the demo's sample values, and the hairline rule the module
// list draws between cards.
#include <array>
#include <functional>
#include <optional>

#include "sidebar/demo/demo_state.hpp"
#include "sidebar/widgets/module_header.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::demo {

namespace kit = ui::kit;
namespace header = widgets::module_header;

// A card: corners row_r + card_pad, #ffffff / #171717, card_pad inside on every side.
kit::Rect card_frame(kit::Ui& ui, const std::function<void(kit::Ui&)>& body);
// A gap of row_gap (on the 1/32-point grid), then `body` in a child scope.
void stacked(kit::Ui& ui, const std::function<void(kit::Ui&)>& body);

// Three rows of pinned value chips over `chips` (DIR, Gamma; Exposure; Blk, Wht).
void value_chip_card(kit::Ui& ui, std::array<float, kSampleChips>& chips);
// The three cards of sample sliders in their track kinds, `group_gap` apart, over
// `values`; the third slider's riding switch is `halation_on`.
void slider_cards(kit::Ui& ui, std::array<float, kSampleSliders>& values, bool& halation_on);

// The title bars' application state in the demo: its module and pill progress.
header::HeadState head_state(const DemoState& state);
// The module's title bar over the demo's settings and sidebar state; its switches,
// choices and pin edits are written to the settings.
header::HeadResponse demo_title_bar(kit::Ui& ui, DemoState& state, ModuleId module, bool open);

// A demo card of the module, `width` wide, in the gallery's frame (#ffffff / #171717,
// corners row_r + card_pad, no margin): its title bar and, when open, its body drawn by
// a Draw pass (Advanced rows by `advanced`) without the controls the bar shows. Where its
// title bar lies, and the row of the sidebar state's control menu target.
struct DemoCard {
  kit::Rect header;
  std::optional<controls::RowRect> menu_anchor;
};
DemoCard demo_card(kit::Ui& ui, DemoState& state, ModuleId module, float width, bool open, bool advanced);

// The module scene's gallery, `width` wide: three demo cards group_gap apart: open, open
// with its Advanced rows, and closed.
void module_gallery(kit::Ui& ui, DemoState& state, ModuleId module, float width);
// The title bars of Film Density, Grain, Enlarger and Scanner at card_width, hairlines
// between them, in one frame.
void header_gallery(kit::Ui& ui, DemoState& state);

// One device pixel tall across the available width: black at alpha 8 in the light
// palette, white at alpha 6 in the dark one.
void hairline_rule(kit::Ui& ui);

}  // namespace talvane::sidebar::demo
