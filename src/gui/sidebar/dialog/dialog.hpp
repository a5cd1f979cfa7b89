#pragma once
// The application's own modal card: a title, a wrapped paragraph and a list of facts in a
// part that scrolls, and a row of buttons at the bottom right, one of them primary and
// optionally showing a job's progress. `card` measures it and centres it in a screen
// rectangle; `show` paints and runs it in a floating area in front of the panels. The
// owner draws it in every frame it keeps it open and learns which button was clicked.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/text/text_layout.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::dialog {

namespace kit = ui::kit;

struct DialogFact {
  std::string_view label;
  std::string value;
};
struct DialogButton {
  std::string_view label;
  bool primary = false;
};

struct DialogSpec {
  std::optional<float> progress;  // shown on the primary button while present
  std::string_view title;         // also the card's identity
  std::string body;
  std::vector<DialogFact> facts;
  std::vector<DialogButton> buttons;  // left to right
};

struct DialogLayout {
  kit::Rect card;
  float head = 0.0f;       // above the scrolling part
  float scroll_h = 0.0f;   // what the scrolling part may take
  float content_h = 0.0f;  // the paragraph and the facts in full
  float button_h = 0.0f;
  float foot = 0.0f;       // under the buttons
  float wrap = 0.0f;       // the paragraph's wrap width
  text::GalleyRef body;
};

// 2 dialog_row_pad_y + 1.2 note: one fact row (36.4 at design values).
float row_h();
// dialog_radius - dialog_button_h / 2: how far the buttons stand in from the card's
// edge, so their round ends are concentric with its corner (12).
float button_inset();
// 1.2 dialog_title (18).
float title_h();

// The card's measures, centred in `screen`: it grows with its content up to the screen
// less dialog_pad above and below, but never below one fact row and its fixed parts; it
// is dialog_width wide or the screen less 2 dialog_pad, the paragraph wrapped at
// dialog_width - 2 dialog_pad either way.
DialogLayout layout(kit::Context& ctx, kit::Rect screen, const DialogSpec& spec);

// Paints and runs the card of `lay` in its own floating area, painting within `screen`;
// the index of the button clicked this frame.
std::optional<std::size_t> show(kit::Context& ctx, kit::Rect screen, const DialogSpec& spec, const DialogLayout& lay);

// `layout`, then `show`.
std::optional<std::size_t> card(kit::Context& ctx, kit::Rect screen, const DialogSpec& spec);

// The buttons' rectangles, laid out from the last one right to left.
std::vector<kit::Rect> button_rects(kit::Context& ctx, const DialogSpec& spec, kit::Rect card);

}  // namespace talvane::sidebar::dialog
