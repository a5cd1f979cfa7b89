/*
 * Queues raw input events and deals them out to frames. `take_frame` looks at the oldest event,
 * asks `waits` whether it would clash with what the frame took already, and either stops there or
 * removes it and applies it. The persistent `state_` holds what is down now, while the per-frame
 * flags record what changed and are cleared at the start of each take. Order is never altered: one
 * waiting event holds back all those behind it.
 */
#include "ui/kit/input_queue.hpp"

namespace talvane::ui::kit {

namespace {

// Relies on the eight modifier numbers, 340 to 347, being consecutive.
bool is_modifier(int code) { return code >= kKeyLeftShift && code <= kKeyRightSuper; }

}  // namespace

void InputQueue::key(int code, bool down) {
  // Codes outside 0 to 511 are dropped here because `waits` and `apply` index the key bits without
  // a check.
  if (code >= 0 && static_cast<std::size_t>(code) < kKeySlots) events_.push_back({InputEvent::Kind::Key, code, down, {}});
}
void InputQueue::button(int index, bool down) {
  if (index >= 0 && static_cast<std::size_t>(index) < kQueuedButtons)
    events_.push_back({InputEvent::Kind::Button, index, down, {}});
}
void InputQueue::move(Vec2 pos) { events_.push_back({InputEvent::Kind::Move, 0, false, pos}); }
void InputQueue::leave() { events_.push_back({InputEvent::Kind::Leave, 0, false, {}}); }
void InputQueue::scroll(Vec2 lines) { events_.push_back({InputEvent::Kind::Scroll, 0, false, lines}); }
void InputQueue::text(unsigned int character) {
  events_.push_back({InputEvent::Kind::Text, static_cast<int>(character), false, {}});
}
void InputQueue::release_all() { events_.push_back({InputEvent::Kind::ReleaseAll, 0, false, {}}); }

void InputQueue::begin_frame() {
  keys_changed_.reset();
  buttons_changed_ = 0;
  moved_ = wheeled_ = typed_ = plain_key_pressed_ = false;
}

bool InputQueue::waits(const InputEvent& e) const {
  const bool pressed_or_released = buttons_changed_ != 0;
  switch (e.kind) {
    case InputEvent::Kind::Key:
      // An event that changes nothing has no reason to wait; it is taken and `apply` ignores it.
      // The same holds for the other kinds below.
      if (state_.keys[static_cast<std::size_t>(e.code)] == e.down) return false;
      // A modifier changed after a key went down waits, so the key is read under the
      // modifiers it went down with.
      return keys_changed_[static_cast<std::size_t>(e.code)] || pressed_or_released || typed_ ||
             (is_modifier(e.code) && plain_key_pressed_);
    case InputEvent::Kind::Button:
      if (state_.buttons[static_cast<std::size_t>(e.code)] == e.down) return false;
      // A release after a move comes a frame later, so the frame with the move sees
      // the button still held (a drag step rather than a jump to the release).
      return (buttons_changed_ >> e.code & 1u) || wheeled_ || (moved_ && !e.down);
    case InputEvent::Kind::Move:
      // Moves do not wait for each other: several in a row fall into one frame and the last
      // position wins.
      if (state_.pos == e.vec) return false;
      return pressed_or_released || wheeled_ || keys_changed_.any() || typed_;
    case InputEvent::Kind::Leave:
      if (!state_.pos) return false;
      return pressed_or_released || wheeled_ || keys_changed_.any() || typed_;
    case InputEvent::Kind::Scroll:
      return pressed_or_released;
    case InputEvent::Kind::Text:
      return moved_ || wheeled_ || pressed_or_released;
    case InputEvent::Kind::ReleaseAll:
      return keys_changed_.any() || pressed_or_released;
  }
  return false;
}

bool InputQueue::apply(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::Key: {
      const auto k = static_cast<std::size_t>(e.code);
      if (state_.keys[k] == e.down) return false;
      state_.keys[k] = e.down;
      keys_changed_.set(k);
      // Only a press sets this. For ctrl down, C down, C up, ctrl up, the first frame takes both
      // presses and stops at C up; the next takes both releases, since no plain key went down in
      // it.
      plain_key_pressed_ = plain_key_pressed_ || (e.down && !is_modifier(e.code));
      break;
    }
    case InputEvent::Kind::Button: {
      bool& down = state_.buttons[static_cast<std::size_t>(e.code)];
      if (down == e.down) return false;
      down = e.down;
      buttons_changed_ |= 1u << e.code;
      break;
    }
    case InputEvent::Kind::Move:
      if (state_.pos == e.vec) return false;
      state_.pos = e.vec;
      moved_ = true;
      return true;
    case InputEvent::Kind::Leave:
      if (!state_.pos) return false;
      state_.pos.reset();
      moved_ = true;
      return true;
    case InputEvent::Kind::ReleaseAll:
      for (std::size_t b = 0; b < kQueuedButtons; ++b)
        if (state_.buttons[b]) buttons_changed_ |= 1u << b;
      // Marked before the keys are cleared, so that a key pressed again right after waits a frame
      // and is seen up in between.
      keys_changed_ |= state_.keys;
      state_.keys.reset();
      state_.buttons.fill(false);
      break;
    case InputEvent::Kind::Scroll:
    case InputEvent::Kind::Text:
      return false;
  }
  // Reached only when keys or buttons changed. Each modifier is worked out afresh from both its
  // keys, so releasing one shift while the other is held keeps `shift` set.
  const auto& k = state_.keys;
  state_.shift = k[kKeyLeftShift] || k[kKeyRightShift];
  state_.ctrl = k[kKeyLeftControl] || k[kKeyRightControl];
  state_.alt = k[kKeyLeftAlt] || k[kKeyRightAlt];
  state_.super = k[kKeyLeftSuper] || k[kKeyRightSuper];
  return true;
}

const QueuedInputState& InputQueue::take_frame(FrameEvents& taken) {
  begin_frame();
  while (!events_.empty()) {
    // A copy, because `pop_front` destroys the queued event before it is used.
    const InputEvent e = events_.front();
    if (waits(e)) break;
    events_.pop_front();
    if (e.kind == InputEvent::Kind::Scroll) {
      if (e.vec.x == 0.0f && e.vec.y == 0.0f) continue;
      wheeled_ = true;
      // Wheel turns add up within a frame, on top of whatever the caller left in `taken`.
      taken.scroll += e.vec;
    } else if (e.kind == InputEvent::Kind::Text) {
      typed_ = true;
      taken.text.push_back(static_cast<unsigned int>(e.code));
    } else {
      apply(e);
    }
  }
  return state_;
}

}  // namespace talvane::ui::kit
