#pragma once
// The small figures two module panels draw under their sliders: the Scanner's tone curve
// over the scan's histograms, and the Film Density module's three DIR saturation curves.
// Both paint into a rectangle the calling row allocated, clipped to it, and take no
// input. A plot point (u, v) in 0..1 lands at (left + u x width, bottom - v x height) of
// the figure's inner rectangle.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "film_simulation/scan/scan_analysis.hpp"
#include "film_simulation/scan/scanner.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::modules {

namespace kit = ui::kit;

struct HistogramPair {
  const film_simulation::Histogram& filled;  // drawn as an area
  const film_simulation::Histogram& line;    // drawn as a line over it
};

// The tone-curve figure as points on screen.
struct ToneFigure {
  kit::Rect inner;
  std::vector<kit::Vec2> filled;  // 258 points, or none when there is nothing to draw
  std::vector<kit::Vec2> line;
  std::vector<kit::Vec2> curve;  // 193 points
  kit::Vec2 pivot;
  struct Label {
    std::string_view text;
    kit::Vec2 anchor;
  };
  std::array<Label, 3> labels;  // "toe", "pivot", "shoulder"
};
ToneFigure tone_figure(kit::Rect rect, const film_simulation::ToneCurve& curve,
                       const std::optional<HistogramPair>& histograms);

namespace scanner {
void tone_curve(kit::Ui& layout, kit::Rect rect, const film_simulation::ToneCurve& curve,
                const std::optional<HistogramPair>& histograms);
}  // namespace scanner

// The points of one layer's curve t -> (a + 0.5) t / (a + t) (the diagonal for a <= 0)
// across `inner`: one segment per whole point of its width, 8 to 96 segments.
std::vector<kit::Vec2> channel_curve(kit::Rect inner, float saturation);
void channel_curves_plot(kit::Ui& layout, kit::Rect rect, const std::array<float, 3>& saturations,
                         const std::array<float, 3>& hues_degrees);

struct RowsHeight {
  float with_gaps = 0.0f;  // 3 row_h + 2 row_gap
  float rows = 0.0f;       // 3 row_h
};
RowsHeight three_rows_height();

}  // namespace talvane::sidebar::modules
