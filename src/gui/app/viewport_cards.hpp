#pragma once
// The texts and buttons of the two cards the viewport shows: a picture that did not open,
// and the question asked before a preset is overwritten from the current frame.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "presets/preset.hpp"
#include "sidebar/dialog/dialog.hpp"

namespace talvane::app {

struct ViewportCard {
  std::string title;
  std::string body;
  std::vector<sidebar::dialog::DialogButton> buttons;

  // Borrows the title: valid while the card lives.
  sidebar::dialog::DialogSpec spec() const;
};

// Its one button: "Open another".
ViewportCard open_error_card(std::string_view error);

// The buttons, in order: OVERWRITE, Save As..., Cancel. A stem no entry holds is named as
// it is, with no modules.
ViewportCard overwrite_card(std::span<const presets::PresetEntry> entries, std::string_view stem);

}  // namespace talvane::app
