#include "ui/kit/focus.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace talvane::ui::kit {

namespace {

struct FocusState {
  std::optional<Id> focus;
  int frame = -1;               // the toolkit's frame count when `drawn` was begun
  std::vector<Id> drawn;        // the focusable widgets of that frame, as drawn
  std::vector<Id> drawn_before;  // of the frame before it
};

// The state, rolled over to this frame: the walk of this frame's Tab over what the last
// frame drew, and the focus dropped where it should be.
FocusState& state(Context& ctx) {
  FocusState& s = ctx.memory().get_temp_mut_or(Id::from("kit-keyboard-focus"), FocusState{});
  const int frame = ImGui::GetFrameCount();
  if (s.frame == frame) return s;
  // No focusable widget was drawn in the frame just before: nothing to walk.
  s.drawn_before = s.frame == frame - 1 ? std::move(s.drawn) : std::vector<Id>{};
  s.drawn.clear();
  s.frame = frame;
  const auto& order = s.drawn_before;
  if (s.focus && std::find(order.begin(), order.end(), *s.focus) == order.end()) s.focus.reset();
  const PointerFrame& pointer = ctx.pointer();
  const bool pressed = std::any_of(pointer.buttons.begin(), pointer.buttons.end(),
                                   [](const ButtonFrame& b) { return b.pressed; });
  if (pressed || ctx.key_pressed(Key::Escape)) s.focus.reset();
  const Modifiers m = ctx.modifiers();
  if (ctx.wants_keyboard_input() || m.ctrl || m.alt || order.empty() || !ctx.key_pressed(Key::Tab, true)) return s;
  const auto at = s.focus ? std::find(order.begin(), order.end(), *s.focus) : order.end();
  if (m.shift)
    s.focus = at == order.end() || at == order.begin() ? order.back() : *(at - 1);
  else
    s.focus = at == order.end() || at + 1 == order.end() ? order.front() : *(at + 1);
  return s;
}

}  // namespace

FocusResponse interact_focusable(Ui& ui, Rect rect, Id id) {
  FocusResponse out{ui.interact(rect, id, Sense::clicks())};
  if (!ui.is_enabled()) return out;
  FocusState& s = state(ui.ctx());
  s.drawn.push_back(id);
  out.has_focus = s.focus == id;
  if (out.has_focus && !ui.ctx().wants_keyboard_input() &&
      (ui.ctx().key_pressed(Key::Space) || ui.ctx().key_pressed(Key::Enter)))
    out.response.clicked = true;
  return out;
}

std::optional<Id> focused(Context& ctx) { return state(ctx).focus; }

}  // namespace talvane::ui::kit
