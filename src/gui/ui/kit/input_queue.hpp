#pragma once
// The window's input events in the order they arrived, handed to the frames so that no
// change is lost: a frame takes events until one would undo or blur what it already
// took (a key or button changing a second time, a modifier after a key went down, a move
// after a press, a release after a move), and leaves the rest for the next frame. A quick chord whose keys all go down and
// up between two frames thus acts once, in the frame that sees its keys held together.
#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "ui/kit/geometry.hpp"

namespace talvane::ui::kit {

// Key numbers of the modifiers, the windowing layer's own.
inline constexpr int kKeyLeftShift = 340;
inline constexpr int kKeyLeftControl = 341;
inline constexpr int kKeyLeftAlt = 342;
inline constexpr int kKeyLeftSuper = 343;
inline constexpr int kKeyRightShift = 344;
inline constexpr int kKeyRightControl = 345;
inline constexpr int kKeyRightAlt = 346;
inline constexpr int kKeyRightSuper = 347;
inline constexpr std::size_t kKeySlots = 512;
inline constexpr std::size_t kQueuedButtons = 5;

struct InputEvent {
  enum class Kind : std::uint8_t { Key, Button, Move, Leave, Scroll, Text, ReleaseAll };
  Kind kind = Kind::Move;
  int code = 0;  // key number, button number, or character
  bool down = false;
  Vec2 vec;  // position, or wheel lines
};

// The input state a frame sees once it has taken its events.
struct QueuedInputState {
  std::bitset<kKeySlots> keys;
  std::array<bool, kQueuedButtons> buttons{};
  std::optional<Vec2> pos;
  bool shift = false, ctrl = false, alt = false, super = false;
};

// The wheel lines and characters a frame took.
struct FrameEvents {
  Vec2 scroll;
  std::vector<unsigned int> text;
};

class InputQueue {
 public:
  void key(int code, bool down);
  void button(int index, bool down);
  void move(Vec2 pos);
  void leave();
  void scroll(Vec2 lines);
  void text(unsigned int character);
  // Every key and button up, as when the window loses the keyboard.
  void release_all();

  // Takes this frame's events into the state; the wheel turns and characters among them
  // go to `taken`.
  const QueuedInputState& take_frame(FrameEvents& taken);

  bool pending() const { return !events_.empty(); }
  const QueuedInputState& state() const { return state_; }

 private:
  // Whether `e` belongs to a later frame, given what this frame took already.
  bool waits(const InputEvent& e) const;
  // Applies `e`; false when it changed nothing.
  bool apply(const InputEvent& e);
  void begin_frame();

  std::deque<InputEvent> events_;
  QueuedInputState state_;
  // What the frame being filled took.
  std::bitset<kKeySlots> keys_changed_;
  unsigned buttons_changed_ = 0;
  bool moved_ = false, wheeled_ = false, typed_ = false;
  bool plain_key_pressed_ = false;  // a key other than a modifier went down
};

}  // namespace talvane::ui::kit
