/*
 * Lays widgets out one after another along a moving cursor and senses the pointer over them. Items
 * advance the cursor and grow the used rectangle, which with_layout hands from a child region back
 * to its parent. Sensing ends in interact, which works on the pointer frame, claim and single
 * capture held by the shared Context, so sibling regions compete for one pointer.
 */
#include "ui/kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace talvane::ui::kit {

Ui::Ui(Context& ctx, Id id, Rect max_rect, Layout layout, Painter painter)
    : ctx_(&ctx), id_(id), max_rect_(max_rect), layout_(layout), painter_(std::move(painter)),
      spacing_(ctx.style().item_spacing) {
  switch (layout_.direction) {
    case Direction::TopDown: cursor_ = max_rect.min; break;
    case Direction::BottomUp: cursor_ = {max_rect.min.x, max_rect.max.y}; break;
    case Direction::LeftToRight: cursor_ = max_rect.min; break;
    case Direction::RightToLeft: cursor_ = {max_rect.max.x, max_rect.min.y}; break;
  }
}

// The id depends on how many automatic ids this region gave before, children included, so a widget
// keeps its id between frames only while the same calls precede it.
Id Ui::next_auto_id() { return id_.with("auto").with(auto_ids_++); }

Rect Ui::available_rect() const {
  Rect r = max_rect_;
  switch (layout_.direction) {
    case Direction::TopDown: r.min.y = cursor_.y; break;
    case Direction::BottomUp: r.max.y = cursor_.y; break;
    case Direction::LeftToRight: r.min.x = cursor_.x; break;
    case Direction::RightToLeft: r.max.x = cursor_.x; break;
  }
  // An overfull region gives zero size instead of a negative one: with the cursor at 108 in a
  // region ending at 100, both edges become 108.
  r.max.x = std::max(r.max.x, r.min.x);
  r.max.y = std::max(r.max.y, r.min.y);
  return r;
}

void Ui::disable(bool fade) {
  // Returning early keeps a second call from fading twice; at an opacity of 0.5 it would reach
  // 0.25.
  if (!enabled_) return;
  enabled_ = false;
  if (fade) painter_.multiply_opacity(style().disabled_opacity);
}

// Leaves used_ alone, so space added after the last item of a with_layout body is not passed on to
// the parent.
void Ui::add_space(float amount) {
  switch (layout_.direction) {
    case Direction::TopDown: cursor_.y += amount; break;
    case Direction::BottomUp: cursor_.y -= amount; break;
    case Direction::LeftToRight: cursor_.x += amount; break;
    case Direction::RightToLeft: cursor_.x -= amount; break;
  }
}

// Alignment uses the full width or height of max_rect_, and the size is not cut to fit. Centring
// 20 in 0..100 gives 50 - 10 = 40.
Rect Ui::allocate_space(Vec2 size) {
  auto across = [&](float lo, float hi, float extent) {
    switch (layout_.cross) {
      case Align::Min: return lo;
      case Align::Center: return (lo + hi) / 2.0f - extent / 2.0f;
      case Align::Max: return hi - extent;
    }
    return lo;
  };
  Rect r;
  switch (layout_.direction) {
    case Direction::TopDown:
      r = Rect::from_min_size({across(max_rect_.min.x, max_rect_.max.x, size.x), cursor_.y}, size);
      break;
    case Direction::BottomUp:
      r = Rect::from_min_size({across(max_rect_.min.x, max_rect_.max.x, size.x), cursor_.y - size.y}, size);
      break;
    case Direction::LeftToRight:
      r = Rect::from_min_size({cursor_.x, across(max_rect_.min.y, max_rect_.max.y, size.y)}, size);
      break;
    case Direction::RightToLeft:
      r = Rect::from_min_size({cursor_.x - size.x, across(max_rect_.min.y, max_rect_.max.y, size.y)}, size);
      break;
  }
  advance_past(r);
  return r;
}

// The cursor never moves back: a taken rectangle that ends behind it only grows used_, which
// leaves out the spacing.
void Ui::advance_past(Rect r) {
  used_ = used_.union_with(r);
  switch (layout_.direction) {
    case Direction::TopDown: cursor_.y = std::max(cursor_.y, r.max.y + spacing_.y); break;
    case Direction::BottomUp: cursor_.y = std::min(cursor_.y, r.min.y - spacing_.y); break;
    case Direction::LeftToRight: cursor_.x = std::max(cursor_.x, r.max.x + spacing_.x); break;
    case Direction::RightToLeft: cursor_.x = std::min(cursor_.x, r.min.x - spacing_.x); break;
  }
}

Response Ui::allocate_response(Vec2 size, Sense sense) {
  const Rect r = allocate_space(size);
  return interact(r, next_auto_id(), sense);
}

Response Ui::allocate_rect(Rect rect, Sense sense) {
  advance_past(rect);
  return interact(rect, next_auto_id(), sense);
}

Response Ui::interact(Rect rect, Id id, Sense sense) {
  const PointerFrame& in = ctx_->pointer();
  const Rect visible = rect.intersect(clip_rect());
  // Over the visible part of the rectangle, with no other window of the toolkit above it
  // and the pointer claimed by no other widget.
  const std::optional<Id> claim = ctx_->pointer_claim();
  // The flag is needed because the capture below makes an ImGui item active, which would otherwise
  // count as blocking the window.
  const bool hovered = in.pos && visible.is_positive() && visible.contains(*in.pos) && (!claim || *claim == id) &&
                       ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // A reference, since sense_pointer may take or release the capture; held_before therefore has to
  // be read before that call.
  std::optional<Capture>& capture = ctx_->capture();
  const bool held_before = capture && capture->id == id;
  Response r = sense_pointer(id, rect, enabled_ ? sense : Sense::hover(), hovered, in, capture,
                             style().interaction);
  r.enabled = enabled_;
  const bool held_now = capture && capture->id == id;
  // While a widget of ours holds the pointer the toolkit's own widgets and windows keep still.
  if (held_now && !held_before) ImGui::SetActiveID(id.folded(), ImGui::GetCurrentWindow());
  // ImGui drops an active id that is not kept alive during a frame.
  if (held_now) ImGui::KeepAliveID(id.folded());
  // Cleared only while still ours, so an id another widget has since made active survives.
  if (held_before && !held_now && ImGui::GetActiveID() == id.folded()) ImGui::ClearActiveID();
  return r;
}

// The painter is copied with its fade already applied, so enabled_ is copied directly; calling
// disable() would fade the child again.
Ui Ui::child(Rect rect, Layout layout) {
  Ui child(*ctx_, next_auto_id(), rect, layout, painter_);
  child.spacing_ = spacing_;
  child.enabled_ = enabled_;
  return child;
}

void Ui::with_layout(Layout layout, const std::function<void(Ui&)>& body) {
  Ui inner = child(available_rect(), layout);
  body(inner);
  if (inner.used_.min.x <= inner.used_.max.x) advance_past(inner.used_);  // unless it laid nothing out
}

// Only vertical layouts wrap; in a row the width is infinite and the text stays unwrapped however
// little room is left.
Response Ui::label(std::string_view text, const FontId& font, Color32 color) {
  LayoutJob job = LayoutJob::single(std::string(text), font, color,
                                    layout_.is_vertical() ? available_size().x : INFINITY);
  job.halign = layout_.is_vertical() ? layout_.cross : Align::Min;
  const auto galley = ctx_->layout(std::move(job));
  const Rect r = allocate_space(galley->size());
  painter_.galley(r.min, *galley);
  return interact(r, next_auto_id(), Sense::hover());
}

}  // namespace talvane::ui::kit
