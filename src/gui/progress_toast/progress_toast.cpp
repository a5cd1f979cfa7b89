/*
 * Turns a render's numbered steps into a small progress pill at the top of the viewport. Step
 * reports set the current step and its start, and the time each step took is learned as the weight
 * of its share of the bar. Each frame, the fade advances first, then the bar eases towards the
 * estimated fraction, and the pill is drawn from both. Finishing only clears the step's start;
 * later frames fade the pill out while the estimate reads as complete.
 */
#include "progress_toast/progress_toast.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sidebar/icons/icons.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::progress_toast {

namespace {

constexpr std::array<std::string_view, kSteps> kIcons{
    "image",   "broom",      "sun",       "palette",   "paint-bucket", "circle-half", "rainbow",
    "aperture", "film-strip", "dots-nine", "lightbulb", "scroll",       "scan",        "wave-triangle"};

constexpr float kFadeIn = 0.3f;     // seconds from nothing to full
constexpr float kFadeOut = 0.24f;
constexpr float kRenderDelay = 0.25f;  // a render shows only when it runs longer

float seconds(Clock::duration d) { return std::max(std::chrono::duration<float>(d).count(), 0.0f); }

// A grey g at alpha a, channels multiplied by the alpha.
kit::Color32 grey_at(float g, float a) {
  auto channel = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l)); };
  return kit::Color32::from_rgba_premultiplied(channel(g * a), channel(g * a), channel(g * a), channel(255.0f * a));
}

}  // namespace

std::optional<std::string_view> step_icon(unsigned step) {
  // Steps count from 1 and the table from 0, so step 0 has to be turned away before the
  // subtraction.
  if (step < 1 || step > kSteps) return std::nullopt;
  return kIcons[step - 1];
}

std::string duration_debug_text(std::chrono::nanoseconds d) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  auto nanos = (d - whole).count();
  if (nanos == 0) return fmt::format("{}s", whole.count());
  // Padding to nine digits keeps the leading zeros: 1.05 s gives "050000000", trimmed to "1.05s".
  // The trimming loop ends because the nanoseconds are not zero here.
  std::string digits = fmt::format("{:09}", nanos);
  while (digits.back() == '0') digits.pop_back();
  return fmt::format("{}.{}s", whole.count(), digits);
}

// The fade has two phases. Up to alpha 0.35 a 30-wide disc gains weight; from there it widens to
// 189 along a smoothstep. At alpha 0.675, t and b are both 0.5 and the width is 109.5.
ToastShape toast_shape(kit::Rect viewport, float alpha) {
  const float t = std::clamp((alpha - 0.35f) / 0.65f, 0.0f, 1.0f);
  const float b = t * t * (3.0f - 2.0f * t);
  const float w = std::min(alpha / 0.35f, 1.0f);
  const kit::Vec2 size{30.0f + 159.0f * b, 30.0f};
  const kit::Vec2 min{viewport.center().x - size.x / 2.0f, viewport.min.y + 14.0f};
  const kit::Rect pill = kit::Rect::from_min_size(min, size);
  // The icon slides from the centre of the disc to 12 from the pill's left edge as it opens.
  const float icon_x = b * (pill.min.x + 12.0f) + (1.0f - b) * (pill.center().x - 7.5f);
  const kit::Rect icon = kit::Rect::from_min_size({icon_x, pill.center().y - 7.5f}, {15.0f, 15.0f});
  return {pill, icon, b, w};
}

void ProgressToast::enter_step(unsigned s, Clock::time_point now) {
  if (trace_) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    *trace_ << fmt::format("TOAST stage {} ({}) at {}\n", s, step_icon(s).value_or("?"),
                           duration_debug_text(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch)));
  }
  // A step lower than the current one means another render has begun: the bar restarts at zero,
  // and the interrupted step's time is not learned.
  if (!step_started_ || s < step_) {
    step_ = first_step_ = s;
    started_ = now;
    step_started_ = now;
    shown_ = 0.0f;
    return;
  }
  // A repeated report must not restart the step's clock.
  if (s == step_) return;
  learn(now);
  step_ = s;
  step_started_ = now;
}

void ProgressToast::learn(Clock::time_point now) {
  if (!step_started_ || step_ < 1 || step_ > kSteps) return;
  const float e = seconds(now - *step_started_);
  float& d = durations_[step_ - 1];
  // Zero stands for not yet measured, so the first time is taken whole and later ones move
  // halfway: 2 s, then 4 s, gives 3 s.
  d = d == 0.0f ? e : d + (e - d) * 0.5f;
}

float ProgressToast::fraction(Clock::time_point now) const {
  if (!step_started_) return 1.0f;
  const float fallback = 1.0f / static_cast<float>(15 - first_step_);
  auto weight = [&](unsigned i) { return durations_[i - 1] > 0.0f ? durations_[i - 1] : fallback; };
  float total = 0.0f, done = 0.0f;
  for (unsigned i = first_step_; i <= kSteps; ++i) {
    total += weight(i);
    if (i < step_) done += weight(i);
  }
  // A step that overruns its weight holds the bar at the step's end. With steps 13 and 14 weighing
  // 1 s and 3 s, 1.5 s into step 14 gives 2.5 / 4 = 0.625.
  const float current = std::min(seconds(now - *step_started_), weight(step_));
  return std::clamp((done + current) / total, 0.0f, 0.99f);
}

void ProgressToast::finish(Clock::time_point now) {
  // Learning needs the step's start, so it comes before the reset.
  learn(now);
  step_started_.reset();
}

void ProgressToast::pin(float p, Clock::time_point now) {
  const float q = std::clamp(p, 0.0f, 1.0f);
  // 0.5 gives step 8; 1.0 would give 15 and is held to the last step.
  step_ = std::min(static_cast<unsigned>(std::floor(14.0f * q)) + 1, kSteps);
  first_step_ = 1;
  // A start a minute back puts the toast past the render delay at once.
  started_ = now - std::chrono::seconds(60);
  step_started_ = now;
  alpha_ = 1.0f;
  shown_ = q;
}

void ProgressToast::show(kit::Context& ctx, kit::Rect viewport, Clock::time_point now) {
  // The cap keeps a long gap between frames from completing the fade in one jump.
  const float dt = last_frame_ ? std::min(seconds(now - *last_frame_), 0.1f) : 0.0f;
  last_frame_ = now;
  // A run that begins at step 1 or 2 shows without the delay.
  const bool old_enough = running() && seconds(now - started_) >= (first_step_ < 3 ? 0.0f : kRenderDelay);
  if (old_enough) {
    alpha_ = std::min(alpha_ + dt / kFadeIn, 1.0f);
  } else {
    alpha_ = std::max(alpha_ - dt / kFadeOut, 0.0f);
    if (alpha_ == 0.0f && !running()) {
      last_frame_.reset();
      return;
    }
    // A render younger than the delay draws nothing: the next frame comes when it may
    // show, not every frame in between (those would take the cores from the render).
    if (alpha_ == 0.0f) {
      ctx.request_repaint_after(std::max(kRenderDelay - seconds(now - started_), 0.0f));
      return;
    }
  }
  ctx.request_repaint();
  if (alpha_ == 0.0f) return;
  const float eased = shown_ + (fraction(now) - shown_) * (1.0f - std::exp(-8.0f * dt));
  // The bar never moves back within a run, even when the estimate drops.
  shown_ = std::min(std::max(eased, shown_), 1.0f);
  if (running())
    if (const auto icon = step_icon(step_)) icon_ = *icon;
  draw(ctx, viewport);
}

void ProgressToast::draw(kit::Context& ctx, kit::Rect viewport) const {
  const ToastShape shape = toast_shape(viewport, alpha_);
  const bool light = sidebar::theme::LIGHT.load();
  kit::foreground_area(ctx, "viewport progress toast", shape.pill, [&](kit::Ui& ui) {
    const kit::Painter& p = ui.painter();
    const kit::Color32 ground = light ? kit::Color32::from_rgba_unmultiplied(255, 255, 255, 220)
                                      : kit::Color32::from_rgba_unmultiplied(23, 23, 23, 220);
    p.rect_filled(shape.pill, kit::CornerRadius::same(15), ground.gamma_multiply(shape.weight));
    sidebar::icons::paint_icon(ui, shape.icon, icon_, grey_at(light ? 74.0f : 163.0f, shape.weight), false);
    const float bar = shape.weight * shape.opening;
    if (bar > 0.0f) {
      const float x0 = shape.pill.min.x + 37.0f;
      // While the pill is still narrow, the track keeps a width of at least 1.
      const float x1 = std::max(shape.pill.max.x - 12.0f, shape.pill.min.x + 38.0f);
      const float y = shape.pill.center().y;
      p.rect_filled(kit::Rect{{x0, y - 1.0f}, {x1, y + 1.0f}}, kit::CornerRadius::same(1),
                    grey_at(light ? 233.0f : 31.0f, bar));
      p.rect_filled(kit::Rect{{x0, y - 1.0f}, {x0 + (x1 - x0) * shown_, y + 1.0f}}, kit::CornerRadius::same(1),
                    grey_at(light ? 26.0f : 240.0f, bar));
    }
    ui.take(shape.pill);
  });
}

}  // namespace talvane::progress_toast
