#pragma once
// Points and rectangles in interface points (the logical pixels the interface is laid
// out in; `Context::pixels_per_point` device pixels each). y grows downwards.
#include <algorithm>
#include <cmath>

namespace talvane::ui::kit {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
  constexpr Vec2& operator+=(Vec2 b) { return *this = *this + b; }
  constexpr Vec2& operator-=(Vec2 b) { return *this = *this - b; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
  float length() const { return std::hypot(x, y); }
};

struct Rect {
  Vec2 min;
  Vec2 max;

  static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  static constexpr Rect from_center_size(Vec2 center, Vec2 size) { return {center - size / 2.0f, center + size / 2.0f}; }
  // A rectangle that contains nothing and leaves any rectangle unchanged under union.
  static constexpr Rect nothing() { return {{1e30f, 1e30f}, {-1e30f, -1e30f}}; }

  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return {width(), height()}; }
  constexpr Vec2 center() const { return {(min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f}; }
  constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }
  constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }

  // Grown by `amount` on every side (shrunk for a negative amount).
  constexpr Rect expand(float amount) const { return {min - Vec2{amount, amount}, max + Vec2{amount, amount}}; }
  constexpr Rect translate(Vec2 by) const { return {min + by, max + by}; }
  Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  Rect union_with(const Rect& o) const {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)}, {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

enum class Align { Min, Center, Max };

// Rounds to the nearest multiple of 1/32 point, halves away from zero: the grid every
// vertical space of the interface is snapped to.
inline float round_to_32nd(float points) { return std::round(points * 32.0f) / 32.0f; }

}  // namespace talvane::ui::kit
