#include "ui/kit/focus.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace talvane::ui::kit {

namespace {

constexpr float kFocusRingGap = 2.0f;  // points between a widget's edge and its focus ring

struct FocusState {
  std::optional<Id> focus;
  int frame = -1;               // the toolkit's frame count when `drawn` was begun
  std::vector<Id> drawn;        // the focusable widgets of that frame, as drawn
  std::vector<Id> leading;      // those of them drawn under a `LeadingFocus`
  std::vector<Id> drawn_before;  // of the frame before it, its leading widgets first
  int lead_depth = 0;             // `LeadingFocus` scopes open
  bool moved = false;             // the keyboard moved the focus in this frame
  bool held_at_start = false;     // a widget had the focus as this frame began
  std::optional<Rect> rect;       // the focused widget's, as drawn in this frame
  std::optional<Rect> arrival;    // the same, in the frame the focus moved to it, until taken
};

// The state, rolled over to this frame: the walk of this frame's Tab over what the last
// frame drew, and the focus dropped where it should be.
FocusState& state(Context& ctx) {
  FocusState& s = ctx.memory().get_temp_mut_or(Id::from("kit-keyboard-focus"), FocusState{});
  const int frame = ImGui::GetFrameCount();
  if (s.frame == frame) return s;
  // No focusable widget was drawn in the frame just before: nothing to walk.
  s.drawn_before.clear();
  if (s.frame == frame - 1) {
    s.drawn_before = std::move(s.leading);
    s.drawn_before.insert(s.drawn_before.end(), s.drawn.begin(), s.drawn.end());
  }
  s.drawn.clear();
  s.leading.clear();
  s.frame = frame;
  s.moved = false;
  s.rect.reset();
  s.arrival.reset();
  const auto& order = s.drawn_before;
  if (s.focus && std::find(order.begin(), order.end(), *s.focus) == order.end()) s.focus.reset();
  s.held_at_start = s.focus.has_value();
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
  s.moved = true;
  return s;
}

}  // namespace

FocusResponse interact_focusable(Ui& ui, Rect rect, Id id, std::optional<CornerRadius> radius, Sense sense) {
  FocusResponse out{ui.interact(rect, id, sense)};
  if (!ui.is_enabled()) return out;
  FocusState& s = state(ui.ctx());
  (s.lead_depth > 0 ? s.leading : s.drawn).push_back(id);
  out.has_focus = s.focus == id;
  if (out.has_focus) {
    s.rect = rect;
    if (s.moved) s.arrival = rect;
  }
  if (out.has_focus && rect.is_positive() && ui.opacity() > 0.0f) {
    const CornerRadius corners =
        radius.value_or(CornerRadius::from_points(std::min(rect.width(), rect.height()) / 2.0f));
    // Clear of the widget's own edge, so the ring shows on a widget of any colour.
    const auto grown = [](std::uint8_t r) {
      return static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(r) + kFocusRingGap));
    };
    const CornerRadius ring_corners{grown(corners.nw), grown(corners.ne), grown(corners.sw), grown(corners.se)};
    // At full strength, also on a widget of a faded section.
    Painter painter = ui.painter();
    painter.multiply_opacity(1.0f / painter.opacity());
    ui.ctx().paint_at_end([painter, ring = rect.expand(kFocusRingGap), ring_corners,
                           stroke = ui.ctx().style().visuals.focus_ring] {
      painter.rect_stroke(ring, ring_corners, stroke, StrokeKind::Outside);
    });
  }
  if (out.has_focus && !ui.ctx().wants_keyboard_input() &&
      (ui.ctx().key_pressed(Key::Space) || ui.ctx().key_pressed(Key::Enter)))
    out.response.clicked = true;
  return out;
}

LeadingFocus::LeadingFocus(Context& ctx) : ctx_(&ctx) { ++state(ctx).lead_depth; }

LeadingFocus::~LeadingFocus() { --state(*ctx_).lead_depth; }

std::optional<Id> focused(Context& ctx) { return state(ctx).focus; }

bool keyboard_taken(Context& ctx) {
  const FocusState& s = state(ctx);
  return ctx.wants_keyboard_input() || s.held_at_start || s.focus.has_value();
}

std::optional<Rect> focused_rect(Context& ctx) { return state(ctx).rect; }

std::optional<Rect> focus_arrival(Context& ctx) { return state(ctx).arrival; }

void clear_focus_arrival(Context& ctx) { state(ctx).arrival.reset(); }

}  // namespace talvane::ui::kit
