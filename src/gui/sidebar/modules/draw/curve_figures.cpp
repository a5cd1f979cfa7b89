/*
 * Computes and paints two small plots: a tone curve over a pair of histograms, and three
 * saturation curves. The geometry is worked out apart from the painting: tone_figure and
 * channel_curve return screen points, which scanner::tone_curve and channel_curves_plot then draw
 * from back to front. All plot coordinates pass through place, which turns v upwards because
 * screen y grows downwards.
 */
#include "sidebar/modules/draw/curve_figures.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gamut/oklab.hpp"
#include "gamut/srgb_transfer.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::modules {

namespace {

using theme::Metrics;
using widgets::gray_by_palette;

// With an inner rectangle from (10, 10) to (110, 60), (0.5, 1) lands at (60, 10). Nothing is
// clamped here, so values outside 0..1 land outside the rectangle.
kit::Vec2 place(kit::Rect inner, float u, float v) {
  return {inner.min.x + u * inner.width(), inner.max.y - v * inner.height()};
}

// The square root lifts small counts: 25 against a norm of 100 stands at half height. Counts above
// the norm are capped at full height. Bins sit at their centres, and the first and last heights
// are repeated at the edges so the area spans the full width. The norm must be above zero.
std::vector<kit::Vec2> histogram_points(kit::Rect inner, const film_simulation::Histogram& h, float norm) {
  auto s = [&](std::uint32_t count) { return std::sqrt(std::min(static_cast<float>(count) / norm, 1.0f)); };
  std::vector<kit::Vec2> points{place(inner, 0.0f, s(h[0]))};
  for (std::size_t i = 0; i < h.size(); ++i)
    points.push_back(place(inner, (static_cast<float>(i) + 0.5f) / 256.0f, s(h[i])));
  points.push_back(place(inner, 1.0f, s(h.back())));
  return points;
}

// Beside the segment p1 -> p2: p1 moved along the segment's normal, kept 14 points
// inside the inner rectangle.
kit::Vec2 label_anchor(kit::Rect inner, kit::Vec2 p1, kit::Vec2 p2) {
  const kit::Vec2 d = p2 - p1;
  // The floor avoids a division by zero when both points coincide; the anchor is then p1 itself.
  // For a segment running right, such as (10, 0), the normal is (0, -10), so the label sits above
  // it.
  const float length = std::max(d.length(), 0.001f);
  const float off = theme::metric(&Metrics::scanner_label_off);
  const kit::Vec2 a = p1 + kit::Vec2{d.y, -d.x} * (off / length);
  const kit::Rect keep = inner.expand(-14.0f);
  // An inner rectangle under 28 points across would put the upper bound below the lower one, which
  // std::clamp does not allow; the max collapses the range to the near edge.
  return {std::clamp(a.x, keep.min.x, std::max(keep.min.x, keep.max.x)),
          std::clamp(a.y, keep.min.y, std::max(keep.min.y, keep.max.y))};
}

float encode01(float linear) { return std::clamp(gamut::srgb_encode(std::clamp(linear, 0.0f, 1.0f)), 0.0f, 1.0f); }

}  // namespace

ToneFigure tone_figure(kit::Rect rect, const film_simulation::ToneCurve& curve,
                       const std::optional<HistogramPair>& histograms) {
  ToneFigure f;
  f.inner = rect.expand(-theme::metric(&Metrics::rows_figure_inset));
  if (histograms) {
    std::uint32_t norm = 0;
    // The first and last bins are left out of the peak so that a pile-up at either end cannot
    // flatten the rest. If only those bins hold counts, the norm stays 0 and no histogram is
    // built.
    for (std::size_t i = 1; i + 1 < film_simulation::SCAN_BINS; ++i)
      norm = std::max({norm, histograms->filled[i], histograms->line[i]});
    if (norm > 0) {
      f.filled = histogram_points(f.inner, histograms->filled, static_cast<float>(norm));
      f.line = histogram_points(f.inner, histograms->line, static_cast<float>(norm));
    }
  }
  // A slope of 1 through a pivot on the diagonal is taken as no change, so the curve is not
  // evaluated.
  const bool identity = curve.pivot_x == curve.pivot_y && curve.slope == 1.0f;
  constexpr int kLast = 192;
  for (int i = 0; i <= kLast; ++i) {
    // Both axes are sRGB-encoded: u is decoded to linear, put through the curve and encoded again.
    // An identity curve therefore draws as the straight diagonal.
    const float u = static_cast<float>(i) / kLast;
    float v = gamut::srgb_decode(u);
    if (!identity) v = curve.at(v);
    f.curve.push_back(place(f.inner, u, encode01(v)));
  }
  f.pivot = place(f.inner, encode01(std::max(curve.pivot_x, 0.0f)), encode01(std::max(curve.pivot_y, 0.0f)));

  const std::size_t n = f.curve.size();
  const auto first_right = std::find_if(f.curve.begin(), f.curve.end(), [&](kit::Vec2 p) { return p.x >= f.pivot.x; });
  std::size_t k = first_right == f.curve.end() ? n / 2 : static_cast<std::size_t>(first_right - f.curve.begin());
  // The pivot label needs the point after k. With 193 points, a pivot on the right edge finds
  // index 192, which is cut to 191 so that k + 1 still exists.
  k = std::min(k, n - 2);
  // With 193 points, the toe label follows the segment from point 38 and the shoulder label the
  // one from point 154.
  f.labels = {{{"toe", label_anchor(f.inner, f.curve[n / 5], f.curve[n / 5 + 1])},
               {"pivot", label_anchor(f.inner, f.pivot, f.curve[k + 1])},
               {"shoulder", label_anchor(f.inner, f.curve[4 * n / 5], f.curve[4 * n / 5 + 1])}}};
  return f;
}

namespace scanner {

void tone_curve(kit::Ui& layout, kit::Rect rect, const film_simulation::ToneCurve& curve,
                const std::optional<HistogramPair>& histograms) {
  const ToneFigure f = tone_figure(rect, curve, histograms);
  const kit::Painter p = layout.painter().with_clip_rect(rect);
  if (!f.filled.empty()) {
    kit::Mesh area;
    const kit::Color32 fill = gray_by_palette(0xe4, 0x30);
    // Each pair of neighbouring points becomes its own four-cornered strip down to the baseline,
    // split into two triangles. Indices count from the strip's first vertex, so base must be read
    // before the four are added.
    for (std::size_t i = 0; i + 1 < f.filled.size(); ++i) {
      const auto base = static_cast<std::uint32_t>(area.vertices.size());
      const kit::Vec2 a = f.filled[i], b = f.filled[i + 1];
      for (const kit::Vec2 v : {a, b, kit::Vec2{b.x, f.inner.max.y}, kit::Vec2{a.x, f.inner.max.y}})
        area.vertices.push_back({v, {}, fill});
      area.add_triangle(base, base + 1, base + 2);
      area.add_triangle(base, base + 2, base + 3);
    }
    p.mesh(area);
    p.polyline(f.line, false, {1.0f, gray_by_palette(0x4a, 0xa3)});
  }
  const kit::Stroke grid{1.0f, gray_by_palette(0xff, 0x4d)};
  for (const float q : {0.25f, 0.5f, 0.75f}) {
    p.line_segment(place(f.inner, q, 0.0f), place(f.inner, q, 1.0f), grid);
    p.line_segment(place(f.inner, 0.0f, q), place(f.inner, 1.0f, q), grid);
  }
  const kit::Stroke dash{1.0f, gray_by_palette(0x5c, 0x8a)};
  for (int j = 0; j < 24; ++j) {
    // Each dash covers 1/48 of the diagonal and is followed by an equal gap; the last runs from
    // 46/48 to 47/48.
    const float t0 = static_cast<float>(j) / 24.0f, t1 = t0 + 1.0f / 48.0f;
    p.line_segment(place(f.inner, t0, t0), place(f.inner, t1, t1), dash);
  }
  const kit::Color32 ink =
      widgets::by_palette(kit::Color32::from_rgb(0x22, 0x22, 0x26), kit::Color32::from_rgb(0xe8, 0xe8, 0xea));
  p.polyline(f.curve, false, {1.5f, ink});
  const kit::FontId font = kit::FontId::proportional(theme::font(&theme::Fonts::chip));
  for (const auto& label : f.labels)
    p.text(label.anchor, {kit::Align::Center, kit::Align::Center}, label.text, font, gray_by_palette(0x5c, 0x8a));
  p.circle_filled(f.pivot, 3.5f, ink);
}

}  // namespace scanner

std::vector<kit::Vec2> channel_curve(kit::Rect inner, float a) {
  // The width is clamped before the cast, so a negative width still gives 8 segments.
  const int n = static_cast<int>(std::clamp(std::trunc(inner.width()), 8.0f, 96.0f));
  std::vector<kit::Vec2> points;
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    // For a > 0 the curve passes through (0.5, 0.5), where the cross lines meet, because a + 0.5
    // cancels there. A smaller a bends it more: a = 0.5 ends at 1 / 1.5, about 0.67. Taking a <= 0
    // separately also avoids 0 / 0 at t = 0.
    const float v = a <= 0.0f ? t : (a + 0.5f) * t / (a + t);
    points.push_back(place(inner, t, v));
  }
  return points;
}

void channel_curves_plot(kit::Ui& layout, kit::Rect rect, const std::array<float, 3>& saturations,
                         const std::array<float, 3>& hues_degrees) {
  const kit::Painter p = layout.painter().with_clip_rect(rect);
  const float r =
      theme::metric(&Metrics::row_r) - theme::metric(&Metrics::group_inset) - theme::metric(&Metrics::cell_gap);
  p.rect_filled(rect, kit::CornerRadius::from_points(r), gray_by_palette(0xf5, 0x1f));
  const kit::Rect inner = rect.expand(-10.0f);
  const kit::Stroke cross{1.0f, gray_by_palette(0xe4, 0x30)};
  p.line_segment(place(inner, 0.5f, 0.0f), place(inner, 0.5f, 1.0f), cross);
  p.line_segment(place(inner, 0.0f, 0.5f), place(inner, 1.0f, 0.5f), cross);
  // The diagonal in dashes 3 long with gaps of 3.
  const kit::Stroke dash{1.0f, gray_by_palette(0x4a, 0xa3)};
  const kit::Vec2 from = place(inner, 0.0f, 0.0f), to = place(inner, 1.0f, 1.0f);
  const float length = (to - from).length();
  // A zero length never enters the loop, so the divisions by length are safe from zero; the final
  // dash is cut at the end of the diagonal.
  for (float s = 0.0f; s < length; s += 6.0f) {
    const float e = std::min(s + 3.0f, length);
    p.line_segment(from + (to - from) * (s / length), from + (to - from) * (e / length), dash);
  }
  for (std::size_t layer = 0; layer < 3; ++layer) {
    // The hue becomes an angle in the OKLab a/b plane at fixed lightness 0.7 and chroma 0.15, so
    // the three lines differ in hue alone.
    const float h = hues_degrees[layer] * 0.017453292f;
    const auto rgb = gamut::oklab_to_srgb({0.7f, 0.15f * std::cos(h), 0.15f * std::sin(h)});
    p.polyline(channel_curve(inner, saturations[layer]), false, {1.4f, kit::Color32::from_rgb(rgb[0], rgb[1], rgb[2])});
  }
}

RowsHeight three_rows_height() {
  const float row = theme::metric(&Metrics::row_h);
  // Three rows have two gaps between them: a row of 20 and a gap of 4 would give 68 and 60.
  return {3.0f * row + 2.0f * theme::metric(&Metrics::row_gap), 3.0f * row};
}

}  // namespace talvane::sidebar::modules
