/*
 * Carries out the drawing calls of a module body on a toolkit `Ui`. The row methods turn plain
 * `RowRect` and span arguments into what the row widgets take and pass their answers back; the
 * layout position lives in the `Ui`, so the order of the calls is the order of the rows. `child`
 * wraps a nested `Ui` in a second `KitArea`, and the band lists may run in a detached `Ui` so that
 * they stay editable inside a disabled one.
 */
#include "sidebar/controls/draw/kit_area.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "film_simulation/scan/scan_analysis.hpp"
#include "film_simulation/scan/scanner.hpp"
#include "sidebar/complex/draw/stock_picker.hpp"
#include "sidebar/complex/draw/editors.hpp"
#include "sidebar/modules/draw/curve_figures.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/control_rows.hpp"
#include "sidebar/widgets/row.hpp"
#include "sidebar/widgets/segmented.hpp"
#include "sidebar/widgets/slider_rows.hpp"
#include "sidebar/widgets/triple.hpp"

namespace talvane::sidebar::controls {

namespace {

namespace kit = ui::kit;
namespace rows = widgets::rows;
using theme::Metrics;

// `pair_of` hands the scan's histograms straight to the figure without converting them, so the two
// types have to stay one.
static_assert(std::is_same_v<Histogram256, film_simulation::Histogram>, "the figure's histograms are the scan's");

kit::Rect to_kit(RowRect r) { return {{r.left, r.top}, {r.right, r.bottom}}; }
RowRect from_kit(kit::Rect r) { return {r.min.x, r.min.y, r.max.x, r.max.y}; }

// Both histograms have to be there: with only one of them the figure is drawn with none, as it is
// for a null `h`.
std::optional<modules::HistogramPair> pair_of(const ScanHistograms* h) {
  if (!h || !h->filled || !h->line) return std::nullopt;
  return modules::HistogramPair{*h->filled, *h->line};
}

}  // namespace

// All the metrics are taken within one read of the tokens, so a row's sizes belong together. The
// two `_space` values are gaps passed through `on_grid`.
RowMetrics KitArea::metrics() {
  return theme::TOKENS.read([](const theme::Tokens& t) {
    const theme::Metrics& m = t.metric;
    return RowMetrics{.row_h = m.row_h,
                      .row_gap = m.row_gap,
                      .row_space = theme::on_grid(m.row_gap),
                      .tight_gap = m.tight_gap,
                      .row_pad = m.row_pad,
                      .group_inset = m.group_inset,
                      .puck_inset = m.puck_inset,
                      .switch_w = m.switch_w,
                      .name_w = m.ctl_name_w,
                      .col_gap = m.ctl_col_gap,
                      .wide_w = m.ctl_wide_w,
                      .right_pad = m.ctl_right_pad,
                      .table_space = theme::on_grid(m.ctl_table_gap)};
  });
}

float KitArea::cursor() { return ui_.available_rect().min.y; }

RowRect KitArea::available() { return from_kit(ui_.available_rect()); }

void KitArea::add_space(float points) { ui_.add_space(points); }

// The width is that of everything placed in this `Ui` so far, not just since `top`; only the
// vertical extent runs from `top` to the cursor.
RowRect KitArea::used_since(float top) {
  const kit::Rect used = ui_.min_rect();
  const kit::Rect all = ui_.max_rect();
  // An empty `Ui` has an inverted used rectangle, with min beyond max; the full width stands in
  // for it then.
  const bool any = used.min.x <= used.max.x;
  return {any ? used.min.x : all.min.x, top, any ? used.max.x : all.max.x, cursor()};
}

void KitArea::take(RowRect rect) { ui_.take(to_kit(rect)); }

// Runs `body` in a nested area and returns what it used. Without `rect` the child lies over the
// rest of this area and its used space is taken from it; with `rect` the caller has placed it, and
// nothing is taken here.
RowRect KitArea::child(std::optional<RowRect> rect, float opacity, bool inert, FunctionRef<void(DrawArea&)> body) {
  const kit::Rect r = rect ? to_kit(*rect) : ui_.available_rect();
  kit::Ui inner = ui_.child(r, kit::Layout::top_down());
  // A not-a-number or infinite opacity is ignored, leaving the child's opacity as it was made.
  if (std::isfinite(opacity)) inner.multiply_opacity(std::clamp(opacity, 0.0f, 1.0f));
  // Inert without the toolkit's own fading: the opacity alone says how faint it is.
  if (inert) inner.disable(false);
  KitArea area(inner);
  body(area);
  const kit::Rect used = inner.min_rect();
  // Nothing was drawn: a rectangle of full width and no height, so callers never see the inverted
  // one.
  if (used.min.x > used.max.x) return {r.min.x, r.min.y, r.max.x, r.min.y};
  if (!rect) ui_.take(used);
  return from_kit(used);
}

// Reports the position of a release wherever the pointer is, without testing it against this area;
// the caller compares it with its own rectangles.
std::optional<std::array<float, 2>> KitArea::secondary_click() {
  const kit::PointerFrame& p = ui_.ctx().pointer();
  if (!p.button(kit::PointerButton::Secondary).released || !p.pos) return std::nullopt;
  return std::array<float, 2>{p.pos->x, p.pos->y};
}

bool KitArea::curate_target(RowRect rect, ControlId id) { return rows::curate_target(ui_, to_kit(rect), id); }

bool KitArea::switch_row(std::string_view label, bool& on) { return rows::switch_row(ui_, label, on); }

bool KitArea::slider_row(const SliderSpec& spec, float& value, float default_value) {
  widgets::slider::Slider s = widgets::slider::from_spec(spec, value, default_value);
  return widgets::slider::show(s, ui_).response.changed;
}

void KitArea::reason_slider_row(const SliderSpec& spec, std::string_view reason, float value, float default_value) {
  widgets::slider::dimmed_slider(ui_, spec, std::string(reason), value, default_value);
}

// `on` comes by copy: a click on the switch is only reported in the result's second field, and the
// caller has to flip its flag. The value's change is reported apart from it.
PairEdit KitArea::switch_slider_row(const SliderSpec& spec, float& value, bool on, float default_value,
                                    float switch_opacity, float slider_opacity,
                                    std::optional<std::string_view> auto_text) {
  const auto r =
      rows::switch_slider_row(ui_, spec, value, on, default_value, switch_opacity, slider_opacity, auto_text);
  return {r.response.changed, r.switch_toggled};
}

bool KitArea::triple_row(std::string_view label, std::array<float, 3>& values) {
  return widgets::triple::show(ui_, label, values);
}

bool KitArea::choice_row(std::string_view label, std::span<const std::string_view> options,
                         std::span<const std::string_view> icons, std::uint64_t& position) {
  return rows::choice_row(ui_, label, options, icons, position);
}

bool KitArea::choice_grid_row(std::string_view caption, std::uint32_t columns,
                              std::span<const std::string_view> options, std::span<const std::string_view> badges,
                              std::optional<std::uint64_t> marked, std::uint64_t& position) {
  return rows::choice_grid_row(ui_, caption, columns, options, badges, marked, position);
}

SwitchChoiceEdit KitArea::switch_choice_row(std::string_view label, bool& on,
                                            std::span<const std::string_view> options, std::uint64_t& position,
                                            float switch_opacity, float picker_opacity) {
  const rows::SwitchChoiceRow r =
      rows::switch_choice_row(ui_, label, on, options, position, switch_opacity, picker_opacity);
  return {from_kit(r.switch_part), from_kit(r.picker), r.toggled, r.picked};
}

// The width still free decides how many columns the stock groups are balanced over, so this is
// worked out afresh on each call.
bool KitArea::stock_picker(ControlId id, bool print, std::uint64_t& position) {
  const std::vector<complex::StockColumn> columns =
      complex::balance_columns(complex::stock_groups(print), complex::stock_picker_columns(ui_.available_size().x));
  return complex::stock_picker(ui_, id, columns, position);
}

void KitArea::caption(std::string_view text, std::string_view suffix) { rows::caption(ui_, text, suffix); }

void KitArea::note(std::string_view text) { rows::note(ui_, text); }

bool KitArea::advanced_pill(bool open, bool dimmed) { return rows::advanced_pill(ui_, open, dimmed).clicked; }

std::optional<std::size_t> KitArea::buttons(std::span<const ButtonDef> buttons) {
  return rows::button_row(ui_, buttons);
}

std::optional<std::size_t> KitArea::commit(const ButtonDef& main, std::span<const RoundButtonDef> rounds) {
  return rows::commit_row(ui_, main, rounds);
}

void KitArea::matrix_header(std::string_view first, std::string_view second, float first_x, float second_x) {
  rows::matrix_header(ui_, first, second, first_x, second_x);
}

RowRect KitArea::name_row(std::string_view name) { return from_kit(rows::name_row(ui_, name)); }

bool KitArea::segmented_cell(RowRect cell, std::span<const std::string_view> options, std::uint64_t& position) {
  widgets::segmented::Segmented group{
      .group = {.kind = widgets::segmented::GroupKind::Row, .labels = {options.begin(), options.end()}},
      .selected = position};
  return widgets::segmented::show(group, ui_, to_kit(cell)).changed;
}

void KitArea::channel_curves(RowRect rect, const std::array<float, 3>& saturations, const std::array<float, 3>& hues) {
  modules::channel_curves_plot(ui_, to_kit(rect), saturations, hues);
}

// Three parts from top to bottom: a switch strip of `row_h`, the figure's well, and `pad` below
// it.
bool KitArea::tone_curve_row(std::string_view label, bool& on, const film_simulation::ToneCurve& curve,
                             const ScanHistograms* histograms) {
  const auto [row_h, pad, row_r] = theme::TOKENS.read([](const theme::Tokens& t) {
    return std::array<float, 3>{t.metric.row_h, t.metric.stock_pad, t.metric.row_r};
  });
  const float width = ui_.available_size().x;
  // The height follows the well's width up to 180 points: with width 300 and pad 10 it is 280 x
  // 0.62 = 173.6, while width 320 gives 186, cut to 180.
  const float figure_h = std::min((width - 2.0f * pad) * 0.62f, 180.0f);
  const widgets::Row row = widgets::allocate_row(ui_, {.height = figure_h + row_h + pad,
                                                       .pad_height = row_h,
                                                       .left = widgets::RowPadding::RidingSwitch,
                                                       .right = widgets::RowPadding::Pad});
  const kit::Rect strip{row.rect.min, {row.rect.max.x, row.rect.min.y + row_h}};
  const bool changed = rows::riding_switch(ui_, strip, label, on, row.content_left);
  const kit::Rect well{{row.rect.min.x + pad, row.rect.min.y + row_h}, {row.rect.max.x - pad, row.rect.max.y - pad}};
  const float r = row_r - pad;  // an item's radius inside a well
  // The top corners are 4 points tighter than the bottom ones, which follow the row's own corners
  // at a distance of `pad`.
  const std::uint8_t top = kit::CornerRadius::from_points(r - 4.0f).nw, bottom = kit::CornerRadius::from_points(r).nw;
  ui_.painter().rect_filled(well, {top, top, bottom, bottom}, widgets::gray_by_palette(0xe9, 0x1f));
  modules::scanner::tone_curve(ui_, well, curve, pair_of(histograms));
  return changed;
}

void KitArea::tone_figure(const film_simulation::ToneCurve& curve, const ScanHistograms* histograms) {
  const float width = ui_.available_size().x;
  const kit::Rect rect = ui_.allocate_space({width, std::min(0.62f * width, 180.0f)});
  // The two insets are subtracted so that the figure's corners can run parallel to the row's.
  const float radius = theme::metric(&Metrics::row_r) - theme::metric(&Metrics::group_inset) -
                       theme::metric(&Metrics::cell_gap);
  ui_.painter().rect_filled(rect, kit::CornerRadius::from_points(radius), widgets::gray_by_palette(0xe9, 0x1f));
  modules::scanner::tone_curve(ui_, rect, curve, pair_of(histograms));
}

namespace {

// Runs `list` in `ui`, or, when `ui` takes no input and the list is to stay editable, in
// a fresh area over the rest of it that keeps its faintness and takes input.
template <class List>
complex::BandListOutcome band_list(kit::Ui& ui, bool editable, List&& list) {
  if (ui.is_enabled() || !editable) return list(ui);
  const kit::Rect rest = ui.available_rect();
  // Built from the context, not with `ui.child`, so that it doesn't start from the disabled state.
  // The parent's draw list and clip rectangle keep the output in the same place and bounds.
  kit::Ui free(ui.ctx(), ui.id().with("bands"), rest, kit::Layout::top_down(),
               kit::Painter(ui.ctx(), ui.painter().draw_list(), ui.clip_rect()));
  // A fresh `Ui` starts without the parent's settings, so faintness and spacing are copied over.
  free.multiply_opacity(ui.opacity());
  free.set_item_spacing(ui.item_spacing());
  const complex::BandListOutcome out = list(free);
  // The parent knows nothing of what the detached `Ui` drew; taking the rectangle moves its cursor
  // below the list. An empty list takes no space.
  if (free.min_rect().is_positive()) ui.take(free.min_rect());
  return out;
}

}  // namespace

// The lambda draws in the `Ui` it is given, not in `ui_`, since `band_list` may hand it the
// detached one.
complex::BandListOutcome KitArea::selective_bands(std::vector<film_simulation::stages::SelectiveBand>& bands,
                                                 const complex::BandEditorContext& context, bool editable) {
  return band_list(ui_, editable, [&](kit::Ui& ui) { return complex::selective_bands(ui, bands, context); });
}

complex::BandListOutcome KitArea::colorize_bands(std::vector<film_simulation::stages::ColorizeBand>& bands,
                                                const complex::BandEditorContext& context, bool editable) {
  return band_list(ui_, editable, [&](kit::Ui& ui) { return complex::colorize_bands(ui, bands, context); });
}

}  // namespace talvane::sidebar::controls
