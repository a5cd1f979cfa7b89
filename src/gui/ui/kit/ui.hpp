#pragma once
// A region of the interface to lay widgets out in: its rectangle, the direction items
// follow one another, the spacing between them, its clip rectangle, opacity and
// disabled state, its id and painter. Child regions inherit all of it; a change made in
// a child stays in the child.
#include <functional>
#include <string_view>

#include "ui/kit/color.hpp"
#include "ui/kit/context.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/id.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/response.hpp"

namespace talvane::ui::kit {

enum class Direction : std::uint8_t { TopDown, BottomUp, LeftToRight, RightToLeft };

struct Layout {
  Direction direction = Direction::TopDown;
  Align cross = Align::Min;  // where an item sits across the direction

  static constexpr Layout top_down(Align cross = Align::Min) { return {Direction::TopDown, cross}; }
  static constexpr Layout left_to_right(Align cross = Align::Min) { return {Direction::LeftToRight, cross}; }
  static constexpr Layout right_to_left(Align cross = Align::Min) { return {Direction::RightToLeft, cross}; }
  bool is_vertical() const { return direction == Direction::TopDown || direction == Direction::BottomUp; }
};

class Ui {
 public:
  Ui(Context& ctx, Id id, Rect max_rect, Layout layout, Painter painter);

  Context& ctx() const { return *ctx_; }
  const Style& style() const { return ctx_->style(); }
  Painter& painter() { return painter_; }
  const Painter& painter() const { return painter_; }

  Id id() const { return id_; }
  Id make_id(std::string_view salt) const { return id_.with(salt); }
  // The next id of a widget that names none, counted within this region.
  Id next_auto_id();

  Layout layout() const { return layout_; }
  Rect max_rect() const { return max_rect_; }
  // What is left of the region after the items laid out so far.
  Rect available_rect() const;
  Vec2 available_size() const { return available_rect().size(); }
  // The rectangle the items laid out so far cover.
  Rect min_rect() const { return used_; }
  Vec2 item_spacing() const { return spacing_; }
  void set_item_spacing(Vec2 spacing) { spacing_ = spacing; }

  Rect clip_rect() const { return painter_.clip_rect(); }
  void set_clip_rect(Rect clip) { painter_.set_clip_rect(clip); }
  float opacity() const { return painter_.opacity(); }
  void multiply_opacity(float factor) { painter_.multiply_opacity(factor); }
  bool is_enabled() const { return enabled_; }
  // Nothing in this region reacts to the pointer any more; it is drawn faded by the
  // style's disabled opacity unless `fade` is false.
  void disable(bool fade = true);

  // Moves the cursor on by `amount` points along the direction.
  void add_space(float amount);
  // The next item's rectangle of `size`, placed at the cursor and across the region as
  // the layout says; the cursor moves past it and the item spacing.
  Rect allocate_space(Vec2 size);
  Response allocate_response(Vec2 size, Sense sense);
  // Takes `rect` as an item wherever it lies and senses it under a fresh automatic id.
  Response allocate_rect(Rect rect, Sense sense);
  // Takes `rect` as an item wherever it lies, sensing nothing.
  void take(Rect rect) { advance_past(rect); }
  // Senses `rect` under `id` without laying anything out.
  Response interact(Rect rect, Id id, Sense sense);

  // A child region over `rect`, laid out by `layout`.
  Ui child(Rect rect, Layout layout);
  // Runs `body` in a child over the rest of this region; the space it used is taken.
  void with_layout(Layout layout, const std::function<void(Ui&)>& body);
  void scope(const std::function<void(Ui&)>& body) { with_layout(layout_, body); }

  // A label: the text laid out in `font`, wrapped to the width available.
  Response label(std::string_view text, const FontId& font, Color32 color);

 private:
  // The item `r` is taken: the cursor moves past it and the spacing.
  void advance_past(Rect r);

  Context* ctx_;
  Id id_;
  Rect max_rect_;
  Layout layout_;
  Painter painter_;
  Vec2 cursor_;  // where the next item starts along the direction
  Rect used_ = Rect::nothing();
  Vec2 spacing_;
  bool enabled_ = true;
  std::uint64_t auto_ids_ = 0;
};

}  // namespace talvane::ui::kit
