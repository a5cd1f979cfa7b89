// The qualifier strip and the qualifier editor that stacks one strip per axis.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "film_simulation/grading/inspect.hpp"
#include "sidebar/complex/draw/editors.hpp"
#include "sidebar/complex/draw/paint_support.hpp"
#include "sidebar/complex/strip.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/toggle.hpp"

namespace talvane::sidebar::complex {

namespace {

using fs::Axis;
using theme::Fonts;
using theme::Metrics;
namespace toggle = widgets::toggle;

// The name is drawn in the strip's head and also goes into the strip's id in qualifier_editor, so
// two axes must not share one.
std::string_view axis_name(Axis axis) {
  switch (axis) {
    case Axis::Lightness:
      return "Lightness";
    case Axis::Chroma:
      return "Chroma";
    case Axis::Hue:
      return "Hue";
  }
  return "Lightness";
}

// The upper end of the range that paint_samples spreads the 256 samples over; the lower end is 0
// for each axis.
float domain_top(Axis axis) {
  switch (axis) {
    case Axis::Lightness:
      return 1.0f;
    case Axis::Chroma:
      return fs::CHROMA_SCALE_TOP;
    case Axis::Hue:
      return 360.0f;
  }
  return 1.0f;
}

// The ground: vertical strips shaded in OkLCh by the window's weight, cut to the plot's
// rounded silhouette.
void paint_ground(const kit::Painter& painter, kit::Rect p, const fs::AxisWindow& w, float hue) {
  const float strip_w = theme::metric(&Metrics::track_strip_w);
  // Enough strips that none is wider than the metric, within 8 to 512: a plot 300 wide with strips
  // of 2 gets 150.
  const int n = static_cast<int>(std::clamp(std::ceil(p.width() / strip_w), 8.0f, 512.0f));
  // Capped at half the height so that the top and bottom insets of a column cannot cross in a low
  // plot.
  const float r = std::max(std::min(theme::metric(&Metrics::complex_strip_plot_r), p.height() / 2.0f), 0.0f);
  kit::Mesh mesh;
  mesh.vertices.reserve(2 * static_cast<std::size_t>(n + 1));
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float x = p.min.x + t * p.width();
    const float inset = rounded_inset(t * p.width(), p.width(), r);
    const float v = fs::axis_from_unit(w.axis, t);
    // A disabled window counts as full weight along the whole axis, so the ground shows the plain
    // axis colours, dimmed below, and not the window's shape.
    const float weight = w.enabled ? std::clamp(w.weight(v), 0.0f, 1.0f) : 1.0f;
    const auto lch = strip_ground_lch(w.axis, v, weight, hue);
    kit::Color32 c = lch_colour(lch[0], lch[1], lch[2]);
    if (!w.enabled) c = dimmed(c);
    mesh.vertices.push_back({{x, p.min.y + inset}, {}, c});
    mesh.vertices.push_back({{x, p.max.y - inset}, {}, c});
    if (i > 0) {
      // Column k owns vertices 2k at the top and 2k + 1 at the bottom. Two triangles join it to
      // the column before: for k = 1 they are (0, 1, 2) and (1, 2, 3).
      const auto k = static_cast<std::uint32_t>(i);
      mesh.add_triangle(2 * k - 2, 2 * k - 1, 2 * k);
      mesh.add_triangle(2 * k - 1, 2 * k, 2 * k + 1);
    }
  }
  painter.mesh(mesh);
}

// Draws the samples as a translucent area standing on the plot's bottom edge, with a line along
// its top. A disabled strip gets fainter whites instead of going through `dimmed`.
void paint_samples(const kit::Painter& painter, kit::Rect p, Axis axis, const std::array<float, 256>& samples,
                   bool off) {
  std::vector<fs::StripPoint> points;
  points.reserve(256);
  fs::qualifier_strip_samples(axis, 0.0f, domain_top(axis), samples, 0, 256, {p.min.x, p.max.y, p.width(), p.height()},
                              points);
  kit::Mesh area;
  const kit::Color32 fill = white_at(off ? 17 : 46);
  for (const fs::StripPoint& q : points) {
    area.vertices.push_back({{q.x, q.y}, {}, fill});
    area.vertices.push_back({{q.x, p.max.y}, {}, fill});
  }
  // Written as k + 1 < size because size - 1 would wrap round on an empty list.
  for (std::uint32_t k = 0; k + 1 < points.size(); ++k) {
    area.add_triangle(2 * k, 2 * k + 1, 2 * k + 2);
    area.add_triangle(2 * k + 1, 2 * k + 2, 2 * k + 3);
  }
  painter.mesh(area);
  std::vector<kit::Vec2> line;
  line.reserve(points.size());
  for (const fs::StripPoint& q : points) line.push_back({q.x, q.y});
  painter.polyline(line, false, {1.5f, white_at(off ? 14 : 36)});
}

// Dashes and gaps are equally long and the last dash is cut at `bottom`: from 0 to 8 with a dash
// of 3, it draws 0 to 3 and 6 to 8.
void dashed_vertical(const kit::Painter& painter, float x, float top, float bottom, float dash, kit::Stroke stroke) {
  // A dash of zero would never move `y` on and the loop would not end; the negated test turns NaN
  // away as well.
  if (!(dash > 0.0f)) return;
  for (float y = top; y < bottom; y += 2.0f * dash)
    painter.line_segment({x, y}, {x, std::min(y + dash, bottom)}, stroke);
}

void paint_handles(const kit::Painter& painter, kit::Rect p, const fs::AxisWindow& w, const StripMetrics& m,
                   const std::array<bool, 4>& lit) {
  const bool off = !w.enabled;
  const auto maybe_dim = [off](kit::Color32 c) { return off ? dimmed(c) : c; };
  const RowRect rp = from_kit(p);
  const float dash = theme::metric(&Metrics::complex_strip_fade_dash);
  // Handles 0 and 3 are the outer ends of the window, drawn as a dashed line with a diamond.
  // Handles 1 and 2, the inner pair, follow as solid edges with a round dot and so lie on top
  // where they meet.
  for (const std::size_t i : {std::size_t{0}, std::size_t{3}}) {
    const float x = strip_value_x(w.axis, rp, w.handles[i], m.handle_r);
    dashed_vertical(painter, x, p.min.y, p.max.y, dash, {1.0f, off ? white_at(49) : white_at(128)});
    const float cy = m.diamond_y(rp);
    // Half the diagonal of a square with side `m.diamond`: a side of 8 gives about 5.66, and 7.35
    // when lit.
    const float s = m.diamond * std::sqrt(2.0f) / 2.0f * (lit[i] ? 1.3f : 1.0f);
    const kit::Vec2 diamond[4] = {{x, cy - s}, {x + s, cy}, {x, cy + s}, {x - s, cy}};
    const kit::Color32 fill = lit[i] ? maybe_dim(kit::kWhite) : (off ? white_at(78) : white_at(204));
    painter.convex_polygon(diamond, fill, {});
  }
  const float edge = theme::metric(&Metrics::complex_strip_edge_w);
  for (const std::size_t i : {std::size_t{1}, std::size_t{2}}) {
    const float x = strip_value_x(w.axis, rp, w.handles[i], m.handle_r);
    painter.rect_filled({{x - edge / 2.0f, p.min.y}, {x + edge / 2.0f, p.max.y}}, {}, maybe_dim(kit::kWhite));
    const float radius = m.handle_r + (lit[i] ? 1.3f : 0.0f);
    const kit::Vec2 centre{x, m.dot_y(rp)};
    // The shadow is one point lower and one point larger than the dot, and is painted first so
    // that just its rim shows.
    painter.circle_filled(centre + kit::Vec2{0.0f, 1.0f}, radius + 1.0f,
                          kit::Color32::from_rgba_premultiplied(0, 0, 0, 90));
    painter.circle_filled(centre, radius, maybe_dim(kit::kWhite));
  }
}

}  // namespace

// Runs one strip for one frame: head and switch, plot, then the pointer's work on the plot.
// Painting comes before the drag is applied, so a moved handle shows at its new place on the next
// frame. A grab lives in the context's temporary memory under `id` from the start of a drag to its
// end, which is why `id` must be unique among the strips. The result is true when the switch, a
// drag or a double click reports a change.
bool qualifier_strip(kit::Ui& ui, fs::AxisWindow& w, const std::array<float, 256>* samples, kit::Id id, float hue) {
  const StripMetrics m = StripMetrics::live();
  // Read before the switch runs, so the head's ink follows the state the frame began with.
  const bool off_at_start = !w.enabled;
  snapped_space(ui, theme::metric(&Metrics::complex_plot_head_above));

  // The header: the name, the plateau's readout and the switch.
  const float width = ui.available_size().x;
  const kit::Rect head = ui.allocate_space({width, theme::metric(&Metrics::switch_list_h)});
  const float cy = head.center().y;
  const kit::Vec2 switch_size{theme::metric(&Metrics::switch_list_w), theme::metric(&Metrics::switch_list_h)};
  const kit::Rect box{{head.max.x - switch_size.x, cy - switch_size.y / 2.0f}, {head.max.x, cy + switch_size.y / 2.0f}};
  bool changed = toggle::paint({toggle::ToggleForm::List, {}, w.enabled, true}, ui, box).changed;
  const auto head_ink = [&](kit::Color32 light, kit::Color32 dark) {
    const kit::Color32 c = widgets::by_palette(light, dark);
    return off_at_start ? dimmed(c) : c;
  };
  ui.painter().text({head.min.x + theme::metric(&Metrics::row_pad), cy}, {kit::Align::Min, kit::Align::Center},
                    axis_name(w.axis), kit::FontId::proportional(theme::font(&Fonts::label)),
                    head_ink(kit::Color32::from_gray(26), kit::Color32::from_gray(212)));
  ui.painter().text({box.min.x - 8.0f, cy}, {kit::Align::Max, kit::Align::Center}, strip_readout(w),
                    kit::FontId::proportional(theme::font(&Fonts::note)),
                    head_ink(kit::Color32::from_gray(92), kit::Color32::from_gray(138)));
  snapped_space(ui, theme::metric(&Metrics::complex_plot_head_gap));

  // The plot.
  const kit::Rect p = ui.allocate_space({width, theme::metric(&Metrics::complex_strip_plot_h)});
  const RowRect rp = from_kit(p);
  const kit::Response resp = ui.interact(p, id, kit::Sense::click_and_drag());
  kit::Memory& memory = ui.ctx().memory();
  // A stored grab goes before the hover test, so the held handle stays lit while the pointer
  // passes close to another one.
  std::optional<StripGrab> target = memory.get_temp<StripGrab>(id);
  const std::optional<kit::Vec2> pointer = ui.ctx().pointer().pos;
  if (!target && resp.hovered && pointer) target = strip_handles(rp, w, pointer->x, pointer->y, m);

  // Just the painting is skipped for a plot outside the clip; the input below still runs, so a
  // drag under way goes on.
  if (shown(ui, p)) {
    const kit::Painter& painter = ui.painter();
    paint_ground(painter, p, w, hue);
    if (samples) paint_samples(painter, p, w.axis, *samples, !w.enabled);
    paint_handles(painter, p, w, m, strip_highlight(target));
    // Painted last, to cover whatever the samples and handles put into the corners that the ground
    // leaves free.
    mask_corners(painter, p, theme::metric(&Metrics::complex_strip_plot_r), card_colour());
  }

  if (resp.drag_started) {
    // The place of the press decides which handle is taken, as the pointer may have moved on by
    // the time the drag is recognised.
    const std::optional<kit::Vec2> at = resp.press_origin ? resp.press_origin : resp.interact_pointer_pos;
    if (at) {
      const auto grab = strip_grab_at(rp, w, at->x, at->y, ui.ctx().modifiers().alt, m);
      // A press that takes no handle stores nothing, and a change made by the switch is still
      // reported.
      if (!grab) return changed;
      memory.insert_temp(id, *grab);
    }
  }
  if (resp.dragged) {
    const std::optional<kit::Vec2> at = resp.interact_pointer_pos ? resp.interact_pointer_pos : pointer;
    if (auto grab = memory.get_temp<StripGrab>(id); grab && at) {
      changed |= strip_drag(rp, w, *grab, at->x, at->y, m);
      // `grab` is a copy, so it is stored back; anything strip_drag alters in it would otherwise
      // be lost by the next frame.
      memory.insert_temp(id, *grab);
    }
  }
  // Comes after the drag step, so a last movement in the same frame is still applied before the
  // grab goes.
  if (resp.drag_stopped) memory.remove<StripGrab>(id);
  if (resp.double_clicked) {
    const std::optional<kit::Vec2> at = resp.interact_pointer_pos ? resp.interact_pointer_pos : pointer;
    if (at) {
      strip_reset_gamma(rp, w, at->x, m.handle_r);
      changed = true;
    }
  }
  return changed;
}

bool qualifier_editor(kit::Ui& ui, fs::Qualifier& q, const fs::MaskStatistics* stats, std::span<const Axis> axes,
                      kit::Id id) {
  // The middle of the hue window's outer handles, so 20 and 80 give 50, or a fixed metric without
  // a hue window. Taken once before the loop, so that the strips of one frame share a hue even
  // while the hue window is being dragged.
  const float hue =
      q.hue ? (q.hue->handles[0] + q.hue->handles[3]) / 2.0f : theme::metric(&Metrics::complex_default_band_hue);
  bool changed = false;
  for (const Axis axis : axes) {
    fs::AxisWindow* w = axis == Axis::Lightness ? &q.lightness
                        : axis == Axis::Chroma  ? &q.chroma
                                                : (q.hue ? &*q.hue : nullptr);
    // Just the hue window is optional; without one its strip takes no room at all.
    if (!w) continue;
    const std::array<float, 256>* samples = nullptr;
    if (stats)
      samples = axis == Axis::Lightness ? &stats->lightness : axis == Axis::Chroma ? &stats->chroma : &stats->hue;
    // With |= the strip is drawn even when an earlier one has changed; a short-circuiting || would
    // drop it from the frame.
    changed |= qualifier_strip(ui, *w, samples, id.with(axis_name(axis)), hue);
    snapped_space(ui, theme::metric(&Metrics::card_pad));
  }
  return changed;
}

// Rounds a rectangle by painting over its corners instead of clipping, so `colour` must match what
// lies around it. The ramp's plot uses it too.
void mask_corners(const kit::Painter& painter, kit::Rect rect, float radius, kit::Color32 colour) {
  if (!(radius > 0.0f)) return;
  // Each corner: the corner point, then the quarter circle one radius in, clockwise.
  struct Corner {
    kit::Vec2 point, centre;
    float start;  // degrees, y down
  };
  const Corner corners[4] = {
      {rect.min, rect.min + kit::Vec2{radius, radius}, 180.0f},
      {{rect.max.x, rect.min.y}, {rect.max.x - radius, rect.min.y + radius}, 270.0f},
      {rect.max, rect.max - kit::Vec2{radius, radius}, 0.0f},
      {{rect.min.x, rect.max.y}, {rect.min.x + radius, rect.max.y - radius}, 90.0f},
  };
  // A fan from the corner point, which sees the whole arc.
  kit::Mesh mesh;
  for (const Corner& c : corners) {
    // A corner adds twelve vertices, its point and eleven on the arc, so the bases are 0, 12, 24
    // and 36.
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back({c.point, {}, colour});
    for (int k = 0; k <= 10; ++k) {
      // Ten steps of 9 degrees make the quarter turn. With y down, the top left corner runs from
      // 180, the left end of its arc, to 270, the top.
      const float a = (c.start + 9.0f * static_cast<float>(k)) * 0.017453292f;
      mesh.vertices.push_back({{c.centre.x + radius * std::cos(a), c.centre.y + radius * std::sin(a)}, {}, colour});
      if (k > 0)
        mesh.add_triangle(base, base + static_cast<std::uint32_t>(k), base + static_cast<std::uint32_t>(k) + 1);
    }
  }
  painter.mesh(mesh);
}

}  // namespace talvane::sidebar::complex
