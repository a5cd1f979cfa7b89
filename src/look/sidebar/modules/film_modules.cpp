// The film group: Film Stock, Spectral, Optical, Film Density, Grain, Enlarger, Selective
// and Colorize. Each module object holds references into the context for one call; its
// body is one sequence of control calls that serves every pass of the context.
#include "sidebar/modules/film_modules.hpp"

#include <array>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "record/equality.hpp"
#include "sidebar/controls/control_keys.hpp"
#include "sidebar/modules/chemistry_rows.hpp"
#include "sidebar/modules/diffusion_filter_rows.hpp"
#include "sidebar/modules/groups.hpp"
#include "sidebar/modules/module_json.hpp"
#include "sidebar/modules/module_support.hpp"
#include "sidebar/theme/tokens.hpp"

namespace talvane::sidebar::modules {

namespace {

using controls::Ctl;
using controls::DrawArea;
using controls::index_of;
using controls::Mode;
using controls::ModuleId;
using controls::RowRect;
using controls::SliderScale;
using controls::SliderSpec;
using controls::TrackPaint;
using controls::TrackPaintKind;
using film_simulation::stages::ColorizeSettings;
using film_simulation::stages::DensitySettings;
using film_simulation::stages::EnlargerSettings;
using film_simulation::stages::GrainSettings;
using film_simulation::stages::HalationSettings;
using film_simulation::stages::InputCompression;
using film_simulation::stages::OpticalSettings;
using film_simulation::stages::SelectiveSettings;
using film_simulation::stages::SpectralSettings;


constexpr std::array<std::string_view, 2> GRAIN_TEXTURE_OPTIONS{"Image+grain", "Grain only"};
constexpr std::array<std::string_view, 3> GRAIN_STATISTICS_OPTIONS{"Exact", "Fast", "Gauss"};

// Hues of the DIR channel tracks: cyan for red, magenta for green, yellow for blue.
constexpr float DIR_HUE_RED = 195.0f;
constexpr float DIR_HUE_GREEN = 330.0f;
constexpr float DIR_HUE_BLUE = 95.0f;

// A dichroic filter in Kodak CC, its track the filter-colour ramp (ramp 2) at the hue of
// its token, read whenever the body runs so the token editor recolours the track at once;
// the head's and the preflash's filters share the tokens.
SliderSpec filter_slider(std::string_view label, float theme::Metrics::*hue) {
  // The spec is rebuilt on each call, and the default value travels separately, as the last
  // argument of the slider call. The range is symmetric, so zero sits in the middle of the track
  // and signed_readout tells the two directions apart. The label is only a view, so its text must
  // outlive the spec; the callers here pass string literals.
  return SliderSpec{.label = label,
                    .unit = " CC",
                    .decimals = 1,
                    .track = TrackPaint{TrackPaintKind::ColourRamp, 2, theme::metric(hue), {}},
                    .min = -20.0f,
                    .max = 20.0f,
                    .signed_readout = true};
}

// --- Film Stock ---

class FilmStockModule final : public Module {
 public:
  // Takes the whole parameter record where the other modules take a stage record, because the
  // chosen stock is a field of AppParams and not of a pipeline stage.
  explicit FilmStockModule(AppParams& params) : params_(params) {}

  bool ui(Ctl& ctl) override {
    constexpr auto K = ModuleId::film_stock;
    return ctl.stock_choice(K, index_of(K, "film_stock"), false, params_.film_stock);
  }
  void reset() override { reset_film_stock(params_); }
  bool is_modified() const override { return params_.film_stock != DEFAULT_FILM_STOCK; }
  Result<json::Value> to_json() const override { return json::Value(params_.film_stock); }
  // The current name is turned into JSON, the patch is merged over it and the result is read into
  // a temporary string. The member is assigned after the read has succeeded, so a patch of the
  // wrong type returns the error and leaves the chosen stock as it was.
  Status apply_json(const json::Value& patch) override {
    auto read = json::from_value<std::string>(merge_json(json::Value(params_.film_stock), patch));
    if (!read) return fail(read.error());
    params_.film_stock = std::move(*read);
    return {};
  }

 private:
  AppParams& params_;
};

// --- Spectral ---

// The rarely used rows: the table's interpolation, the input compression (a switch over
// the enumeration) and the log-exposure surface.
bool spectral_advanced_rows(Ctl& ctl, SpectralSettings& s) {
  // Returns whether a row changed the record; the caller gets that answer back through
  // ctl.advanced and folds it into its own.
  constexpr auto K = ModuleId::spectral;
  bool changed = ctl.choice(K, index_of(K, "spectral_lut_interpolation"), "Interpolation", LUT_INTERPOLATION_OPTIONS,
                            s.lut.interpolation);
  // The switch works on a bool while the setting is an enumeration, so a local copy stands in for
  // it. The copy is written back only when the switch reports a change: any value other than
  // TowardLocus shows as off and stays untouched until the user flips the switch.
  bool compress = s.input_compression == InputCompression::TowardLocus;
  if (ctl.switch_(K, index_of(K, "spectral_gamut_compression"), "Gamut compress input", compress)) {
    s.input_compression = compress ? InputCompression::TowardLocus : InputCompression::Off;
    changed = true;
  }
  // The flag is read directly after the switch because it speaks of the row handled last. A row
  // inserted between the two would tie the note to that row instead.
  if (ctl.drew_last)
    ctl.note("Chromaticities outside the visible spectrum have no spectrum to upsample. Compressing them costs "
             "nothing per pixel — it is baked into the film's table.");
  changed |= ctl.switch_(K, index_of(K, "spectral_adaptation_surface"), "Log-exposure surface", s.adaptation_surface);
  if (ctl.drew_last)
    ctl.note("The stock's fitted correction to the upsampling. It moves nothing at the film's reference white, "
             "hundredths of a stop on skin, and up to two stops on a fully saturated colour.");
  return changed;
}

bool spectral_rows(Ctl& ctl, SpectralSettings& s) {
  // The same key must be used for the lookup and for the control, since index_of resolves a name
  // within one module; holding it in K keeps the two in step.
  constexpr auto K = ModuleId::spectral;
  bool changed = ctl.switch_(K, index_of(K, "spectral_lut"), "LUT approximation", s.lut.enabled);
  // The results are joined with |= and not with ||, here and in the other row functions. A
  // short-circuiting || would skip the remaining control calls as soon as one row reported a
  // change, and the sequence would then differ from one pass to the next.
  changed |= ctl.switch_(K, index_of(K, "spectral_scene_light"), "Scene light", s.scene_light);
  if (ctl.drew_last)
    ctl.note("Expose the film with the shot's own light — the White Balance temperature — instead of balanced "
             "light. The negative carries the cast; the enlarger's filtration (or the negative conversion) balances "
             "it, as a lab would.");
  changed |=
      ctl.choice(K, index_of(K, "spectral_lut_resolution"), "LUT resolution", LUT_RESOLUTION_OPTIONS, s.lut.resolution);
  changed |= ctl.advanced([&] { return spectral_advanced_rows(ctl, s); });
  return changed;
}

// Reset, modified test and JSON treat the record as a whole, so a new field needs no code here
// beyond a row to edit it. The yardstick for "modified" is a default-constructed SpectralSettings.
class SpectralModule final : public Module {
 public:
  explicit SpectralModule(SpectralSettings& s) : s_(s) {}

  bool ui(Ctl& ctl) override { return spectral_rows(ctl, s_); }
  void reset() override { record::reset(s_); }
  bool is_modified() const override { return !record::equal(s_, SpectralSettings{}); }
  Result<json::Value> to_json() const override { return record_to_json(s_); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(s_, patch); }

 private:
  SpectralSettings& s_;
};

// --- Optical ---

// The scatter inside the film's layers and the back-reflection.
bool scatter_rows(Ctl& ctl, HalationSettings& h, const HalationSettings& defaults) {
  constexpr auto K = ModuleId::optical;
  // Shared by the scatter size here and the halation size in the second group, so a change of
  // range or decimals reaches both rows. The caption above each group tells the two equal labels
  // apart.
  const SliderSpec size{.label = "Size", .decimals = 2, .min = 0.0f, .max = 8.0f};
  bool changed = ctl.captioned("In-layer scatter", [&] {
    bool c = ctl.slider(K, index_of(K, "scatter_scale"), h.scatter_spatial_scale, size, defaults.scatter_spatial_scale);
    c |= ctl.triple(K, index_of(K, "scatter_core"), "Core R/G/B µm", h.scatter_core_um);
    c |= ctl.triple(K, index_of(K, "scatter_tail"), "Tail R/G/B µm", h.scatter_tail_um);
    c |= ctl.triple(K, index_of(K, "scatter_tail_weight"), "Tail weight R/G/B", h.scatter_tail_weight);
    return c;
  });
  changed |= ctl.captioned("Back-reflection", [&] {
    const SliderSpec bounces{.step = 1.0f, .label = "Bounces", .decimals = 0, .min = 1.0f, .max = 6.0f};
    const SliderSpec decay{.label = "Bounce decay", .decimals = 2, .min = 0.0f, .max = 1.0f};
    bool c =
        ctl.slider(K, index_of(K, "halation_scale"), h.halation_spatial_scale, size, defaults.halation_spatial_scale);
    // The bounce count goes through whole_slider where its neighbours use slider; its spec matches
    // with a step of 1, no decimals and a range of 1 to 6, so at least one bounce remains and zero
    // cannot be chosen.
    c |= ctl.whole_slider(K, index_of(K, "halation_bounces"), h.halation_n_bounces, defaults.halation_n_bounces,
                          bounces);
    c |= ctl.slider(K, index_of(K, "halation_decay"), h.halation_bounce_decay, decay, defaults.halation_bounce_decay);
    c |= ctl.switch_(K, index_of(K, "halation_renormalize"), "Renormalize", h.halation_renormalize);
    return c;
  });
  return changed;
}

// The defaults come from optical_rows, so the rows inside and outside the advanced part take their
// default values from the same record.
bool optical_advanced_rows(Ctl& ctl, OpticalSettings& s, const OpticalSettings& defaults) {
  constexpr auto K = ModuleId::optical;
  const SliderSpec range{.label = "Range", .decimals = 2, .min = 0.0f, .max = 1.0f};
  const SliderSpec protect{.label = "Protect", .unit = " EV", .decimals = 1, .min = 0.0f, .max = 8.0f};
  const SliderSpec reach{.label = "Reach", .unit = " EV", .decimals = 1, .min = 1.0f, .max = 14.0f};
  const SliderSpec format{.step = 1.0f, .label = "Format", .unit = " mm", .decimals = 0, .min = 8.0f, .max = 100.0f};
  bool changed = ctl.captioned("Highlight boost detail", [&] {
    bool c = ctl.slider(K, index_of(K, "boost_range"), s.halation.boost_range, range, defaults.halation.boost_range);
    c |= ctl.slider(K, index_of(K, "protect_ev"), s.halation.protect_ev, protect, defaults.halation.protect_ev);
    c |= ctl.slider(K, index_of(K, "boost_ceiling"), s.halation.boost_ceiling_ev, reach,
                    defaults.halation.boost_ceiling_ev);
    return c;
  });
  // Scatter and back-reflection hang on the halation switch, the diffusion rows below on their own
  // one. The film format and the fast path stay outside both wrappers because they do not belong
  // to either effect.
  changed |= fade_unless(ctl, s.enable_halation, [&] { return scatter_rows(ctl, s.halation, defaults.halation); });
  changed |= fade_unless(ctl, s.diffusion.enabled, [&] {
    // The diffusion rows are shared with the Enlarger. The host derived from K tells them which of
    // the two modules they are serving, while the record and defaults passed along must be those
    // of the same module.
    return diffusion_filter::rows(ctl, diffusion_filter::host_of(K), s.diffusion, defaults.diffusion);
  });
  changed |= ctl.slider(K, index_of(K, "film_format"), s.film_format_mm, format, defaults.film_format_mm);
  changed |= ctl.switch_(K, index_of(K, "fast_optical"), "Fast optical (decimated)", s.enable_fast_optical);
  return changed;
}

bool optical_rows(Ctl& ctl, OpticalSettings& s) {
  constexpr auto K = ModuleId::optical;
  // Built once on the first call and constant afterwards. It gives each slider its default value
  // and must stay a plain default-constructed record, so that those defaults agree with what
  // is_modified compares against.
  static const OpticalSettings defaults;
  const SliderSpec lens_blur{
      .label = "Lens blur", .unit = " µm", .short_name = "Blur", .decimals = 1, .min = 0.0f, .max = 30.0f};
  // A logarithmic scale has no position for zero, so the lower limit has to stay above it; 0.05 is
  // the weakest setting and the switch in the same row turns the effect off.
  const SliderSpec halation{
      .scale = SliderScale::log(), .label = "Halation", .short_name = "Halo", .decimals = 2, .min = 0.05f, .max = 20.0f};
  const SliderSpec scatter{.label = "Scatter", .short_name = "Scat", .min = 0.0f, .max = 1.0f, .percent = true};
  const SliderSpec boost{
      .label = "Highlight boost", .unit = " EV", .short_name = "Boost", .decimals = 1, .min = 0.0f, .max = 12.0f};
  // One row with two controls: the first key and index identify the switch with its bool, the
  // second pair the slider with its value. The two indices must differ, or both halves would
  // answer to one control.
  bool changed = ctl.switch_slider(K, index_of(K, "lens_blur_enabled"), s.enable_lens_blur, K, index_of(K, "lens_blur"),
                                   s.lens_blur_um, lens_blur, defaults.lens_blur_um);
  changed |= ctl.switch_slider(K, index_of(K, "halation_enabled"), s.enable_halation, K, index_of(K, "halation"),
                               s.halation.halation_amount, halation, defaults.halation.halation_amount);
  ctl.caption("Belongs to Halation");
  // The switch above has already run, so a flip made in this pass decides at once whether the
  // scatter row is dimmed.
  changed |= ctl.dim_unless(s.enable_halation, [&] {
    return ctl.slider(K, index_of(K, "scatter_amount"), s.halation.scatter_amount, scatter,
                      defaults.halation.scatter_amount);
  });
  ctl.caption("Independent of both switches");
  // Left outside the dimming wrapper on purpose: the boost keeps its normal look when lens blur
  // and halation are both off, as the caption above it says.
  changed |= ctl.slider(K, index_of(K, "boost_ev"), s.halation.boost_ev, boost, defaults.halation.boost_ev);
  changed |= diffusion_filter::section(ctl, diffusion_filter::host_of(K), s.diffusion);
  changed |= ctl.advanced([&] { return optical_advanced_rows(ctl, s, defaults); });
  return changed;
}

class OpticalModule final : public Module {
 public:
  explicit OpticalModule(OpticalSettings& s) : s_(s) {}

  bool ui(Ctl& ctl) override { return optical_rows(ctl, s_); }
  void reset() override { record::reset(s_); }
  bool is_modified() const override { return !record::equal(s_, OpticalSettings{}); }
  Result<json::Value> to_json() const override { return record_to_json(s_); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(s_, patch); }

 private:
  OpticalSettings& s_;
};

// --- Film Density ---

// Rows drawn in a column at the left of the area with a square figure beside them: the
// figure's side is three body rows and the two gaps between them, held to the column's
// height and to the width left, its bottom on the column's, `tight_gap` right of the
// column, which takes the rest of the width (at least 1 point).
template <class Rows, class Figure>
bool beside_plot(Ctl& ctl, Rows&& rows, Figure&& figure) {
  // The area is dereferenced without a test, so this may run only in a pass that has one. The
  // caller in dir_rows ensures it by checking for Mode::Draw first.
  DrawArea& area = *ctl.area();
  const controls::RowMetrics m = area.metrics();
  const float row_h = m.row_h, row_gap = m.row_gap, tight = m.tight_gap;
  // With rows 20 high and gaps of 4 the side is 3 × 20 + 2 × 4 = 68. In an area 300 wide with a
  // tight gap of 6, the column then gets 300 - 68 - 6 = 226.
  const float side = 3.0f * row_h + 2.0f * row_gap;
  const RowRect avail = area.available();
  const float column_w = std::max(avail.width() - side - tight, 1.0f);
  bool changed = false;
  // The rows run inside the column's rectangle, and the rectangle that comes back tells how far
  // down they reached. Since the return value is taken up by that, the rows' own answer leaves
  // through the captured flag.
  const RowRect column = ctl.inside(RowRect{avail.left, avail.top, avail.left + column_w, avail.bottom}, 1.0f,
                                    false, [&] { changed = rows(); });
  // Zero when the rows took no space; then no figure is drawn and nothing is claimed from the
  // area.
  const float height = column.bottom - avail.top;
  if (height > 0.0f) {
    // The figure is held to the width left beside the column as well.
    const float x = avail.left + column_w + tight;
    // The smallest of three limits wins. In an area only 60 wide, with side 68 and gap 6, the
    // column falls back to 1 point, the figure starts at 7 and 53 remain, so it shrinks to 53 if
    // the column is at least that tall. In a still narrower area the result can reach zero or
    // less, which the next test catches.
    const float s = std::min({side, height, avail.right - x});
    if (s > 0.0f) figure(area, RowRect{x, column.bottom - s, x + s, column.bottom});
    // Claims the full width down to the column's bottom, so that what follows starts below both
    // parts. The column's height is enough because the figure is never taller than it.
    area.take({avail.left, avail.top, avail.right, avail.top + height});
  }
  return changed;
}

// Inhibition within and between layers, then the per-channel ratio and saturation.
bool dir_rows(Ctl& ctl, DensitySettings& s, const DensitySettings& d) {
  constexpr auto K = ModuleId::film_density;
  const SliderSpec same{.label = "Same layer", .short_name = "Same", .decimals = 2, .min = 0.0f, .max = 2.0f};
  const SliderSpec inter{.label = "Interlayer", .short_name = "Inter", .decimals = 2, .min = 0.0f, .max = 2.0f};
  // The three channels differ in label and hue, the two groups in range, so these are the
  // parameters. The ranges are passed again in each slider call and must match the limits given to
  // range_captioned, or the caption would announce a range that the sliders do not have.
  const auto channel = [](std::string_view label, float min, float max, float hue) {
    return SliderSpec{.label = label, .decimals = 2, .track = TrackPaint::tinted(hue), .min = min, .max = max};
  };
  bool changed = ctl.captioned("DIR inhibition", [&] {
    bool c = ctl.slider(K, index_of(K, "dir_samelayer"), s.dir_inhibition_samelayer, same, d.dir_inhibition_samelayer);
    c |= ctl.slider(K, index_of(K, "dir_interlayer"), s.dir_inhibition_interlayer, inter, d.dir_inhibition_interlayer);
    return c;
  });
  changed |= ctl.range_captioned("DIR ratio", 0.0f, 2.0f, [&] {
    bool c = ctl.slider(K, index_of(K, "dir_ratio_red"), s.dir_ratio_r, channel("Red", 0.0f, 2.0f, DIR_HUE_RED),
                        d.dir_ratio_r);
    c |= ctl.slider(K, index_of(K, "dir_ratio_green"), s.dir_ratio_g, channel("Green", 0.0f, 2.0f, DIR_HUE_GREEN),
                    d.dir_ratio_g);
    c |= ctl.slider(K, index_of(K, "dir_ratio_blue"), s.dir_ratio_b, channel("Blue", 0.0f, 2.0f, DIR_HUE_BLUE),
                    d.dir_ratio_b);
    return c;
  });
  changed |= ctl.range_captioned("DIR saturation", 0.1f, 4.0f, [&] {
    // Kept in a lambda so that both layouts below run the same three calls in the same order; the
    // controls stay the same whether or not the plot is beside them.
    const auto sliders = [&] {
      bool c = ctl.slider(K, index_of(K, "dir_saturation_red"), s.dir_saturation_r,
                          channel("Red", 0.1f, 4.0f, DIR_HUE_RED), d.dir_saturation_r);
      c |= ctl.slider(K, index_of(K, "dir_saturation_green"), s.dir_saturation_g,
                      channel("Green", 0.1f, 4.0f, DIR_HUE_GREEN), d.dir_saturation_g);
      c |= ctl.slider(K, index_of(K, "dir_saturation_blue"), s.dir_saturation_b,
                      channel("Blue", 0.1f, 4.0f, DIR_HUE_BLUE), d.dir_saturation_b);
      return c;
    };
    // The plot exists for drawing alone. Other passes run the bare rows, which also keeps
    // beside_plot away from passes without an area, and so does a drawing pass for which
    // has_visible_list() holds.
    if (ctl.mode() != Mode::Draw || ctl.has_visible_list()) return sliders();
    // The three rows in a column beside a square plot of the three saturation curves.
    return beside_plot(ctl, sliders, [&](DrawArea& area, RowRect plot) {
      // Values and hues are paired by position, red, green, blue, so both lists must keep that
      // order. They are read after the rows have run, so the curves show values edited in the same
      // pass.
      area.channel_curves(plot, {s.dir_saturation_r, s.dir_saturation_g, s.dir_saturation_b},
                          {DIR_HUE_RED, DIR_HUE_GREEN, DIR_HUE_BLUE});
    });
  });
  return changed;
}

// "DIR diffusion": the inhibitor's core and tail spread.
bool dir_diffusion_rows(Ctl& ctl, DensitySettings& s, const DensitySettings& d) {
  constexpr auto K = ModuleId::film_density;
  const SliderSpec core{.step = 1.0f, .label = "Core", .unit = " µm", .decimals = 0, .min = 0.0f, .max = 50.0f};
  // The tail reaches ten times as far as the core, so it moves in coarser steps: 500 / 5 gives 100
  // steps against 50 for the core.
  const SliderSpec tail{.step = 5.0f, .label = "Tail", .unit = " µm", .decimals = 0, .min = 0.0f, .max = 500.0f};
  // Three decimals because the useful values are small: with two, a move from 0.030 to 0.034 would
  // not show in the readout.
  const SliderSpec weight{.label = "Tail weight", .short_name = "Tail wt", .decimals = 3, .min = 0.0f, .max = 0.5f};
  return ctl.captioned("DIR diffusion", [&] {
    bool c = ctl.slider(K, index_of(K, "dir_diffusion"), s.dir_diffusion_um, core, d.dir_diffusion_um);
    c |= ctl.slider(K, index_of(K, "dir_diffusion_tail"), s.dir_diffusion_tail_um, tail, d.dir_diffusion_tail_um);
    c |= ctl.slider(K, index_of(K, "dir_diffusion_tail_weight"), s.dir_diffusion_tail_weight, weight,
                    d.dir_diffusion_tail_weight);
    return c;
  });
}

bool film_density_rows(Ctl& ctl, DensitySettings& s) {
  constexpr auto K = ModuleId::film_density;
  static const DensitySettings defaults;
  const SliderSpec dir{.label = "DIR", .decimals = 2, .min = 0.0f, .max = 2.0f};
  const SliderSpec gamma{.label = "Gamma", .short_name = "γ", .decimals = 2, .min = 0.25f, .max = 2.0f};
  bool changed = ctl.switch_slider(K, index_of(K, "dir_enabled"), s.enable_dir, K, index_of(K, "dir_amount"),
                                   s.dir_amount, dir, defaults.dir_amount);
  // Gamma is stored in the chemistry record, whose remaining rows come from chemistry::rows in the
  // advanced part. It stands here because it does not depend on the DIR switch.
  changed |= ctl.slider(K, index_of(K, "film_gamma"), s.chemistry.gamma_factor, gamma, defaults.chemistry.gamma_factor);
  changed |= ctl.advanced([&] {
    // Both DIR groups fade with the DIR switch. The chemistry rows after them are left out of the
    // wrapper, since they stay in effect when DIR is off.
    bool rows = fade_unless(ctl, s.enable_dir, [&] { return dir_rows(ctl, s, defaults); });
    rows |= fade_unless(ctl, s.enable_dir, [&] { return dir_diffusion_rows(ctl, s, defaults); });
    rows |= chemistry::rows(ctl, K, s.chemistry);
    return rows;
  });
  return changed;
}

// Reset and modified test go through the two free functions defined further down, which other
// parts of the sidebar call directly. A change to the rule belongs in those functions, so that the
// module and its other users keep giving the same answer.
class FilmDensityModule final : public Module {
 public:
  explicit FilmDensityModule(DensitySettings& s) : s_(s) {}

  bool ui(Ctl& ctl) override { return film_density_rows(ctl, s_); }
  void reset() override { density_settings_default(s_); }
  bool is_modified() const override { return density_settings_modified(s_); }
  Result<json::Value> to_json() const override { return record_to_json(s_); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(s_, patch); }

 private:
  DensitySettings& s_;
};

// --- Grain ---

// Amount and mix, then the rarely used rows; their indices are not in drawing order.
bool grain_rows(Ctl& ctl, GrainSettings& s, const GrainSettings& d) {
  constexpr auto K = ModuleId::grain;
  // The scale is logarithmic, so the minimum must stay above zero; at 0.01 the grain is weak but
  // not off, which is the job of the separate switch in GrainModule.
  const SliderSpec amount{.scale = SliderScale::log(),
                          .label = "Amount",
                          .short_name = "Amt",
                          .decimals = 2,
                          .track = TrackPaint::grain_texture(),
                          .min = 0.01f,
                          .max = 8.0f};
  const SliderSpec mix{.label = "Mix", .min = 0.0f, .max = 1.0f, .percent = true};
  bool changed = ctl.slider(K, index_of(K, "grain_amount"), s.grain_amount, amount, d.grain_amount);
  changed |= ctl.slider(K, index_of(K, "grain_mix"), s.grain_mix, mix, d.grain_mix);
  // The specs of the rarely used rows are built inside the body, so they cost nothing unless
  // advanced runs it. Indices are looked up by name, so rows can be moved here without changing
  // which control they address.
  changed |= ctl.advanced([&] {
    const SliderSpec blur{.label = "Blur", .unit = " µm", .decimals = 1, .min = 0.0f, .max = 20.0f};
    const SliderSpec acutance{.label = "Sharpen", .decimals = 2, .min = 0.0f, .max = 3.0f};
    const SliderSpec radius{.label = "Radius", .unit = " µm", .decimals = 1, .min = 0.5f, .max = 20.0f};
    const SliderSpec particle{.step = 1.0f, .label = "Particle", .decimals = 0, .min = 0.0f, .max = 64.0f};
    const SliderSpec luma{.label = "Luma", .min = 0.0f, .max = 1.0f, .percent = true};
    bool rows = ctl.slider(K, index_of(K, "grain_blur"), s.grain_blur, blur, d.grain_blur);
    rows |= ctl.slider(K, index_of(K, "grain_acutance"), s.grain_acutance, acutance, d.grain_acutance);
    rows |= ctl.slider(K, index_of(K, "grain_acutance_size"), s.grain_acutance_size, radius, d.grain_acutance_size);
    rows |= ctl.slider(K, index_of(K, "grain_particle_size"), s.grain_particle_size, particle, d.grain_particle_size);
    rows |= ctl.slider(K, index_of(K, "grain_luma"), s.grain_luma, luma, d.grain_luma);
    // What the acutance sharpening of "Sharpen" acts on.
    rows |= ctl.choice(K, index_of(K, "grain_texture"), "Sharpen", GRAIN_TEXTURE_OPTIONS, s.grain_texture);
    rows |= ctl.choice(K, index_of(K, "grain_statistics"), "Statistics", GRAIN_STATISTICS_OPTIONS, s.grain_statistics);
    return rows;
  });
  return changed;
}

class GrainModule final : public Module {
 public:
  explicit GrainModule(GrainSettings& s) : s_(s) {}

  bool ui(Ctl& ctl) override {
    // The defaults are handed to grain_rows, which needs them for the sliders; the switch and the
    // choices take none.
    static const GrainSettings defaults;
    constexpr auto K = ModuleId::grain;
    bool changed = ctl.switch_(K, index_of(K, "grain_enabled"), "Grain", s_.enable_grain);
    // The whole of grain_rows, its advanced part included, sits in the wrapper because no grain
    // setting matters while the switch is off. In Optical and Film Density the advanced part holds
    // independent rows, so there the fading is done group by group.
    changed |= fade_unless(ctl, s_.enable_grain, [&] { return grain_rows(ctl, s_, defaults); });
    return changed;
  }
  void reset() override { record::reset(s_); }
  bool is_modified() const override { return !record::equal(s_, GrainSettings{}); }
  Result<json::Value> to_json() const override { return record_to_json(s_); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(s_, patch); }

 private:
  GrainSettings& s_;
};

// --- Enlarger ---

// The window's action that folds the filter adjustments into the neutral-filter table.
constexpr std::uint8_t kSaveNeutralFiltersAction = 18;

bool enlarger_advanced_rows(Ctl& ctl, EnlargerSettings& s, const EnlargerSettings& d) {
  constexpr auto K = ModuleId::enlarger;
  // The preflash is a small fraction of the print exposure, hence the separate spec. Over 0 to
  // 0.05, two decimals could show only six readings; three give 51.
  const SliderSpec exposure{.label = "Exposure", .short_name = "Exp", .decimals = 3, .min = 0.0f, .max = 0.05f};
  bool changed = ctl.switch_(K, index_of(K, "print_exposure_normalization"), "Normalize print exposure",
                             s.print_exposure_factor.normalize);
  changed |= ctl.switch_(K, index_of(K, "print_exposure_compensation"), "Compensate print exposure",
                         s.print_exposure_factor.compensate);
  changed |= fade_unless(ctl, s.diffusion.enabled, [&] {
    return diffusion_filter::rows(ctl, diffusion_filter::host_of(K), s.diffusion, d.diffusion);
  });
  changed |= ctl.captioned("Preflash", [&] {
    bool c = ctl.slider(K, index_of(K, "preflash_exposure"), s.preflash_exposure, exposure, d.preflash_exposure);
    // The preflash has its own yellow and magenta values, stored apart from the head's, and no
    // cyan. Its filters share nothing with the head's but the range and the track colours.
    c |= ctl.slider(K, index_of(K, "preflash_yellow"), s.preflash_dichroic_y,
                    filter_slider("Yellow", &theme::Metrics::enlarger_yellow), d.preflash_dichroic_y);
    c |= ctl.slider(K, index_of(K, "preflash_magenta"), s.preflash_dichroic_m,
                    filter_slider("Magenta", &theme::Metrics::enlarger_magenta), d.preflash_dichroic_m);
    return c;
  });
  // The indices are matched by position: switch, resolution, interpolation. They have the same
  // type, so a swapped pair would compile and connect the rows to the wrong controls.
  changed |= lut_rows(ctl,
                      {K, index_of(K, "enlarger_lut"), index_of(K, "enlarger_lut_resolution"),
                       index_of(K, "enlarger_lut_interpolation")},
                      s.lut);
  // Static, so the definition stays valid after this function returns, whatever buttons keeps of
  // it.
  static constexpr std::array<controls::ButtonDef, 1> kSave{{
      {{kSaveNeutralFiltersAction, 0}, "swatches", "Save to calibration DB"},
  }};
  // The result is not joined into changed: the button carries an action number and edits no field
  // of this record.
  ctl.buttons(kSave);
  return changed;
}

// The exposure spec differs from the preflash one of the same label: the print exposure runs from
// 0.1 to 3, so it cannot be turned down to zero.
bool enlarger_controls(Ctl& ctl, EnlargerSettings& s) {
  constexpr auto K = ModuleId::enlarger;
  static const EnlargerSettings defaults;
  const SliderSpec exposure{.label = "Exposure", .short_name = "Exp", .decimals = 2, .min = 0.1f, .max = 3.0f};
  bool changed = ctl.slider(K, index_of(K, "print_exposure"), s.print_exposure, exposure, defaults.print_exposure);
  ctl.caption("Dichroic filters · Kodak CC");
  changed |= ctl.slider(K, index_of(K, "dichroic_yellow"), s.dichroic_y,
                        filter_slider("Yellow", &theme::Metrics::enlarger_yellow), defaults.dichroic_y);
  changed |= ctl.slider(K, index_of(K, "dichroic_magenta"), s.dichroic_m,
                        filter_slider("Magenta", &theme::Metrics::enlarger_magenta), defaults.dichroic_m);
  changed |= ctl.slider(K, index_of(K, "dichroic_cyan"), s.dichroic_c,
                        filter_slider("Cyan", &theme::Metrics::enlarger_cyan), defaults.dichroic_c);
  changed |= diffusion_filter::section(ctl, diffusion_filter::host_of(K), s.diffusion);
  changed |= ctl.advanced([&] { return enlarger_advanced_rows(ctl, s, defaults); });
  return changed;
}

class EnlargerModule final : public Module {
 public:
  explicit EnlargerModule(EnlargerSettings& s) : s_(s) {}

  bool ui(Ctl& ctl) override { return enlarger_controls(ctl, s_); }
  // The route is reset too, which may change what Paper Stock and Negative Conversion show.
  void reset() override { record::reset(s_); }
  // The route takes part in the comparison, in line with reset, which restores it as well; just
  // the two JSON methods set it apart.
  bool is_modified() const override { return !record::equal(s_, EnlargerSettings{}); }
  // The route travels with Paper Stock and Negative Conversion.
  Result<json::Value> to_json() const override { return record_to_json(s_, {"route"}); }
  // Names the same field as to_json, so that both directions agree on what the module's JSON
  // covers. A field added to one list has to be added to the other.
  Status apply_json(const json::Value& patch) override { return record_apply_json(s_, patch, {"route"}); }

 private:
  EnlargerSettings& s_;
};

// --- Selective and Colorize ---

// A switch, then the band editor dimmed while off. Both modules own one control, whatever
// the index byte.
template <class Settings, ModuleId Kind>
class BandModule final : public Module {
 public:
  // The label is kept as a view, so the text behind it must live as long as the module;
  // bind_film_module passes literals.
  BandModule(Settings& s, std::string_view label) : s_(s), label_(label) {}

  bool ui(Ctl& ctl) override {
    // Worked out at compile time from the template argument. Every Kind other than selective falls
    // to the colorize name, so a third kind of band module would need its own branch here.
    constexpr std::uint8_t index =
        index_of(Kind, Kind == ModuleId::selective ? "selective_enabled" : "colorize_enabled");
    bool changed = ctl.switch_(Kind, index, label_, s_.enabled);
    changed |= ctl.dim_unless(s_.enabled, [&] { return ctl.band_section(s_.bands); });
    return changed;
  }
  // The overload is picked by the type of Settings, so each instantiation needs a matching
  // clear_bands.
  void reset() override { clear_bands(s_); }
  // The default state is off with no bands, so either part alone counts as a change. A record that
  // is switched off but still holds two bands is modified, and a reset would discard them.
  bool is_modified() const override { return s_.enabled || !s_.bands.empty(); }
  Result<json::Value> to_json() const override { return record_to_json(s_); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(s_, patch); }

 private:
  Settings& s_;
  std::string_view label_;
};

}  // namespace

void reset_film_stock(AppParams& params) { params.film_stock = std::string(DEFAULT_FILM_STOCK); }

void density_settings_default(DensitySettings& settings) { record::reset(settings); }

bool density_settings_modified(const DensitySettings& settings) { return !record::equal(settings, DensitySettings{}); }

void clear_bands(SelectiveSettings& settings) {
  settings.enabled = false;
  // Swapping with an empty temporary hands it the old buffer, which is freed at the end of the
  // statement. A plain clear() would empty the list but keep its capacity allocated.
  std::vector<film_simulation::stages::SelectiveBand>().swap(settings.bands);
}

void clear_bands(ColorizeSettings& settings) {
  settings.enabled = false;
  std::vector<film_simulation::stages::ColorizeBand>().swap(settings.bands);
}

// Each case builds its module on the stack and passes it to the callback before returning. The
// module is gone once the callback returns, so the callback must not keep a reference to it; edits
// survive because they were made through references into the context.
void bind_film_module(ModuleId id, ModuleContext& ctx, ModuleCallback f) {
  switch (id) {
    case ModuleId::film_stock: {
      FilmStockModule m(ctx.params);
      return f(m);
    }
    case ModuleId::spectral: {
      // The stage record is chosen by its type, so the settings type named here must be the one
      // the module edits.
      SpectralModule m(stage_record<SpectralSettings>(ctx.stages));
      return f(m);
    }
    case ModuleId::optical: {
      OpticalModule m(stage_record<OpticalSettings>(ctx.stages));
      return f(m);
    }
    case ModuleId::film_density: {
      FilmDensityModule m(stage_record<DensitySettings>(ctx.stages));
      return f(m);
    }
    case ModuleId::grain: {
      GrainModule m(stage_record<GrainSettings>(ctx.stages));
      return f(m);
    }
    case ModuleId::enlarger: {
      EnlargerModule m(stage_record<EnlargerSettings>(ctx.stages));
      return f(m);
    }
    case ModuleId::selective: {
      // The second template argument has to repeat the case label, because the module uses it, not
      // the id passed in, to address its switch.
      BandModule<SelectiveSettings, ModuleId::selective> m(
          stage_record<SelectiveSettings>(ctx.stages), "Selective");
      return f(m);
    }
    case ModuleId::colorize: {
      BandModule<ColorizeSettings, ModuleId::colorize> m(stage_record<ColorizeSettings>(ctx.stages),
                                                           "Colorize");
      return f(m);
    }
    // Reached when an id of another group is sent here. A module added to the film group needs its
    // own case above, or it ends in this failure.
    default:
      fatal("the film group binds Film Stock, Spectral, Optical, Film Density, Grain, Enlarger, Selective and Colorize");
  }
}

}  // namespace talvane::sidebar::modules
