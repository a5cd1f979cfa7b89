#pragma once
// The slider's arithmetic, apart from any drawing: how a value maps to a place on the
// track (linear, logarithmic, or reciprocal about a pivot), which marks a track carries,
// and how one frame of the pointer moves the value (press and drag, fine adjustment with
// Shift at 0.15 of the speed, snapping to the marks with the command modifier, reset by
// double click).
#include <cstdint>
#include <optional>
#include <vector>

#include "sidebar/ctl.hpp"
#include "sidebar/widgets/drag.hpp"

namespace talvane::sidebar::widgets::slider {

using controls::SliderScale;
using controls::SliderScaleKind;

// A value moves only by more than this (2^-23).
inline constexpr float kValueEpsilon = 1.1920929e-7f;

// The track fraction of `v` on min..max, clamped to 0..1 (NaN gives 0).
float fraction(const SliderScale& scale, float min, float max, float v);
// The value at track fraction `d`.
float value_at(const SliderScale& scale, float min, float max, float d);

// --- marks

enum class MarkKind : std::uint8_t { Default, Tick, Step };
struct Mark {
  float fraction = 0.0f;
  MarkKind kind = MarkKind::Tick;
  friend bool operator==(const Mark&, const Mark&) = default;
};

// s x k from the first multiple of the nice step s at or above `lo` while at most hi
// (plus a thousandth of s): s is the first of p, 2p, 5p, 10p (p the decade of
// (hi - lo) / n) that makes at most `threshold` intervals, else (hi - lo) / n.
std::vector<float> nice_marks(float lo, float hi, std::uint32_t n, float threshold);
// 10^6 / x of each, in reverse order.
std::vector<float> reciprocal_marks(const std::vector<float>& xs);
// The values a track of min..max marks: the step's multiples when there are at most 16
// intervals of it, else about `ticks` intervals (1-2-5 per decade on a logarithmic scale,
// each half apart in mired on a reciprocal one); none for an empty or backward range.
std::vector<float> generate_marks(float min, float max, std::optional<float> step, std::uint32_t ticks,
                                  const SliderScale& scale);

struct MarkInput {
  float value = 0.0f;
  std::optional<float> default_value;
  std::optional<float> origin;
  std::optional<float> step;
  SliderScale scale;
  float min = 0.0f;
  float max = 1.0f;
  std::uint32_t ticks = 0;
  bool bipolar = false;
};
// The origin's tick (origin, else 0 when bipolar, strictly inside the range), then the
// generated marks (Step with a step, else Tick); off its default, the marks within 0.006
// of the default give way to a Default mark, last.
std::vector<Mark> mark_list(const MarkInput& in);

// Whether mark value `a` lies nearer fraction `t` than `b` does.
bool nearer_mark(float a, float b, float t, const SliderScale& scale, float min, float max);

// --- the drag

enum class DragMode : std::uint8_t { None = 0, Normal = 1, Fine = 2, Snap = 3 };

struct DragSpec {
  bool round_to_step = false;
  float step = 0.0f;  // used above 0 only
  bool resettable = false;
  float default_value = 0.0f;
  SliderScale scale;
  std::vector<float> marks;  // what Snap may land on
  float min = 0.0f;
  float max = 1.0f;
  bool relative = false;  // a plain drag moves from the value at full speed

  // A drag over min..max that rounds a plain drag to `step` and resets to
  // `default_value` where each is given.
  static DragSpec over(const SliderScale& scale, float min, float max, std::optional<float> step,
                       std::optional<float> default_value);
};

// One frame of the pointer as a drag sees it.
struct DragFrame {
  bool active = false;        // the row is pressed or dragged with the primary button down
  bool double_click = false;  // the row's click this frame completed a double click
  std::optional<float> pointer_x;
  bool shift = false;
  bool command = false;
};

struct DragResult {
  bool changed = false;
  DragMode mode = DragMode::None;
};

// Applies the frame to `value` over a track from `track_left`, `track_width` wide.
// `anchor` is the rate drag's anchor, kept by the caller between frames: placed and
// replaced here, emptied when the drag is not a rate drag.
DragResult drag_value(const DragFrame& frame, std::optional<RateAnchor>& anchor, float track_left, float track_width,
                      float& value, const DragSpec& spec);

}  // namespace talvane::sidebar::widgets::slider
