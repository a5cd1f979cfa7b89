/*
 * Works out, without drawing, how the column's height is divided and what text its cards show. The
 * height arithmetic runs in steps: column_caps turns the height into limits through sections_room,
 * plan_column places the rectangles from those limits and the measured heights, and grip_height
 * makes the stored height that a later plan reads back. The text functions map a shot or a
 * histogram to a string and give nullopt or an empty string for a missing reading, so the caller
 * decides what stands in its place.
 */
#include "sidebar/left/column.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "civil/civil.hpp"
#include "librawload/librawload.hpp"
#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar::left {

namespace {

using theme::Metrics;

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

// The 64-bit start value sets the type the sum runs in; a plain 0 would add the bins up in int.
std::uint64_t total_of(const Histogram& h) { return std::accumulate(h.begin(), h.end(), std::uint64_t{0}); }

}  // namespace

float sections_room(float height) {
  const auto [grip, sheet, gap] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 3>{t.metric.left_grip_h, t.metric.left_min_sheet, t.metric.row_gap};
  });
  const float room = height - 2.0f * grip - sheet - gap;
  // The comparison also fails for NaN, so a height that is no number gives no room.
  return room > 0.0f ? room : 0.0f;
}

ColumnCaps column_caps(float height, std::optional<float> accordion) {
  ColumnCaps c;
  c.room = sections_room(height);
  // If the grips, sheet and gap take 300, a height of 800 gives a room of 500 and a cap of 480,
  // while a height of 600 gives a room of 300, which is below 360 and becomes the cap.
  c.cap = std::min(c.room, 0.6f * std::max(height, 0.0f));
  c.trial = std::clamp(accordion.value_or(c.cap), 0.0f, c.cap);
  // std::clamp passes NaN through because its comparisons fail, so a stored NaN is replaced
  // afterwards.
  if (std::isnan(c.trial)) c.trial = c.cap;
  return c;
}

// A stored height wins over a measured one but is still clamped, as the column may have shrunk
// since. With a height of 800, room 500, cap 480, content 300 and nothing stored, the section is
// 300 and dock_max is min(200, 320) = 200; a natural height of 150 with a gap of 8 then makes the
// dock 166.
ColumnPlan plan_column(kit::Rect column, const ColumnCaps& caps, std::optional<float> accordion,
                       std::optional<float> presets, float content, float natural) {
  const auto [grip, gap] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 2>{t.metric.left_grip_h, t.metric.row_gap};
  });
  const float x0 = column.min.x, x1 = column.max.x, y0 = column.min.y;
  const float height = std::max(column.height(), 0.0f);
  ColumnPlan p;
  p.section = accordion ? std::clamp(*accordion, 0.0f, caps.cap) : std::min(content, caps.cap);
  if (!(p.section >= 0.0f)) p.section = accordion ? caps.cap : 0.0f;  // NaN stored or measured
  p.dock_max = std::max(0.0f, std::min(caps.room - p.section, 0.4f * height));
  // The automatic height adds a gap above and below the panel; a stored height already means the
  // whole dock.
  const float want = presets.value_or(natural + 2.0f * gap);
  // With 0 as its first argument, std::max returns 0 for a NaN want.
  p.dock = std::min(p.dock_max, std::max(0.0f, want));
  if (std::isnan(p.dock)) p.dock = 0.0f;
  const float g1 = y0 + p.section + grip;
  p.first_grip = {{x0, y0 + p.section}, {x1, g1}};
  p.dock_rect = {{x0, g1}, {x1, g1 + p.dock}};
  p.second_grip = {{x0, g1 + p.dock}, {x1, g1 + p.dock + grip}};
  // Section and dock together stay within the room, so the sheet keeps left_min_sheet as long as
  // the room is above 0.
  p.sheet = {{x0 + gap, g1 + p.dock + grip}, {x1 - gap, column.max.y - gap}};
  return p;
}

float grip_height(float current, float dy, float largest) {
  const float v = current + dy;
  // A NaN movement leaves the height where it was. Raising largest to at least 0 keeps the clamp's
  // bounds in order, which std::clamp requires.
  return std::isnan(v) ? std::max(current, 0.0f) : std::clamp(v, 0.0f, std::max(largest, 0.0f));
}

std::string extension_badge(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == file_name.size()) return {};
  std::string ext(file_name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

std::string megapixel_badge(const librawload::ShotInfo* shot) {
  if (!shot) return {};
  // Both factors become double before the product, so it cannot overflow an integer type: 6048 x
  // 4024 is 24.34 million and reads "24MP".
  const double mp = static_cast<double>(shot->width) * static_cast<double>(shot->height) / 1'000'000.0;
  return mp > 0.0 ? fmt::format("{:.0f}MP", mp) : std::string();
}

std::optional<std::string> capture_time_text(const librawload::ShotInfo* shot) {
  if (!shot || shot->timestamp <= 0) return std::nullopt;
  const civil::Civil c = civil::from_unix(shot->timestamp);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::optional<std::string> pixel_size_text(const librawload::ShotInfo* shot) {
  if (!shot || shot->width == 0 || shot->height == 0) return std::nullopt;
  return fmt::format("{} x {}", shot->width, shot->height);
}

std::optional<std::string> aperture_text(float a) {
  if (!positive(a)) return std::nullopt;
  // Drops the decimal near a whole stop number: 7.96 reads "f/8", while 2.8 is 0.2 away from 3 and
  // reads "f/2.8".
  if (std::fabs(a - std::round(a)) <= 0.05f) return fmt::format("f/{:.0f}", a);
  return fmt::format("f/{:.1f}", a);
}

std::optional<std::string> shutter_text(float t) {
  if (!positive(t)) return std::nullopt;
  if (t >= 1.0f) return fmt::format("{:.0f}s", t);
  return fmt::format("1/{:.0f}", 1.0f / t);
}

std::optional<std::string> iso_text(float iso) {
  if (!positive(iso)) return std::nullopt;
  return fmt::format("{:.0f}", iso);
}

// An entry that fits in half the room keeps its width and the other takes the rest. With 300
// available, 100 and 260 become 100 and 200, while 180 and 170 become 150 each.
std::pair<float, float> pair_widths(float body, float lens, float available) {
  if (body + lens <= available) return {body, lens};
  if (body <= available / 2.0f) return {body, available - body};
  if (lens <= available / 2.0f) return {available - lens, lens};
  return {available / 2.0f, available / 2.0f};
}

std::optional<std::string> clipped_text(const Histogram* luma) {
  if (!luma) return std::nullopt;
  const std::uint64_t total = total_of(*luma);
  if (total == 0) return std::nullopt;
  return fmt::format("{:.1f}%", 100.0 * static_cast<double>((*luma)[255]) / static_cast<double>(total));
}

std::optional<std::string> ev_mean_text(const Histogram* luma) {
  if (!luma) return std::nullopt;
  const std::uint64_t total = total_of(*luma);
  if (total == 0) return std::nullopt;
  double sum = 0.0;
  for (std::size_t i = 0; i < luma->size(); ++i) {
    // Each bin counts at its centre and is decoded from sRGB to linear before averaging. With all
    // counts in bin 117, v is 0.459 and lin about 0.178, so the EV is about -0.02 and prints as
    // "+0.0".
    const float v = (static_cast<float>(i) + 0.5f) / 256.0f;
    const float lin = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    sum += static_cast<double>(static_cast<float>((*luma)[i]) * lin);
  }
  const double mean = sum / static_cast<double>(total);
  if (!(mean > 0.0)) return std::nullopt;
  double ev = std::log2(mean / 0.18);
  if (std::fabs(ev) < 0.05) ev = 0.0;  // no "-0.0"
  return fmt::format("{:+.1f}", ev);
}

std::vector<Readout> scope_readouts(const Histogram* luma, std::string_view as_shot) {
  std::vector<Readout> out;
  if (auto c = clipped_text(luma)) out.push_back({std::move(*c), "clipped"});
  if (auto e = ev_mean_text(luma)) out.push_back({std::move(*e), "EV mean"});
  if (!as_shot.empty()) out.push_back({std::string(as_shot), "as shot"});
  return out;
}

float scope_norm(const std::vector<std::vector<float>>& curves) {
  float m = 0.0f;
  for (const auto& c : curves)
    for (std::size_t i = 1; i + 1 < c.size(); ++i) m = std::max(m, c[i]);
  return std::max(std::sqrt(m), 1.0f);
}

std::string info_summary(const librawload::ShotInfo* shot) { return pixel_size_text(shot).value_or(std::string()); }

std::string scopes_summary(const Histogram* luma) { return clipped_text(luma).value_or(std::string()); }

}  // namespace talvane::sidebar::left
