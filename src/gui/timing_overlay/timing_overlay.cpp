/*
 * Keeps the timings of recent frames and draws them as a small panel with two sparklines and the
 * newest figures. `push` stores a frame's host time with a device timing that may still be
 * pending, and `timing_summary` later replaces pending timings with resolved ones in place. `show`
 * changes nothing: it plots what is resolved so far and leaves gaps for the rest. Samples run from
 * oldest to newest throughout, and the limit on their number also fixes the plot's horizontal
 * scale.
 */
#include "timing_overlay/timing_overlay.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::timing_overlay {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger("talvane::timing_overlay");
  return logger;
}

// The offsets of the plot count from the panel's corner: 9 + 60 + 9 fills the height of 78. The
// plot ends at x = 161, clear of the legend dots that `show` centres at 178.
constexpr kit::Vec2 kPanelOffset{14.0f, 14.0f};
constexpr kit::Vec2 kPanelSize{300.0f, 78.0f};
constexpr kit::Vec2 kPlotOffset{9.0f, 9.0f};
constexpr kit::Vec2 kPlotSize{152.0f, 60.0f};

// Null for a pending timing as well as for none, so callers treat both as a gap.
const device_timing::Resolved* resolved(const FrameSample& s) { return std::get_if<device_timing::Resolved>(&s.device); }

}  // namespace

// Drops the oldest samples before appending, so the queue never exceeds `kMeterSamples`;
// `sparkline` relies on that to keep its points inside the plot. The duration is stored in
// fractional milliseconds: 2,500,000 ns becomes 2.5.
void FrameMeter::push(std::chrono::nanoseconds duration, DeviceTiming device) {
  while (samples_.size() >= kMeterSamples) samples_.pop_front();
  samples_.push_back({std::move(device), std::chrono::duration<float, std::milli>(duration).count()});
}

std::string device_timing_message(const film_simulation::TimestampSummary& summary,
                                  std::span<const film_simulation::LabelTime> passes) {
  std::string message =
      fmt::format("device {:.1f} ms span, {:.1f} busy, {} passes", summary.span_ms, summary.busy_ms, summary.passes);
  for (const film_simulation::LabelTime& pass : passes)
    message += fmt::format("\n  {:<24} {:>6.2f} ms  {:>2} x", pass.label, pass.total_ms, pass.count);
  return message;
}

// Returns true while at least one sample still waits for its timestamps, so a caller can tell that
// another call is needed. A resolved sample is skipped from then on, and its details are logged
// once, at the moment it resolves.
bool timing_summary(FrameMeter& meter) {
  bool pending = false;
  for (FrameSample& s : meter.samples()) {
    auto* waiting = std::get_if<device_timing::Pending>(&s.device);
    if (!waiting) continue;
    const auto summary = waiting->timestamps ? waiting->timestamps->read() : std::nullopt;
    if (!summary) {
      // Unfinished timestamps stay pending for the next call. A sample with no timestamps at all
      // can never resolve, so it becomes None and does not count as waiting.
      pending = pending || waiting->timestamps != nullptr;
      if (!waiting->timestamps) s.device = device_timing::None{};
      continue;
    }
    if (log()->should_log(spdlog::level::debug))
      log()->debug("{}", device_timing_message(*summary, waiting->timestamps->per_label));
    // This assignment destroys the pending alternative that `waiting` points into, so the
    // per-label log has to come before it.
    s.device = device_timing::Resolved{summary->passes, summary->busy_ms, summary->span_ms};
  }
  return pending;
}

// Scales to the 90th percentile so that a rare spike does not flatten the rest. For ten values the
// index is lround(9 * 0.9) = 8, which ignores the largest. The result is rounded up to 1, 2 or 5
// times a power of ten: 37 gives 50, and 60 passes all three steps and gives 100. The floor of 20
// covers an empty list and keeps the logarithm's argument positive. The vector is taken by value
// because it is sorted.
float plot_scale(std::vector<float> values) {
  float v = 20.0f;
  if (!values.empty()) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::lround(static_cast<double>(values.size() - 1) * 0.9));
    v = std::max(values[std::min(index, values.size() - 1)], 20.0f);
  }
  const float a = std::pow(10.0f, std::floor(std::log10(v)));
  for (const float step : {a, 2.0f * a, 5.0f * a})
    if (step >= v) return step;
  return 10.0f * a;
}

// Averages up to eight values ending at each position, stopping at the first gap so that separate
// runs do not blend. {4, 8, none, 6} gives {4, 6, none, 6}.
std::vector<std::optional<float>> trailing_mean(std::span<const std::optional<float>> values) {
  std::vector<std::optional<float>> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) continue;
    float sum = 0.0f;
    std::size_t n = 0;
    // The test decrements `j`, so the body starts at `i` and the unsigned index ends after 0. The
    // value at `i` is present, so `n` is at least 1 when it divides.
    for (std::size_t j = i + 1; j-- > 0 && n < 8 && values[j];) {
      sum += *values[j];
      ++n;
    }
    out[i] = sum / static_cast<float>(n);
  }
  return out;
}

// Fills the area under the raw values and draws the line through the smoothed ones, so spikes stay
// visible behind a steady curve. Positions count from the left in slots of the full history, so a
// short history fills only part of the plot. Values above `scale` are held to the top edge.
void sparkline(const kit::Painter& painter, kit::Rect plot, std::span<const std::optional<float>> values,
               kit::Color32 color, float scale) {
  auto x_of = [&](std::size_t i) {
    return plot.min.x + plot.width() * static_cast<float>(i) / static_cast<float>(kMeterSamples - 1);
  };
  auto y_of = [&](float v) { return plot.max.y - plot.height() * std::clamp(v / scale, 0.0f, 1.0f); };
  const kit::Color32 area = color.gamma_multiply(0.16f);
  const auto smoothed = trailing_mean(values);
  std::vector<kit::Vec2> line;
  // Draws the line gathered so far and starts afresh. A run of one point has no line and is
  // dropped.
  auto end_run = [&] {
    if (line.size() >= 2) painter.polyline(line, false, kit::Stroke{1.2f, color});
    line.clear();
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) {
      end_run();
      continue;
    }
    // One quad for each pair of neighbours, since the area under a whole run is not convex in
    // general. A gap on either side leaves no fill.
    if (i > 0 && values[i - 1]) {
      const std::array<kit::Vec2, 4> quad{kit::Vec2{x_of(i - 1), plot.max.y}, kit::Vec2{x_of(i - 1), y_of(*values[i - 1])},
                                          kit::Vec2{x_of(i), y_of(*values[i])}, kit::Vec2{x_of(i), plot.max.y}};
      painter.convex_polygon(quad, area, {});
    }
    line.push_back({x_of(i), y_of(*smoothed[i])});
  }
  // The last run has no gap after it to end it.
  end_run();
}

void FrameMeter::show(kit::Context& ctx, kit::Rect viewport) const {
  if (samples_.empty()) return;
  const bool light = sidebar::theme::LIGHT.load();
  // Host and device times share one scale, so the heights of the two curves can be compared
  // directly.
  std::vector<float> scale_values;
  std::vector<std::optional<float>> host, device;
  for (const FrameSample& s : samples_) {
    scale_values.push_back(s.host_ms);
    host.emplace_back(s.host_ms);
    const auto* r = resolved(s);
    if (r) scale_values.push_back(r->span_ms);
    // An empty entry is kept for an unresolved frame, so that index i means the same frame in both
    // series.
    device.push_back(r ? std::optional(r->span_ms) : std::nullopt);
  }
  const float scale = plot_scale(std::move(scale_values));

  const kit::Rect panel = kit::Rect::from_min_size(viewport.min + kPanelOffset, kPanelSize);
  const kit::Rect plot = kit::Rect::from_min_size(panel.min + kPlotOffset, kPlotSize);
  const kit::Color32 host_colour = light ? kit::Color32::from_rgb(217, 160, 90) : kit::Color32::from_rgb(240, 184, 119);
  const kit::Color32 device_colour = light ? kit::Color32::from_rgb(47, 111, 208) : kit::Color32::from_rgb(170, 204, 255);
  const kit::Color32 faint = kit::Color32::from_gray(light ? 92 : 138);
  const kit::Color32 label = kit::Color32::from_gray(light ? 74 : 163);
  const kit::Color32 value = kit::Color32::from_gray(light ? 26 : 240);

  kit::foreground_area(ctx, "viewport frame meter", panel, [&](kit::Ui& ui) {
    const kit::Painter& p = ui.painter();
    p.rect_filled(panel, kit::CornerRadius::same(6),
                  light ? kit::Color32::from_rgba_unmultiplied(255, 255, 255, 220)
                        : kit::Color32::from_rgba_unmultiplied(23, 23, 23, 220));
    sparkline(p, plot, host, host_colour, scale);
    sparkline(p, plot, device, device_colour, scale);
    // The label names the value of the plot's top edge.
    p.text({plot.max.x, plot.min.y}, {kit::Align::Max, kit::Align::Min}, fmt::format("{:.0f} ms", scale),
           kit::FontId::proportional(9.0f), faint);

    // There is a newest sample because an empty meter returned at the top. Its device time may
    // still be pending, in which case a dash stands in for the number and the busy line is left
    // out.
    const FrameSample& newest = samples_.back();
    const auto* r = resolved(newest);
    const kit::FontId word = kit::FontId::proportional(10.0f);
    const kit::FontId number{13.0f, kit::FontFamily::monospace()};
    const kit::Vec2 o = panel.min;
    const float right = panel.max.x - 9.0f;
    p.circle_filled(o + kit::Vec2{178.0f, 16.0f}, 3.0f, device_colour);
    p.text(o + kit::Vec2{187.0f, 11.0f}, {}, "device", word, label);
    // The toolkit's monospace face has no em dash; the proportional one draws it.
    p.text({right, o.y + 8.0f}, {kit::Align::Max, kit::Align::Min}, r ? fmt::format("{:.1f}", r->span_ms) : "\u2014",
           r ? number : kit::FontId::proportional(13.0f), value);
    p.circle_filled(o + kit::Vec2{178.0f, 36.0f}, 3.0f, host_colour);
    p.text(o + kit::Vec2{187.0f, 31.0f}, {}, "host", word, label);
    p.text({right, o.y + 28.0f}, {kit::Align::Max, kit::Align::Min}, fmt::format("{:.1f}", newest.host_ms), number,
           value);
    if (r)
      p.text({right, o.y + 49.0f}, {kit::Align::Max, kit::Align::Min}, fmt::format("busy {:.1f}", r->busy_ms),
             kit::FontId::proportional(9.0f), faint);
    ui.take(panel);
  });
}

}  // namespace talvane::timing_overlay
