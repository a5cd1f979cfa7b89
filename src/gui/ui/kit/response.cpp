/*
 * Turns one frame of the pointer into one widget's response, around a capture that the widgets
 * share and that lasts from press to release. The end of a press is noticed only in a call for the
 * widget that holds it, so that widget has to be sensed again before another can take the pointer
 * here.
 */
#include "ui/kit/response.hpp"

namespace talvane::ui::kit {

Response sense_pointer(Id id, Rect rect, Sense sense, bool hovered, const PointerFrame& in,
                       std::optional<Capture>& capture, const InteractionRules& rules) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.sense = sense;
  r.hovered = hovered && (!capture || capture->id == id);

  // A new capture carries on into the code below, so a press and release within one frame can
  // still make a click.
  if (!capture && r.hovered && sense.interactive() && in.pos) {
    for (std::size_t b = 0; b < kWidgetButtons; ++b) {
      if (!in.buttons[b].pressed) continue;
      capture = Capture{id, static_cast<PointerButton>(b), *in.pos, in.time, false, in.buttons[b].double_pressed};
      r.pressed = b == 0;
      break;
    }
  }
  if (!capture || capture->id != id) return r;

  Capture& c = *capture;
  const ButtonFrame& button = in.button(c.button);
  r.is_pointer_button_down_on = true;
  r.press_origin = c.origin;
  r.interact_pointer_pos = in.pos;
  const float travelled = in.pos ? (*in.pos - c.origin).length() : 0.0f;
  const double held = in.time - c.start_time;

  if (button.down && !button.released) {
    // Only going past a limit starts the drag: by default 6 points of travel are still a click,
    // 6.5 are not.
    if (sense.drag && !c.dragging && (travelled > rules.max_click_distance || held > rules.max_click_duration)) {
      c.dragging = true;
      r.drag_started = true;
      r.dragged = true;
      // The travel that was still a click candidate belongs to the drag: it counts from the press.
      r.drag_delta = in.pos ? *in.pos - c.origin : in.delta;
    } else if (c.dragging) {
      r.dragged = true;
      r.drag_delta = in.delta;
    }
    return r;
  }

  // The button came up (or is no longer down): the press ends here.
  if (c.dragging) {
    r.drag_stopped = true;
  } else if (sense.click && r.hovered && rect.contains(in.pos.value_or(c.origin)) &&
             travelled <= rules.max_click_distance && held <= rules.max_click_duration) {
    switch (c.button) {
      case PointerButton::Primary:
        r.clicked = true;
        r.double_clicked = c.double_press;
        break;
      case PointerButton::Secondary: r.secondary_clicked = true; break;
      case PointerButton::Middle: r.middle_clicked = true; break;
      case PointerButton::Back:
      case PointerButton::Forward: break;
    }
  }
  // `c` refers into `capture`, so the reset has to follow its last use.
  capture.reset();
  return r;
}

}  // namespace talvane::ui::kit
