// The ramp editor: its head row with the driver picker and readout, and its plot.
#include <algorithm>
#include <cmath>
#include <optional>

#include "gamut/oklab.hpp"
#include "sidebar/complex/draw/editors.hpp"
#include "sidebar/complex/draw/paint_support.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"

namespace talvane::sidebar::complex {

namespace {

using fs::Axis;
using theme::Fonts;
using theme::Metrics;
using widgets::by_palette;
using widgets::gray_by_palette;

// The driver picker at the head's right end; true when a cell was clicked. Its left edge
// goes to `left`.
bool driver_picker(kit::Ui& ui, kit::Rect head, Ramp& ramp, kit::Id id, float& left) {
  // The pill's width follows from its three cells: a pad of 2, cells of 16 and gaps of 2 give 4 +
  // 48 + 4 = 56. It is laid out from the head's right end, and `left` tells ramp_editor where the
  // readout has to stop.
  const float pad = theme::metric(&Metrics::complex_pick_pad), cell = theme::metric(&Metrics::complex_pick_cell),
              gap = theme::metric(&Metrics::complex_pick_gap), h = theme::metric(&Metrics::complex_pick_h);
  const float w = 2.0f * pad + 3.0f * cell + 2.0f * gap;
  const float cy = head.center().y;
  const kit::Rect pill{{head.max.x - w, cy - h / 2.0f}, {head.max.x, cy + h / 2.0f}};
  left = pill.min.x;
  ui.painter().rect_filled(pill, kit::CornerRadius::from_points(h / 2.0f), gray_by_palette(0xe4, 0x30));
  static constexpr Axis AXES[3] = {Axis::Lightness, Axis::Chroma, Axis::Hue};
  static constexpr std::string_view LETTERS[3] = {"L", "C", "H"};
  bool clicked = false;
  for (std::size_t k = 0; k < 3; ++k) {
    const float x = pill.min.x + pad + static_cast<float>(k) * (cell + gap);
    const kit::Rect r{{x, cy - cell / 2.0f}, {x + cell, cy + cell / 2.0f}};
    // The extra "driver" and `k` keep the cells' ids apart from each other and from the plot,
    // which uses `id` itself.
    const kit::Response resp = ui.interact(r, id.with("driver").with(k), kit::Sense::clicks());
    const bool current = ramp.driver == AXES[k];
    if (current)
      ui.painter().circle_filled(r.center(), cell / 2.0f, gray_by_palette(0xff, 0x4d));
    else if (resp.hovered)
      ui.painter().circle_filled(r.center(), cell / 2.0f, gray_by_palette(0xe8, 0x2e));
    const kit::Color32 ink = current ? gray_by_palette(0x1a, 0xff) : gray_by_palette(0x4a, 0xa3);
    ui.painter().text(r.center(), {kit::Align::Center, kit::Align::Center}, LETTERS[k],
                      kit::FontId::proportional(theme::font(&Fonts::head_cell)), ink);
    if (resp.clicked) {
      clicked = true;
      ramp_set_driver(ramp, AXES[k]);
    }
  }
  return clicked;
}

// Paints from back to front: flat ground, translucent colour mesh, zero line, curve, anchors,
// corner masks. The masks must come last, since the mesh fills the full rectangle, corners
// included.
void paint_plot(const kit::Painter& painter, kit::Rect rect, const RampPlot& plot, const RampKind& kind,
                const Ramp& ramp, const fs::Qualifier& q, bool fold, const std::optional<RampGrab>& target) {
  const float radius = theme::metric(&Metrics::complex_strip_plot_r);
  painter.rect_filled(rect, kit::CornerRadius::from_points(radius), gray_by_palette(0xf5, 0x1f));

  // What the band makes of each (driver position, value) pair, translucent.
  kit::Mesh mesh;
  constexpr auto COLUMNS = static_cast<std::uint32_t>(RAMP_GROUND_COLUMNS);
  const RowRect area = from_kit(rect);
  for (int j = 0; j < RAMP_GROUND_ROWS; ++j)
    for (int i = 0; i < RAMP_GROUND_COLUMNS; ++i) {
      // Divided by the count less one, so the first and last columns fall exactly on the plot's
      // edges; the rows do the same.
      const float x = rect.min.x + rect.width() * static_cast<float>(i) / static_cast<float>(RAMP_GROUND_COLUMNS - 1);
      const float y = rect.min.y + rect.height() * static_cast<float>(j) / static_cast<float>(RAMP_GROUND_ROWS - 1);
      const auto lab = ramp_ground_lab(kind, q, ramp.driver, ramp_ground_position(plot, i),
                                       ramp_ground_value(plot, area, j));
      const auto rgb = gamut::oklab_to_srgb({lab[0], lab[1], lab[2]});
      // Alpha 114 of 255 is about 45 percent, which lets the flat ground show through. The colour
      // is handed over unmultiplied because `rgb` has not been scaled by that alpha.
      mesh.vertices.push_back({{x, y}, {}, kit::Color32::from_rgba_unmultiplied(rgb[0], rgb[1], rgb[2], 114)});
      if (i > 0 && j > 0) {
        // Vertices are stored row by row, and a vertex closes the cell above and to the left of
        // it, whose other corners are already in the mesh. With 10 columns, i = 1 and j = 1 give
        // br 11, bl 10, tr 1 and tl 0.
        const std::uint32_t br = static_cast<std::uint32_t>(j) * COLUMNS + static_cast<std::uint32_t>(i);
        const std::uint32_t bl = br - 1, tr = br - COLUMNS, tl = tr - 1;
        mesh.add_triangle(tl, tr, br);
        mesh.add_triangle(tl, br, bl);
      }
    }
  painter.mesh(mesh);

  const float zero = plot.y_of(0.0f);
  painter.line_segment({rect.min.x, zero}, {rect.max.x, zero}, {1.0f, white_at(56)});

  // `fold` comes from the caller and turns the curve and both anchors red; the readout in the head
  // follows the same flag.
  const kit::Color32 ink = fold ? warning_red() : kit::kWhite;
  // About one step for each point of width, within 8 to 300: a plot 250.6 wide gets 250 steps and
  // 251 points.
  const int n = static_cast<int>(std::clamp(std::floor(rect.width()), 8.0f, 300.0f));
  std::vector<kit::Vec2> curve;
  curve.reserve(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) {
    const float t = static_cast<float>(k) / static_cast<float>(n);
    const float d = plot.position_at_fraction(t);
    // The same `d` goes into all three arguments, so the curve needs no separate case for each
    // driver.
    curve.push_back({plot.inner.left + t * plot.inner.width(), plot.y_of(ramp.at(d, d, d))});
  }
  painter.polyline(curve, false, {2.0f, ink});

  const float anchor_r = theme::metric(&Metrics::complex_ramp_anchor_r);
  for (std::uint8_t a = 0; a < 2; ++a) {
    // A grabbed or hovered anchor lights itself. A segment target lights anchor 0 or 1 when its
    // part names one, and both when its part is 2.
    const bool lit = target && ((target->kind == RampGrab::Anchor && target->part == a) ||
                                (target->kind == RampGrab::Segment && (target->part == a || target->part == 2)));
    const float d = a == 0 ? ramp.d0 : ramp.d1, v = a == 0 ? ramp.v0 : ramp.v1;
    painter.circle_filled({plot.x_of(d), plot.y_of(v)}, anchor_r + (lit ? 1.3f : 0.0f), ink);
  }
  mask_corners(painter, rect, radius, card_colour());
}

}  // namespace

// Runs the ramp's head and plot for one frame. The plot is painted before a drag or double click
// is applied, so their effect shows on the next frame. Between frames the grab is kept in the
// context's temporary memory under `id`. The result is true when the picker, a drag or a double
// click has acted, without comparing old and new values.
bool ramp_editor(kit::Ui& ui, const RampKind& kind, Ramp& ramp, std::string_view name, const fs::Qualifier& q,
                 float min, float max, bool fold, kit::Id id) {
  bool changed = false;
  snapped_space(ui, theme::metric(&Metrics::complex_plot_head_above));
  const float width = ui.available_size().x;
  const kit::Rect head = ui.allocate_space({width, theme::metric(&Metrics::complex_pick_h)});
  const float cy = head.center().y;
  ui.painter().text({head.min.x + theme::metric(&Metrics::row_pad), cy}, {kit::Align::Min, kit::Align::Center}, name,
                    kit::FontId::proportional(theme::font(&Fonts::label)), gray_by_palette(0x1a, 0xd4));
  float readout_right = head.max.x;
  // Just the Adjust kind lets the user choose the driver; for other kinds the readout takes the
  // head's right end. With the picker there, it stops 8 points short of the pill.
  if (kind.kind == RampKind::Adjust) {
    float left = head.max.x;
    changed |= driver_picker(ui, head, ramp, id, left);
    readout_right = left - 8.0f;
  }
  ui.painter().text({readout_right, cy}, {kit::Align::Max, kit::Align::Center}, ramp_readout(kind, ramp, min, max),
                    kit::FontId::proportional(theme::font(&Fonts::note)),
                    fold ? warning_red() : gray_by_palette(0x5c, 0x8a));

  snapped_space(ui, theme::metric(&Metrics::complex_plot_head_gap));
  const kit::Rect rect = ui.allocate_space({width, theme::metric(&Metrics::complex_ramp_h)});
  const kit::Response resp = ui.interact(rect, id, kit::Sense::click_and_drag());
  // Built after the picker has run, so a driver chosen in this frame already sets the domain.
  // Painting, hit test and drag share this one mapping and so agree on where the anchors are.
  const RampPlot plot = RampPlot::of(from_kit(rect), theme::metric(&Metrics::complex_ramp_anchor_r),
                                     ramp_domain(ramp.driver, q), min, max);
  const float grab_reach = theme::metric(&Metrics::complex_point_grab);
  kit::Memory& memory = ui.ctx().memory();
  std::optional<RampGrab> target = memory.get_temp<RampGrab>(id);
  const std::optional<kit::Vec2> pointer = ui.ctx().pointer().pos;
  // Hovering is judged by x alone, while the grab taken at the start of a drag also looks at y.
  if (!target && resp.hovered && pointer) target = ramp_hit(plot, ramp, pointer->x, grab_reach);

  if (shown(ui, rect)) paint_plot(ui.painter(), rect, plot, kind, ramp, q, fold, target);

  if (resp.drag_started) {
    const std::optional<kit::Vec2> at = resp.press_origin ? resp.press_origin : resp.interact_pointer_pos;
    // A press that takes hold of nothing stores no grab, and the drag step below then leaves the
    // ramp alone.
    if (at)
      if (const auto grab = ramp_grab_at(plot, ramp, at->x, at->y, grab_reach)) memory.insert_temp(id, *grab);
  }
  if (resp.dragged) {
    const std::optional<kit::Vec2> at = resp.interact_pointer_pos ? resp.interact_pointer_pos : pointer;
    if (auto grab = memory.get_temp<RampGrab>(id); grab && at) {
      ramp_drag(plot, ramp, *grab, at->x, at->y);
      // Stored back because `grab` is a copy: what ramp_drag alters in it has to reach the next
      // frame.
      memory.insert_temp(id, *grab);
      changed = true;
    }
  }
  if (resp.drag_stopped) memory.remove<RampGrab>(id);
  if (resp.double_clicked) {
    // A double click anywhere on the plot flattens the ramp to 0; the anchors' positions and the
    // driver stay as they are.
    ramp.v0 = ramp.v1 = 0.0f;
    changed = true;
  }
  return changed;
}

}  // namespace talvane::sidebar::complex
