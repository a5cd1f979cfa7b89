#pragma once
// Keyboard focus over the kit's widgets. A focusable widget registers itself every frame
// it is drawn; Tab moves the focus to the next one the last frame drew (Shift+Tab to the
// previous one, both wrapping), Space or Enter on the focused widget clicks it, and a
// pointer press, Escape or a frame that does not draw the focused widget drops it. The
// focused widget wears a ring.
#include <optional>

#include "ui/kit/ui.hpp"

namespace talvane::ui::kit {

struct FocusResponse {
  Response response;  // `clicked` also on the keyboard's activation of the focus
  bool has_focus = false;
};

// Senses `rect` under `id` as `sense` says (clicks unless told otherwise), and takes the
// keyboard focus. While it has the focus, a ring (the style's `focus_ring`) is drawn
// just outside `rect`, over whatever the widget draws; `radius` is the widget's corners,
// none: a pill's (half the shorter side).
FocusResponse interact_focusable(Ui& ui, Rect rect, Id id, std::optional<CornerRadius> radius = std::nullopt,
                                 Sense sense = Sense::clicks());

// While one lives, the focusable widgets drawn lead the Tab walk: Tab reaches them
// before every widget drawn outside such a scope, wherever in the frame they were drawn
// (a card over the window).
class LeadingFocus {
 public:
  explicit LeadingFocus(Context& ctx);
  ~LeadingFocus();
  LeadingFocus(const LeadingFocus&) = delete;
  LeadingFocus& operator=(const LeadingFocus&) = delete;

 private:
  Context* ctx_;
};

// The focused widget, if any.
std::optional<Id> focused(Context& ctx);
// A widget wants this frame's keys: a text field has the keyboard, or a widget holds the
// keyboard focus or held it as the frame began (the Escape that dropped it was its own).
bool keyboard_taken(Context& ctx);
// The rectangle the focused widget was given in this frame, once it has been drawn.
std::optional<Rect> focused_rect(Context& ctx);
// The same, in the frame the keyboard moved the focus to it, until cleared: the scroll
// area the widget lies in brings it into view and clears it.
std::optional<Rect> focus_arrival(Context& ctx);
void clear_focus_arrival(Context& ctx);

}  // namespace talvane::ui::kit
