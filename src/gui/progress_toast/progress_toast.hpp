#pragma once
// The pill near the top of the viewport while a picture loads or the working render
// runs: the icon of the step in progress and a thin bar. The workers report only which
// step they have reached; the toast learns how long each of its 14 steps takes and moves
// the bar by elapsed time against those durations.
//
// Steps: 1 reading or decoding a picture, 2 denoise or capture sharpening, 3 to 14 the
// twelve pipeline stages (stage number + 2). Main thread only; the caller passes the
// monotonic time, so a run can be replayed at any pace.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "ui/kit/context.hpp"
#include "ui/kit/geometry.hpp"

namespace talvane::progress_toast {

namespace kit = ui::kit;
using Clock = std::chrono::steady_clock;

inline constexpr unsigned kSteps = 14;

// The icon drawn for step `step` (1 to 14); none for any other number.
std::optional<std::string_view> step_icon(unsigned step);

// A duration in the debug form: whole seconds, then, unless the fraction is zero, a
// point and its digits (to nanoseconds, trailing zeros dropped), then "s".
std::string duration_debug_text(std::chrono::nanoseconds d);

// Where the shapes of a toast of visibility `alpha` go over `viewport`.
struct ToastShape {
  kit::Rect pill;
  kit::Rect icon;
  float opening = 0.0f;  // B: 0 collapsed, 1 open
  float weight = 0.0f;   // w: the pill's and icon's opacity
};
ToastShape toast_shape(kit::Rect viewport, float alpha);

class ProgressToast {
 public:
  // Trace lines go to `trace` when given (the frame passes the error stream when
  // TALVANE_TAP is set).
  explicit ProgressToast(std::ostream* trace = nullptr) : trace_(trace) {}

  void enter_step(unsigned step, Clock::time_point now);
  // 0 to 0.99 while running, 1 when idle.
  float fraction(Clock::time_point now) const;
  // The fade, the bar's easing and the drawing of one frame.
  void show(kit::Context& ctx, kit::Rect viewport, Clock::time_point now);
  // The run ends; its last step is learned.
  void finish(Clock::time_point now);
  // The run ends without learning.
  void hide() { step_started_.reset(); }
  // A fixed state at fraction `p`, for screenshots.
  void pin(float p, Clock::time_point now);

  bool running() const { return step_started_.has_value(); }
  unsigned step() const { return step_; }
  float alpha() const { return alpha_; }
  float shown() const { return shown_; }
  std::string_view icon() const { return icon_; }
  // Seconds; 0 = not learned.
  const std::array<float, kSteps>& durations() const { return durations_; }

 private:
  void learn(Clock::time_point now);
  void draw(kit::Context& ctx, kit::Rect viewport) const;

  std::ostream* trace_;
  std::array<float, kSteps> durations_{};
  std::optional<Clock::time_point> last_frame_;
  unsigned step_ = 1;
  unsigned first_step_ = 1;
  Clock::time_point started_{};
  std::optional<Clock::time_point> step_started_;
  std::string_view icon_ = "image";
  float alpha_ = 0.0f;
  float shown_ = 0.0f;
};

}  // namespace talvane::progress_toast
