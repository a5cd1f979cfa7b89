#pragma once
// Keyboard focus over the kit's widgets. A focusable widget registers itself every frame
// it is drawn; Tab moves the focus to the next one the last frame drew (Shift+Tab to the
// previous one, both wrapping), Space or Enter on the focused widget clicks it, and a
// pointer press, Escape or a frame that does not draw the focused widget drops it.
#include <optional>

#include "ui/kit/ui.hpp"

namespace talvane::ui::kit {

struct FocusResponse {
  Response response;  // `clicked` also on the keyboard's activation of the focus
  bool has_focus = false;
};

// Senses `rect` under `id` for clicks, and takes the keyboard focus.
FocusResponse interact_focusable(Ui& ui, Rect rect, Id id);

// The focused widget, if any.
std::optional<Id> focused(Context& ctx);

}  // namespace talvane::ui::kit
