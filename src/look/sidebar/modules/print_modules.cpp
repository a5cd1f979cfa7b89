// The print group: Paper Stock, Paper Development, Negative Conversion, Scanner and
// Sharpen. Each module object holds references into the context for one call.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "film_data/stock_catalogue.hpp"
#include "film_simulation/scan/scanner.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "record/equality.hpp"
#include "sidebar/controls/control_keys.hpp"
#include "sidebar/modules/chemistry_rows.hpp"
#include "sidebar/modules/groups.hpp"
#include "sidebar/modules/module_json.hpp"
#include "sidebar/modules/module_support.hpp"
#include "sidebar/modules/wires.hpp"

namespace talvane::sidebar::modules {

namespace {

using controls::ControlId;
using controls::ControlSpec;
using controls::Ctl;
using controls::DrawArea;
using controls::id_of;
using controls::index_of;
using controls::ModuleId;
using controls::OpKind;
using controls::SliderSpec;
using controls::SpecKind;
using film_simulation::stages::EnlargerSettings;
using film_simulation::stages::NegativeOutput;
using film_simulation::stages::PaperSettings;
using film_simulation::stages::ScannerSettings;
using film_simulation::stages::SharpenSettings;


using film_data::DEFAULT_PAPER_STOCK;

constexpr std::array<std::string_view, 2> GAMUT_SPACE_OPTIONS{"OkLab", "CAM16"};

// A switch over the enlarger's route, shown on while the route is `on_route`; turning it
// on writes `on_route`, turning it off writes `off_route`. The route is written only
// when the state shown changes: a value equal to the state shown (an applied Flag)
// leaves the third route alone, so "negative conversion off" never takes a print off
// paper.
bool route_switch(Ctl& ctl, ModuleId module, std::uint8_t index, std::string_view label, NegativeOutput& route,
                  NegativeOutput on_route, NegativeOutput off_route) {
  // The switch has two states and the route three, so both other routes show as off. For the Print
  // switch, ScanInverted and ScanRaw look the same here.
  const bool shown = route == on_route;
  bool on = shown;
  if (!ctl.switch_(module, index, label, on)) return false;
  // With the route at ScanRaw, an applied "Print off" finds `on` and `shown` both false and keeps
  // ScanRaw; without this test it would become ScanInverted.
  if (on != shown) route = on ? on_route : off_route;
  // True even when the route was left alone, because the control itself reported a change.
  return true;
}

// --- Paper Stock ---

class PaperStockModule final : public Module {
 public:
  // The two fields live apart: the stock in the application parameters, the route in the enlarger
  // stage's record, where Negative Conversion edits it too.
  PaperStockModule(std::string& stock, NegativeOutput& route) : stock_(stock), route_(route) {}

  bool ui(Ctl& ctl) override {
    constexpr auto K = ModuleId::paper_stock;
    // Turning Print off lands on ScanInverted, the route for which the Negative Conversion switch
    // shows on.
    bool changed = route_switch(ctl, K, index_of(K, "paper_enabled"), "Print", route_, NegativeOutput::Print,
                                NegativeOutput::ScanInverted);
    changed |= ctl.stock_choice(K, index_of(K, "paper_stock"), true, stock_);
    return changed;
  }
  // A reset leaves the route, and so the Print switch, as it is.
  void reset() override { stock_ = std::string(DEFAULT_PAPER_STOCK); }
  // The route is not compared, in step with `reset`: switching Print off does not make the module
  // count as modified, although `to_json` does carry the route.
  bool is_modified() const override { return stock_ != DEFAULT_PAPER_STOCK; }
  Result<json::Value> to_json() const override { return record_to_json(wire()); }
  Status apply_json(const json::Value& patch) override {
    // The patch goes into a copy, and the live stock and route are assigned only once the whole
    // copy has been read. A patch with a good stock and an unreadable route therefore changes
    // neither.
    settings::PaperStockWire w = wire();
    if (auto s = record_apply_json(w, patch); !s) return s;
    stock_ = std::move(w.stock);
    route_ = w.route;
    return {};
  }

 private:
  // Gathers the two fields into one record, so that the JSON helpers, which work on a single
  // record, can serve a module whose fields live in two places.
  settings::PaperStockWire wire() const { return {stock_, route_}; }

  std::string& stock_;
  NegativeOutput& route_;
};

// --- Paper Development ---

class PaperDevelopmentModule final : public Module {
 public:
  explicit PaperDevelopmentModule(PaperSettings& paper) : paper_(paper) {}

  bool ui(Ctl& ctl) override {
    const SliderSpec gamma{
        .label = "Gamma", .short_name = "γ", .decimals = 2, .min = 0.25f, .max = 2.0f};
    constexpr auto K = ModuleId::paper_development;
    bool changed = ctl.slider(K, index_of(K, "print_gamma"), paper_.chemistry.gamma_factor, gamma, 1.0f);
    changed |= ctl.advanced([&] { return chemistry::rows(ctl, K, paper_.chemistry); });
    return changed;
  }
  // Covers the chemistry alone, the same part that `is_modified` compares, while the JSON methods
  // carry the whole paper record.
  void reset() override { record::reset(paper_.chemistry); }
  bool is_modified() const override { return !record::equal(paper_.chemistry, film_simulation::stages::Chemistry{}); }
  Result<json::Value> to_json() const override { return record_to_json(paper_); }
  // Needs no copy as Paper Stock does: the module binds one whole record, and `record_apply_json`
  // assigns it only after a successful read.
  Status apply_json(const json::Value& patch) override { return record_apply_json(paper_, patch); }

 private:
  PaperSettings& paper_;
};

// --- Negative Conversion ---

class NegativeConversionModule final : public Module {
 public:
  // Spans two stage records: the route belongs to the enlarger's, the four negative fields to the
  // scanner's. The Scanner module binds that same scanner record, so its reset reaches these four
  // fields as well.
  NegativeConversionModule(NegativeOutput& route, ScannerSettings& scanner) : route_(route), scanner_(scanner) {}

  bool ui(Ctl& ctl) override {
    constexpr auto K = ModuleId::negative_conversion;
    // Turning this on while the route is Print moves it to ScanInverted and so takes the picture
    // off paper. Turning it off goes to ScanRaw and does not bring back an earlier Print.
    bool changed = route_switch(ctl, K, index_of(K, "negative_conversion_enabled"), "Negative Conversion", route_,
                                NegativeOutput::ScanInverted, NegativeOutput::ScanRaw);
    // The condition reads the route after the switch above has run, so the rows follow a toggle
    // made in this same pass.
    changed |= fade_unless(ctl, route_ == NegativeOutput::ScanInverted, [&] {
      const SliderSpec exposure{
          .label = "Exposure", .short_name = "EV", .decimals = 2, .min = -2.0f, .max = 2.0f};
      const SliderSpec contrast{
          .label = "Contrast", .short_name = "Con", .decimals = 2, .min = 0.5f, .max = 2.0f};
      // Stored as a fraction, read out in per mille.
      const SliderSpec flare{.label = "Flare",
                             .unit = " ‰",
                             .short_name = "Flr",
                             .decimals = 1,
                             .min = 0.0f,
                             .max = 0.01f,
                             .factor = 1000.0f};
      bool rows =
          ctl.slider(K, index_of(K, "negative_conversion_exposure"), scanner_.negative_exposure_ev, exposure, 0.0f);
      rows |= ctl.slider(K, index_of(K, "negative_conversion_contrast"), scanner_.negative_contrast, contrast, 1.5f);
      rows |=
          ctl.switch_(K, index_of(K, "negative_conversion_shadow_ramp"), "Shadow Ramp", scanner_.negative_shadow_ramp);
      // With the factor of 1000 and one decimal, a stored 0.0025 reads 2.5 ‰ and the upper end,
      // 0.01, reads 10.0 ‰. The field itself keeps the fraction.
      rows |= ctl.slider(K, index_of(K, "negative_conversion_flare"), scanner_.negative_flare, flare, 0.0f);
      return rows;
    });
    return changed;
  }
  // Writes the route along with the four scanner values, so unlike a reset of Paper Stock this one
  // can also change what the Print switch shows.
  void reset() override {
    const settings::NegativeConversionWire defaults;
    write(defaults);
  }
  // The route takes part in the comparison: one that differs from the wire's default marks the
  // module as modified even when the four scanner values are untouched.
  bool is_modified() const override { return !record::equal(wire(), settings::NegativeConversionWire{}); }
  Result<json::Value> to_json() const override { return record_to_json(wire()); }
  Status apply_json(const json::Value& patch) override {
    settings::NegativeConversionWire w = wire();
    if (auto s = record_apply_json(w, patch); !s) return s;
    // Reached only after a successful read, so the five fields change together or not at all.
    write(w);
    return {};
  }

 private:
  settings::NegativeConversionWire wire() const {
    // The values are matched to the wire's members by position. Keep this order in step with the
    // struct, since swapping two members of the same type would still compile.
    return {route_, scanner_.negative_exposure_ev, scanner_.negative_contrast, scanner_.negative_shadow_ramp,
            scanner_.negative_flare};
  }
  // The inverse of `wire()`. A member added to one has to be added to the other, or a reset or an
  // applied patch would silently drop it.
  void write(const settings::NegativeConversionWire& w) {
    route_ = w.route;
    scanner_.negative_exposure_ev = w.exposure;
    scanner_.negative_contrast = w.contrast;
    scanner_.negative_shadow_ramp = w.shadow_ramp;
    scanner_.negative_flare = w.flare;
  }

  NegativeOutput& route_;
  ScannerSettings& scanner_;
};

// --- Scanner ---

class ScannerModule final : public Module {
 public:
  // `slide` is a plain value because it is worked out from the film stock for this one binding;
  // the other two refer to live settings that the rows edit.
  ScannerModule(ScannerSettings& scanner, bool& show_tone_curve, bool slide)
      : scanner_(scanner), show_tone_curve_(show_tone_curve), slide_(slide) {}

  bool ui(Ctl& ctl) override {
    constexpr auto K = ModuleId::scanner;
    const SliderSpec contrast{
        .origin = 1.0f, .step = 0.01f, .label = "Contrast", .decimals = 2, .min = 0.25f, .max = 2.0f};
    const SliderSpec black{.label = "Black", .decimals = 3, .min = 0.0f, .max = 0.2f};
    bool changed = ctl.slider(K, index_of(K, "tone_contrast"), scanner_.tone_contrast, contrast, 1.0f);
    // One row with two controls: the module is passed twice, once with the index of the switch and
    // once with that of the level slider.
    changed |= ctl.switch_slider(K, index_of(K, "correct_print_black"), scanner_.correct_black, K,
                                 index_of(K, "print_black_level"), scanner_.reference_black, black, 0.01f);
    changed |= ctl.advanced([&] { return advanced_rows(ctl); });
    return changed;
  }
  // The whole record, the four negative fields included; show_tone_curve is a viewing
  // preference and stays.
  void reset() override { record::reset(scanner_); }
  // Compares the whole record, so a contrast changed in Negative Conversion makes this module
  // count as modified too, although its JSON leaves that field out.
  bool is_modified() const override { return !record::equal(scanner_, ScannerSettings{}); }
  // The four negative fields are carried by Negative Conversion.
  Result<json::Value> to_json() const override {
    // The list must stay equal to the one in `apply_json`. If these keys were written here as
    // well, a look holding both modules would carry each value twice, and the one applied last
    // would win.
    return record_to_json(scanner_, {"negative_exposure_ev", "negative_contrast", "negative_shadow_ramp",
                                     "negative_flare"});
  }
  Status apply_json(const json::Value& patch) override {
    // The keys are dropped from the patch only. The merge starts from the full record, so the four
    // fields go through the read with their current values and are not set back to defaults.
    return record_apply_json(scanner_, patch,
                             {"negative_exposure_ev", "negative_contrast", "negative_shadow_ramp", "negative_flare"});
  }

 private:

  bool advanced_rows(Ctl& ctl) {
    constexpr auto K = ModuleId::scanner;
    const SliderSpec exposure{.step = 0.05f,
                              .label = "Exposure",
                              .unit = " EV",
                              .decimals = 2,
                              .min = -2.0f,
                              .max = 3.0f,
                              .signed_readout = true};
    const SliderSpec toe{.step = 0.05f, .label = "Toe", .decimals = 2, .min = 1.0f, .max = 6.0f};
    const SliderSpec shoulder{.step = 0.05f, .label = "Shoulder", .decimals = 2, .min = 1.0f, .max = 6.0f};
    const SliderSpec pivot_source{.step = 0.01f, .label = "Pivot source", .decimals = 2, .min = 0.05f, .max = 0.8f};
    const SliderSpec pivot_offset{.step = 0.05f,
                                  .label = "Pivot offset",
                                  .unit = " EV",
                                  .decimals = 2,
                                  .min = -1.5f,
                                  .max = 1.5f,
                                  .signed_readout = true};
    const SliderSpec white{.label = "White", .decimals = 3, .min = 0.8f, .max = 1.0f};

    // Drawn faint unless the film is a slide film (`slide_`); the flag changes nothing in
    // the apply and describe passes.
    bool changed = fade_unless(ctl, slide_, [&] {
      return ctl.slider(K, index_of(K, "slide_exposure"), scanner_.slide_exposure_ev, exposure, 0.0f);
    });
    changed |= ctl.captioned("Tone curve", [&] {
      // The figure is computed from the record as it stands here, before the sliders below it have
      // run. A value they change in this pass reaches the figure in the next one.
      bool c = show_curve_row(ctl);
      c |= ctl.slider_pair(K, {index_of(K, "tone_toe"), scanner_.tone_toe, toe, 1.0f},
                           {index_of(K, "tone_shoulder"), scanner_.tone_shoulder, shoulder, 1.0f});
      c |= ctl.slider(K, index_of(K, "tone_pivot_source"), scanner_.tone_pivot_source, pivot_source, 0.46f);
      c |= ctl.slider(K, index_of(K, "tone_pivot_offset"), scanner_.tone_pivot_offset_ev, pivot_offset, 0.0f);
      return c;
    });
    changed |= ctl.captioned("Print reference", [&] {
      return ctl.switch_slider(K, index_of(K, "correct_print_white"), scanner_.correct_white, K,
                               index_of(K, "print_white_level"), scanner_.reference_white, white, 0.98f);
    });
    changed |= ctl.switch_choice(K, index_of(K, "gamut_compression"), "Gamut compress", scanner_.gamut.enabled,
                                 index_of(K, "gamut_space"), GAMUT_SPACE_OPTIONS, scanner_.gamut.space,
                                 /*faded_by_switch=*/true);
    changed |= ctl.switch_(K, index_of(K, "gamut_highlight_roll_off"), "Highlight roll-off",
                           scanner_.gamut.roll_off_highlights);
    // The braces fill a `LutControls` by position: module, switch, resolution, interpolation. The
    // three indices share one type, so a wrong order would compile and tie rows to the wrong ids.
    changed |= lut_rows(ctl,
                        {K, index_of(K, "scanner_lut"), index_of(K, "scanner_lut_resolution"),
                         index_of(K, "scanner_lut_interpolation")},
                        scanner_.lut);
    return changed;
  }

  // "Show curve": a switch over the viewing preference; while it is on a Draw pass shows
  // the tone-curve figure under it, and the figure alone when the switch is hidden.
  bool show_curve_row(Ctl& ctl) {
    // Handles the passes itself instead of calling `ctl.switch_`, because a Draw pass may put a
    // figure in the row or show it without the switch. The code after the `switch` statement runs
    // for Draw alone.
    const ControlId id = id_of(ModuleId::scanner, "tone_curve");
    const auto op = ctl.lookup(id);
    if (!op) return false;
    switch (op->kind) {
      // An applied flag reports a change even when it equals the present state.
      case OpKind::Flag: show_tone_curve_ = op->flag; return true;
      case OpKind::Num:
      case OpKind::Choice: ctl.wrong_kind(id, SpecKind::Switch, *op);
      case OpKind::Spec: {
        ControlSpec s;
        s.kind = SpecKind::Switch;
        s.id = id;
        s.label = "Show curve";
        s.state = show_tone_curve_;
        // Describing the control hands over its present state and edits nothing, hence the false
        // that follows.
        ctl.add_spec(std::move(s));
        return false;
      }
      case OpKind::Skip: return false;
      case OpKind::Draw: break;
    }
    // With no area to draw into, the row cannot be toggled either, so the preference stays.
    if (!ctl.area()) return false;
    const film_simulation::ToneCurve curve = film_simulation::tone_curve_of(scanner_);
    const controls::ScanHistograms* histograms = ctl.app().histograms;
    if (!ctl.shown(id)) {
      // The switch row is not drawn on this path, and this stays false even when the figure below
      // is.
      ctl.drew_last = false;
      // The figure stands alone only in Draw mode and without a visible list. Where such a list
      // exists, hiding the switch hides the figure with it.
      if (show_tone_curve_ && ctl.mode() == controls::Mode::Draw && !ctl.has_visible_list()) {
        ctl.pay();
        ctl.row_gap();
        // This path does not go through `ctl.row`, so it records here that something was drawn,
        // and further down that the plot is shown.
        ctl.drawn_any = true;
        ctl.area()->tone_figure(curve, histograms);
        ctl.plot_shown = true;
      }
      return false;
    }
    const std::string label = ctl.shown_label("Show curve");
    // `figure` fixes which kind of row this pass draws, while `on` is the copy the row may flip.
    // Turning the curve on thus still draws the plain switch row, and the figure follows in the
    // next pass.
    const bool figure = show_tone_curve_;
    bool on = show_tone_curve_;
    const bool toggled = ctl.row(id, [&](DrawArea& area) {
      return figure ? area.tone_curve_row(label, on, curve, histograms) : area.switch_row(label, on);
    });
    // Has to come before the early return: a row nobody touched still shows its plot. `drew_last`
    // is tested because a call to `ctl.row` alone does not prove that the row was drawn.
    if (figure && ctl.drew_last) ctl.plot_shown = true;
    if (!toggled) return false;
    show_tone_curve_ = on;
    if (ctl.all_discrete != 0) ctl.all_discrete = 1;
    return true;
  }

  ScannerSettings& scanner_;
  bool& show_tone_curve_;
  bool slide_;
};

// --- Sharpen ---

class SharpenModule final : public Module {
 public:
  explicit SharpenModule(SharpenSettings& sharpen) : sharpen_(sharpen) {}

  bool ui(Ctl& ctl) override {
    constexpr auto K = ModuleId::sharpen;
    bool changed = ctl.switch_(K, index_of(K, "sharpen_enabled"), "Sharpen", sharpen_.enabled);
    // Plain `dim_unless`, not the `fade_unless` of Negative Conversion: these rows cannot be
    // edited while Sharpen is off. The switch above runs first, so its new state already counts.
    changed |= ctl.dim_unless(sharpen_.enabled, [&] {
      const SliderSpec amount{.label = "Amount", .short_name = "Amt", .decimals = 2, .min = 0.0f, .max = 1.0f};
      const SliderSpec radius{
          .label = "Radius", .unit = "%", .short_name = "R", .decimals = 2, .min = 0.01f, .max = 0.1f};
      const SliderSpec luma_mix{.label = "Chroma / Luma", .decimals = 2, .min = 0.0f, .max = 1.0f};
      bool rows = ctl.slider(K, index_of(K, "sharpen_amount"), sharpen_.amount, amount, 0.7f);
      // The field already holds a percentage, so the slider has no factor, unlike Flare. With two
      // decimals, 0.0375 reads as 0.04%.
      rows |= ctl.slider(K, index_of(K, "sharpen_radius"), sharpen_.radius_pct, radius, 0.0375f);
      rows |= ctl.slider(K, index_of(K, "sharpen_luma_mix"), sharpen_.luma_mix, luma_mix, 1.0f);
      return rows;
    });
    return changed;
  }
  void reset() override { record::reset(sharpen_); }
  bool is_modified() const override { return !record::equal(sharpen_, SharpenSettings{}); }
  Result<json::Value> to_json() const override { return record_to_json(sharpen_); }
  Status apply_json(const json::Value& patch) override { return record_apply_json(sharpen_, patch); }

 private:
  SharpenSettings& sharpen_;
};

}  // namespace

// Each case builds its module on the stack and runs the callback before the object goes out of
// scope, so `f` must not keep the reference it is given. A missing stage record ends in `fatal`
// before the callback runs.
void bind_print_module(ModuleId id, ModuleContext& ctx, ModuleCallback f) {
  switch (id) {
    case ModuleId::paper_stock: {
      // Takes the enlarger's record and not the paper's, because the route is stored there.
      PaperStockModule m(ctx.params.paper_stock, stage_record<EnlargerSettings>(ctx.stages).route);
      return f(m);
    }
    case ModuleId::paper_development: {
      PaperDevelopmentModule m(stage_record<PaperSettings>(ctx.stages));
      return f(m);
    }
    case ModuleId::negative_conversion: {
      // The enlarger is named when both are missing.
      auto& enlarger = stage_record<EnlargerSettings>(ctx.stages);
      // Looking up both records in this argument list would leave open which is missed first,
      // since C++ does not fix the order in which function arguments are evaluated.
      NegativeConversionModule m(enlarger.route, stage_record<ScannerSettings>(ctx.stages));
      return f(m);
    }
    case ModuleId::scanner: {
      // The slide flag is derived anew at each binding, so a change of film stock shows from the
      // next one on.
      ScannerModule m(stage_record<ScannerSettings>(ctx.stages), ctx.params.viewing.show_tone_curve,
                      film_data::is_slide_film(ctx.params.film_stock));
      return f(m);
    }
    case ModuleId::sharpen: {
      SharpenModule m(stage_record<SharpenSettings>(ctx.stages));
      return f(m);
    }
    // The cases above must match the ids that `bind_module` sends here; an id added only there
    // ends in this message.
    default: fatal("the print group binds Paper Stock, Paper Development, Negative Conversion, Scanner and Sharpen");
  }
}

}  // namespace talvane::sidebar::modules
