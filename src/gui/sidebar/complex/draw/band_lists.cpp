// The Selective and Colorize band lists: one block per band, then the foot.
#include <functional>
#include <optional>

#include "film_simulation/stages/bands.hpp"
#include "sidebar/complex/draw/editors.hpp"
#include "sidebar/complex/draw/paint_support.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/control_rows.hpp"
#include "sidebar/widgets/slider_rows.hpp"

namespace talvane::sidebar::complex {

namespace {

using fs::Axis;
using theme::Metrics;

float m(float Metrics::*token) { return theme::metric(token); }

bool opacity_slider(kit::Ui& ui, float& opacity) {
  controls::SliderSpec spec;
  spec.label = "Opacity";
  spec.decimals = 2;
  widgets::slider::Slider s = widgets::slider::from_spec(spec, opacity, 1.0f);
  return widgets::slider::show(s, ui).response.changed;
}

bool target_hue_slider(kit::Ui& ui, float& hue) {
  controls::SliderSpec spec;
  spec.label = "Hue";
  spec.unit = "°";
  spec.max = 360.0f;
  spec.track = controls::TrackPaint::colour_ramp(3);
  widgets::slider::Slider s = widgets::slider::from_spec(spec, hue, 250.0f);
  return widgets::slider::show(s, ui).response.changed;
}

// The head strip of band i and what its clicks ask of the list.
struct Head {
  kit::Id id;
  bool folded = false;
};

// Draws one strip and sorts its clicks: toggle and eyedropper go to `out`, while a removal is only
// noted in `remove`, because the caller is still walking the list. The returned flag is the one
// read before the click, so a press on the caret changes the layout from the next frame on.
Head band_head_strip(kit::Ui& ui, std::string_view salt, std::string_view word, std::size_t i, bool& enabled,
                     const std::function<StripTail(bool folded)>& tail, BandListOutcome& out,
                     std::optional<std::size_t>& remove) {
  snapped_space(ui, i == 0 ? 2.0f : m(&Metrics::group_gap));
  // The salt keeps the two lists' ids apart and the index separates their bands; the fold flag and
  // the editors below the strip all hang on this id.
  const kit::Id id = ui.id().with(salt).with(i);
  const bool folded = band_folded(ui, id);
  const StripClicks clicks = band_strip(ui, i, enabled, controls::numbered_label(word, i), folded, tail(folded));
  if (clicks.toggled) out.changed = true;
  if (clicks.eyedropper_pressed) out.pick = i;
  if (clicks.remove_pressed) remove = i;
  if (clicks.fold_pressed) set_band_folded(ui.ctx(), id, !folded);
  return {id, folded};
}

}  // namespace

bool band_folded(const kit::Ui& ui, kit::Id band) {
  return ui.ctx().memory().get_temp<bool>(band.with("fold")).value_or(false);
}

// Reader and writer must agree on both the "fold" suffix and the bool type, or the stored flag
// would not be found again.
void set_band_folded(kit::Context& ctx, kit::Id band, bool folded) {
  ctx.memory().insert_temp(band.with("fold"), folded);
}

// Bands are edited in place through references. Adding or removing one is put off until the loop
// is over, since resizing the vector inside it would invalidate `band` and shift the indices.
BandListOutcome selective_bands(kit::Ui& ui, std::vector<SelectiveBand>& bands, const BandEditorContext& context) {
  BandListOutcome out;
  std::optional<std::size_t> remove;
  static constexpr Axis AXES[3] = {Axis::Hue, Axis::Chroma, Axis::Lightness};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    SelectiveBand& band = bands[i];
    const bool last = i + 1 == bands.size();
    // An open band gets an empty tail, as its ramps are in view below; the sweep stands in for
    // them only when folded.
    const auto tail = [&](bool folded) { return folded ? selective_sweep(band) : StripTail{}; };
    const Head head = band_head_strip(ui, "selband", "band", i, band.enabled, tail, out, remove);
    // A folded band is its strip alone, but the last one still has to leave the gap above the
    // foot.
    if (head.folded) {
      if (last) snapped_space(ui, m(&Metrics::row_gap));
      continue;
    }
    const float pad = m(&Metrics::card_pad);
    snapped_space(ui, pad);
    chroma_wheel(ui, band, context.mask_stats);
    snapped_space(ui, 9.0f);
    // `|=` evaluates its right side even when `changed` is already true. A short-circuiting `||`
    // would leave the later editors undrawn in the frame of an edit.
    out.changed |= qualifier_editor(ui, band.qualifier, context.mask_stats, AXES, head.id);
    snapped_space(ui, 4.0f);
    // The row refers to the band's own ramp, so the editor writes straight into the band.
    struct RampRow {
      Ramp& ramp;
      std::string_view name;
      Axis axis;
      float min, max;
    };
    const RampRow ramps[3] = {{band.hue, "Hue shift", Axis::Hue, -30.0f, 30.0f},
                              {band.chroma, "Chroma gain", Axis::Chroma, -1.0f, 1.0f},
                              {band.lightness, "Lightness", Axis::Lightness, -0.25f, 0.25f}};
    for (const RampRow& r : ramps) {
      // Asked again for each row, so a later row takes account of an edit made to an earlier ramp
      // in this same frame. A row's own edit reaches its warning on the next frame.
      const bool fold = fs::selective_band_folds(band, r.axis);
      out.changed |= ramp_editor(ui, RampKind::adjust(r.axis), r.ramp, r.name, band.qualifier, r.min, r.max, fold,
                                 head.id.with("ramp").with(r.name));
      snapped_space(ui, pad);
    }
    // Outside advanced mode these two controls are merely not drawn; the stored opacity and
    // inversion stay as they are.
    if (context.advanced) {
      out.changed |= opacity_slider(ui, band.qualifier.opacity);
      snapped_space(ui, m(&Metrics::row_gap));
      out.changed |= widgets::rows::switch_row(ui, "Invert", band.qualifier.invert);
    }
    snapped_space(ui, last ? m(&Metrics::row_gap) : 10.0f);
  }
  const bool add = add_band_button(ui, "band");
  // The loop's references are no longer in use here, so the vector may change size.
  out.changed |= finish_band_list(bands, remove, add);
  return out;
}

// Follows the same course as the Selective list, with the same delayed add and remove, but a band
// here has a target hue and a single ramp in place of the wheel and three ramps.
BandListOutcome colorize_bands(kit::Ui& ui, std::vector<ColorizeBand>& bands, const BandEditorContext& context) {
  BandListOutcome out;
  std::optional<std::size_t> remove;
  static constexpr Axis AXES[2] = {Axis::Lightness, Axis::Chroma};
  const bool light = theme::LIGHT.load();
  for (std::size_t i = 0; i < bands.size(); ++i) {
    ColorizeBand& band = bands[i];
    const bool last = i + 1 == bands.size();
    // The swatch is shown folded or not. It is drawn before the hue slider runs, so during a drag
    // it trails the slider by one frame.
    const auto tail = [&](bool) { return colorize_swatch(band, light); };
    const Head head = band_head_strip(ui, "colband", "tint", i, band.enabled, tail, out, remove);
    if (head.folded) {
      if (last) snapped_space(ui, m(&Metrics::row_gap));
      continue;
    }
    const float pad = m(&Metrics::card_pad);
    snapped_space(ui, pad);
    widgets::rows::caption(ui, "Target hue", "");
    out.changed |= target_hue_slider(ui, band.target_hue_deg);
    snapped_space(ui, pad);
    out.changed |= qualifier_editor(ui, band.qualifier, context.mask_stats, AXES, head.id);
    snapped_space(ui, 4.0f);
    // Built after the hue slider, so the ramp is already coloured with the hue set in this frame.
    // The amount runs from 0 to 0.25 and has no fold warning.
    out.changed |= ramp_editor(ui, RampKind::tint(band.target_hue_deg), band.amount, "Amount", band.qualifier, 0.0f,
                               0.25f, false, head.id.with("amount"));
    snapped_space(ui, pad);
    if (context.advanced) out.changed |= opacity_slider(ui, band.qualifier.opacity);
    snapped_space(ui, last ? m(&Metrics::row_gap) : 10.0f);
  }
  const bool add = add_band_button(ui, "tint");
  out.changed |= finish_band_list(bands, remove, add);
  return out;
}

}  // namespace talvane::sidebar::complex
