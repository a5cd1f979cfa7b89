#pragma once
// What a widget learns from the pointer in one frame, and the plain logic that turns the
// pointer's frame into it. At most one widget holds the pointer at a time: the one a
// button went down on, until that button comes up.
//
// Per frame, for a widget sensing clicks and drags:
//   press on it          pressed, is_pointer_button_down_on
//   move past 6 points   drag_started (once), dragged with drag_delta while held; the
//                        first delta is the travel since the press, so the deltas of a
//                        drag add up to the pointer's whole travel
//   or hold past 0.8 s   (drags only; a click-only widget stays a click candidate)
//   release              clicked (not dragged, still over it), or drag_stopped
//   second quick press   its release reports clicked and double_clicked
#include <array>
#include <cstdint>
#include <optional>

#include "ui/kit/geometry.hpp"
#include "ui/kit/id.hpp"

namespace talvane::ui::kit {

// Back and forward are the side buttons of many mice: they count as held, but no widget
// takes them.
enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Back, Forward };
inline constexpr std::size_t kPointerButtons = 5;
inline constexpr std::size_t kWidgetButtons = 3;

struct Sense {
  bool click = false;
  bool drag = false;
  static constexpr Sense hover() { return {}; }
  static constexpr Sense clicks() { return {true, false}; }
  static constexpr Sense drags() { return {false, true}; }
  static constexpr Sense click_and_drag() { return {true, true}; }
  constexpr bool interactive() const { return click || drag; }
};

struct ButtonFrame {
  bool down = false;
  bool pressed = false;         // went down this frame
  bool released = false;       // came up this frame
  bool double_pressed = false;  // went down this frame, soon and near after the last press
};

// The pointer as one frame sees it.
struct PointerFrame {
  std::optional<Vec2> pos;  // none while the pointer is outside the window
  Vec2 delta;               // movement since the last frame
  std::array<ButtonFrame, kPointerButtons> buttons;
  Vec2 scroll;  // points the wheel moved this frame; positive y scrolls up
  double time = 0.0;  // seconds

  const ButtonFrame& button(PointerButton b) const { return buttons[static_cast<std::size_t>(b)]; }
  bool any_down() const {
    for (const ButtonFrame& b : buttons)
      if (b.down) return true;
    return false;
  }
};

struct InteractionRules {
  float max_click_distance = 6.0f;   // points the pointer may travel and still click
  double max_click_duration = 0.8;   // seconds a press may last and still click
  float resize_grab_radius_side = 5.0f;  // points along a side panel's edge that resize it
};

// The widget that holds the pointer.
struct Capture {
  Id id;
  PointerButton button = PointerButton::Primary;
  Vec2 origin;
  double start_time = 0.0;
  bool dragging = false;
  bool double_press = false;
};

struct Response {
  Id id;
  Rect rect;
  Sense sense;
  bool enabled = true;
  bool hovered = false;
  bool pressed = false;  // the primary button went down on it this frame
  bool is_pointer_button_down_on = false;
  bool clicked = false;  // primary; on release
  bool secondary_clicked = false;
  bool middle_clicked = false;
  bool double_clicked = false;
  bool drag_started = false;
  bool dragged = false;
  bool drag_stopped = false;
  Vec2 drag_delta;
  std::optional<Vec2> press_origin;
  std::optional<Vec2> interact_pointer_pos;
  bool changed = false;  // set by the widget when it changed its value

  void mark_changed() { changed = true; }
};

// One widget's response. `hovered`: the pointer is over `rect` and nothing lies above
// it. `capture` is the context's: taken here on a press over the widget, released here
// when its button comes up.
Response sense_pointer(Id id, Rect rect, Sense sense, bool hovered, const PointerFrame& in,
                       std::optional<Capture>& capture, const InteractionRules& rules = {});

}  // namespace talvane::ui::kit
