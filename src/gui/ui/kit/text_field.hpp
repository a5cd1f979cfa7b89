#pragma once
// A single-line text field without a frame: the toolkit's own input line over a rectangle,
// in a given face and colour, holding the keyboard while it is edited.
#include <string>

#include "ui/kit/ui.hpp"

namespace talvane::ui::kit {

// What Escape does to the text: Cancels leaves it as it was before the key (the caller
// drops the edit), Reverts takes the field's reverted text like any other edit.
enum class EscapeEdit { Cancels, Reverts };

struct TextFieldOutcome {
  bool lost_focus = false;
  bool escape = false;  // Escape pressed while it had the keyboard
};

// `text` takes what is typed (up to 255 bytes); `focus`, when set, gives the field the
// keyboard this frame and is cleared.
TextFieldOutcome text_field(Ui& ui, Rect rect, Id id, std::string& text, const FontId& font, Color32 colour,
                            bool& focus, EscapeEdit escape = EscapeEdit::Cancels);

}  // namespace talvane::ui::kit
