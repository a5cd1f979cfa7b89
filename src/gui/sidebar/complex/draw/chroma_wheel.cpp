// The chroma wheel of a Selective band: nothing on it takes input.
#include <algorithm>
#include <cmath>

#include "film_simulation/grading/inspect.hpp"
#include "gamut/oklab.hpp"
#include "sidebar/complex/draw/editors.hpp"
#include "sidebar/complex/draw/paint_support.hpp"
#include "sidebar/complex/wheel.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::complex {

namespace {

using theme::Metrics;
using widgets::by_palette;
using widgets::gray_by_palette;

constexpr float RADIANS = 0.017453292f;

// A faint tint of every hue, counter-clockwise from the right (Oklab a right, b up).
void paint_tint(const kit::Painter& painter, const WheelGeometry& g, bool light) {
  // Three rings of 96 vertices lie at radius 0, one half and full. The innermost ring falls on one
  // point but keeps a vertex per hue, so each sector has its own colour right up to the centre.
  kit::Mesh mesh;
  constexpr std::uint32_t N = 96;
  for (std::uint32_t ring = 0; ring < 3; ++ring)
    for (std::uint32_t m = 0; m < N; ++m) {
      // 3.75 degrees is 360 / 96, so it has to change together with `N`.
      const float theta = static_cast<float>(m) * 3.75f * RADIANS;
      const float r = static_cast<float>(ring) * g.radius / 2.0f;
      // Lightness and chroma are the same on all rings; the tint varies with the hue alone.
      auto rgb = gamut::oklab_to_srgb({0.72f, 0.37f * std::cos(theta), 0.37f * std::sin(theta)});
      if (!light) rgb = dark_dimmed(rgb);
      // Premultiplied channels must not exceed their alpha: 5% of 255 is 12.75, which rounds to
      // 13, the alpha used below.
      const auto faint = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.05f)); };
      // The sine is subtracted because screen y grows downwards, while b has to point up.
      mesh.vertices.push_back({{g.cx + r * std::cos(theta), g.cy - r * std::sin(theta)},
                               {},
                               kit::Color32::from_rgba_premultiplied(faint(rgb[0]), faint(rgb[1]), faint(rgb[2]), 13)});
    }
  for (std::uint32_t band = 0; band < 2; ++band)
    for (std::uint32_t m = 0; m < N; ++m) {
      // The modulo joins vertex 95 back to 0 and closes the ring.
      const std::uint32_t next = (m + 1) % N, in = band * N, out = (band + 1) * N;
      mesh.add_triangle(in + m, out + m, out + next);
      mesh.add_triangle(in + m, out + next, in + next);
    }
  painter.mesh(mesh);
}

// The selection as a veil: a strip of triangles between the inner and outer arcs.
void paint_selection(const kit::Painter& painter, const RegionArcs& arcs) {
  kit::Mesh mesh;
  const kit::Color32 veil = kit::Color32::from_rgba_premultiplied(0, 0, 0, 140);
  // The shorter arc sets the count, so arcs of unequal length are not read past their end.
  const std::size_t n = std::min(arcs.inner.size(), arcs.outer.size());
  for (std::size_t k = 0; k < n; ++k) {
    mesh.vertices.push_back({{arcs.inner[k].x, arcs.inner[k].y}, {}, veil});
    mesh.vertices.push_back({{arcs.outer[k].x, arcs.outer[k].y}, {}, veil});
  }
  // Written as k + 1 < n because n is unsigned: n - 1 would wrap for empty arcs and the loop would
  // run away.
  for (std::uint32_t k = 0; k + 1 < n; ++k) {
    mesh.add_triangle(2 * k, 2 * k + 1, 2 * k + 2);
    mesh.add_triangle(2 * k + 1, 2 * k + 2, 2 * k + 3);
  }
  painter.mesh(mesh);
}

// Adds one small square for each grid cell that `wheel_cell` places on the disc, all in a single
// mesh; cells without a result are skipped.
void paint_cells(const kit::Painter& painter, const fs::MaskStatistics& stats, const SelectiveBand& band, float l,
                 const WheelGeometry& g) {
  kit::Mesh mesh;
  for (std::size_t q = 0; q < stats.grid.size(); ++q) {
    const auto cell = wheel_cell(q, stats.grid[q], band, l, g);
    if (!cell) continue;
    kit::Color32 c;
    // Selected cells are lighter and get 1.35 times their chroma. The others are translucent, by
    // their value: 0 gives an alpha of 30 and 1 gives 76, so even a full cell stays faint.
    if (cell->selected) {
      c = lch_colour(0.9f, 1.35f * cell->chroma, cell->hue);
    } else {
      const kit::Color32 base = lch_colour(0.62f, cell->chroma, cell->hue);
      const auto alpha = static_cast<std::uint8_t>(std::clamp((0.4f + 0.6f * cell->value) * 76.0f, 0.0f, 255.0f));
      c = kit::Color32::from_rgba_unmultiplied(base.r, base.g, base.b, alpha);
    }
    const float a = cell->half;
    // Read before the four corners are appended, as the triangles count from the first of them.
    // The two triangles share the diagonal between corners 1 and 2.
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    const kit::Vec2 p{cell->centre.x, cell->centre.y};
    mesh.vertices.push_back({{p.x - a, p.y - a}, {}, c});
    mesh.vertices.push_back({{p.x + a, p.y - a}, {}, c});
    mesh.vertices.push_back({{p.x - a, p.y + a}, {}, c});
    mesh.vertices.push_back({{p.x + a, p.y + a}, {}, c});
    mesh.add_triangle(base, base + 1, base + 2);
    mesh.add_triangle(base + 2, base + 1, base + 3);
  }
  painter.mesh(mesh);
}

// The outline may come as several separate lines; each is converted to the toolkit's points and
// stroked by itself.
void stroke_region(const kit::Painter& painter, bool sector, const RegionArcs& arcs, float c_lo, kit::Stroke stroke) {
  if (!stroke.is_visible()) return;
  for (const auto& line : wheel_region_outline(sector, arcs, c_lo)) {
    std::vector<kit::Vec2> points;
    points.reserve(line.size());
    for (const WheelPoint& p : line) points.push_back({p.x, p.y});
    painter.polyline(points, false, stroke);
  }
}

}  // namespace

// Layers are painted from the bottom up: ground, tint, veil, cells, two outlines, centre dot and
// rim. The cells come after the veil so that it does not darken them. Without statistics the wheel
// still shows the selection, only without cells.
void chroma_wheel(kit::Ui& ui, const SelectiveBand& band, const fs::MaskStatistics* stats) {
  const float width = ui.available_size().x;
  const float s = std::min(width, theme::metric(&Metrics::complex_wheel_size));
  // The full width is taken so that the disc sits centred in it. The space is claimed before the
  // visibility test, because a wheel out of view must still hold its height or the rows below
  // would jump.
  const kit::Rect rect = ui.allocate_space({width, s + 2.0f * theme::metric(&Metrics::complex_wheel_air)});
  if (!shown(ui, rect)) return;
  const bool light = theme::LIGHT.load();
  const WheelGeometry g{rect.center().x, rect.center().y, s / 2.0f};
  const kit::Painter& painter = ui.painter();
  const kit::Vec2 centre{g.cx, g.cy};

  painter.circle_filled(centre, g.radius, gray_by_palette(0xe9, 0x0d));
  paint_tint(painter, g, light);
  const WheelRegion region = wheel_region(band);
  const float l = wheel_lightness(band);
  // Kept in a variable because the veil and the dark outline both follow these arcs; the second
  // outline asks for its own set.
  const RegionArcs selected = wheel_region_arcs(region, g, band, l, false);
  paint_selection(painter, selected);
  if (stats) paint_cells(painter, *stats, band, l, g);
  stroke_region(painter, region.sector, selected, region.c_lo,
                {1.5f, kit::Color32::from_rgba_premultiplied(0, 0, 0, 230)});
  stroke_region(painter, region.sector, wheel_region_arcs(region, g, band, l, true), region.c_lo,
                {2.0f, light ? kit::kBlack : kit::kWhite});
  painter.circle_filled(centre, 2.5f, text::ink());
  painter.circle_stroke(centre, g.radius, {1.0f, hairline()});
}

}  // namespace talvane::sidebar::complex
