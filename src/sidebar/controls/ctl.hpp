#pragma once
// The control context: every module body is one sequence of control calls on a `Ctl`,
// and the same body serves the passes that write values addressed by control identity
// (Apply: `--set`, title-bar edits, preset values) and that describe every control
// (Spec). Drawing belongs to the window; this layer runs with no GUI at all, so an op
// `Draw` arriving in an Apply pass draws nothing.
//
// A value of the wrong kind for its control is a broken invariant of the apply list (lists
// are built from the controls' own descriptions) and stops the program. Values that
// outside input can get wrong (a choice position beyond the options, a stored value that
// is not one of a control's options) are recorded in `errors` instead; the pass goes on.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/controls/control_id.hpp"

namespace talvane::sidebar::controls {

enum class OpKind : std::uint8_t { Num, Flag, Choice, Draw, Skip, Spec };

// One op of an apply list. A value op (Num, Flag, Choice) is a control value.
struct CtlOp {
  OpKind kind = OpKind::Skip;
  float num = 0.0f;
  bool flag = false;
  std::uint64_t choice = 0;

  static constexpr CtlOp of_num(float v) { return CtlOp{OpKind::Num, v, false, 0}; }
  static constexpr CtlOp of_flag(bool b) { return CtlOp{OpKind::Flag, 0.0f, b, 0}; }
  static constexpr CtlOp of_choice(std::uint64_t p) { return CtlOp{OpKind::Choice, 0.0f, false, p}; }
  static constexpr CtlOp of(OpKind k) { return CtlOp{k, 0.0f, false, 0}; }
  constexpr bool is_value() const { return kind == OpKind::Num || kind == OpKind::Flag || kind == OpKind::Choice; }
};
using ControlValue = CtlOp;

// The diagnostic form: "Num(0.5)", "Flag(true)", "Choice(3)", "Draw", "Skip", "Spec".
std::string debug_text(const CtlOp& op);

struct ApplyEntry {
  ControlId id;
  CtlOp op;
};

enum class SliderScaleKind : std::uint8_t { Linear, Log, Reciprocal };
struct SliderScale {
  SliderScaleKind kind = SliderScaleKind::Linear;
  float pivot = 0.0f;  // Reciprocal only
  static constexpr SliderScale linear() { return {}; }
  static constexpr SliderScale log() { return {SliderScaleKind::Log, 0.0f}; }
  static constexpr SliderScale reciprocal(float pivot) { return {SliderScaleKind::Reciprocal, pivot}; }
  friend bool operator==(const SliderScale&, const SliderScale&) = default;
};

enum class TrackPaintKind : std::uint8_t { Plain, ColourRamp, GrainTexture, Hue, Blend };
struct TrackPaint {
  TrackPaintKind kind = TrackPaintKind::Plain;
  std::uint32_t ramp = 0;                  // ColourRamp
  float hue = 0.0f;                        // Hue, degrees
  std::array<float, 6> blend{};            // Blend: L, C, h of the first colour, then of the second
  static constexpr TrackPaint plain() { return {}; }
  static constexpr TrackPaint colour_ramp(std::uint32_t n) { return {TrackPaintKind::ColourRamp, n, 0.0f, {}}; }
  static constexpr TrackPaint grain_texture() { return {TrackPaintKind::GrainTexture, 0, 0.0f, {}}; }
  static constexpr TrackPaint tinted(float hue) { return {TrackPaintKind::Hue, 0, hue, {}}; }
  static constexpr TrackPaint blended(std::array<float, 6> lch) { return {TrackPaintKind::Blend, 0, 0.0f, lch}; }
  friend bool operator==(const TrackPaint&, const TrackPaint&) = default;
};

// The static descriptor of a slider.
struct SliderSpec {
  std::optional<float> origin;  // neutral value of a two-sided slider
  std::optional<float> step;    // value quantum of a plain drag
  SliderScale scale;
  std::string_view label;
  std::string prefix;  // filled from the context when drawn; empty in descriptions
  std::string_view unit;
  std::optional<std::string_view> short_name;
  std::size_t decimals = 0;
  TrackPaint track;
  float min = 0.0f;
  float max = 1.0f;
  float factor = 1.0f;  // readout only
  std::uint32_t marks = 0;
  bool percent = false;
  bool signed_readout = false;
  friend bool operator==(const SliderSpec&, const SliderSpec&) = default;
};

enum class SpecKind : std::uint8_t { Slider, Switch, Choice, ChoiceGrid, StockChoice, Triple };

// The kind word of messages: "slider", "switch", "segmented control" (choices, grids and
// stock pickers), "triple".
std::string_view kind_word(SpecKind kind);

// The description of one control. Fields a kind does not have stay empty.
struct ControlSpec {
  SpecKind kind = SpecKind::Switch;
  ControlId id;
  SliderSpec slider;        // Slider
  float value = 0.0f;       // Slider: current value
  float default_value = 0.0f;  // Slider
  std::string_view label;   // Switch, Choice
  bool state = false;       // Switch
  std::vector<std::string_view> options;  // Choice, ChoiceGrid
  // Choice, ChoiceGrid: the position of the stored value; none when the stored value is
  // not one of the control's options.
  std::optional<std::uint64_t> selected;
  std::string stock_name;  // StockChoice: the full name of the stock the setting names
};

enum class Mode : std::uint8_t { Apply, Spec };

class Ctl {
 public:
  static Ctl apply(std::span<const ApplyEntry> entries) { return Ctl(Mode::Apply, entries); }
  static Ctl describe() { return Ctl(Mode::Spec, {}); }

  Mode mode() const { return mode_; }

  // What the pass leaves behind.
  std::vector<ControlSpec> specs;
  std::optional<std::uint32_t> band_count;  // Spec: the bands a band editor holds
  // 2: nothing applied yet; 1: every change so far discrete; 0: a slider changed.
  std::uint8_t all_discrete = 2;
  std::vector<std::string> errors;  // refused values, in the order met

  // The op addressed to `id`: Spec in a Spec pass; in an Apply pass the first entry that
  // names the control (FilmStock, Selective and Colorize match on the module alone),
  // which also moves `all_discrete`; none when no entry names it.
  std::optional<CtlOp> lookup(ControlId id);
  // Stops the program: "{key} is declared as a {kind}, but a {op:?} arrived for it".
  [[noreturn]] void wrong_kind(ControlId id, SpecKind kind, const CtlOp& op) const;
  // Records "{key} has no option {position}".
  void no_option(ControlId id, std::uint64_t position);
  void add_spec(ControlSpec spec) { specs.push_back(std::move(spec)); }
  // A Slider description; the prefix is left out.
  void add_slider_spec(ControlId id, const SliderSpec& spec, float value, float default_value);
  // The half of a paired row that is a switch: takes a Flag (a Draw, Skip or Spec op does
  // nothing); true when one was written.
  bool take_flag(ControlId id, bool& on);

  // --- controls; each returns whether it changed its setting ---

  bool slider(ModuleKind module, std::uint8_t index, float& value, const SliderSpec& spec, float default_value);
  // A slider over a whole number held in one byte: an applied value is rounded (halves
  // away from zero) and clamped to 0..255.
  bool int_slider(ModuleKind module, std::uint8_t index, std::uint8_t& value, std::uint8_t default_value,
                  const SliderSpec& spec);
  bool switch_(ModuleKind module, std::uint8_t index, std::string_view label, bool& value);
  bool triple(ModuleKind module, std::uint8_t index, std::string_view label, std::array<float, 3>& values);

  // A segmented choice over one stored byte. `table[p]` is the byte stored for position p
  // (empty: position p stores p). A stored byte that no position stores is described with
  // no selection and is never rewritten unless a value arrives.
  bool choice(ModuleKind module, std::uint8_t index, std::string_view label,
              std::span<const std::string_view> options, std::span<const std::uint8_t> table, std::uint8_t& stored);
  bool choice_grid(ModuleKind module, std::uint8_t index, std::span<const std::string_view> options,
                   std::uint8_t& stored);
  template <class E>
  bool choice(ModuleKind module, std::uint8_t index, std::string_view label,
              std::span<const std::string_view> options, E& value, std::span<const std::uint8_t> table = {}) {
    auto byte = static_cast<std::uint8_t>(value);
    const bool changed = choice(module, index, label, options, table, byte);
    if (changed) value = static_cast<E>(byte);
    return changed;
  }
  template <class E>
  bool choice_grid(ModuleKind module, std::uint8_t index, std::span<const std::string_view> options, E& value) {
    auto byte = static_cast<std::uint8_t>(value);
    const bool changed = choice_grid(module, index, options, byte);
    if (changed) value = static_cast<E>(byte);
    return changed;
  }

  // One row holding a switch and a segmented choice (identity table); Apply takes only
  // values for either half.
  bool switch_choice(ModuleKind module, std::uint8_t switch_index, std::string_view label, bool& on,
                     std::uint8_t choice_index, std::span<const std::string_view> options, std::uint8_t& stored);
  template <class E>
  bool switch_choice(ModuleKind module, std::uint8_t switch_index, std::string_view label, bool& on,
                     std::uint8_t choice_index, std::span<const std::string_view> options, E& value) {
    auto byte = static_cast<std::uint8_t>(value);
    const bool changed = switch_choice(module, switch_index, label, on, choice_index, options, byte);
    value = static_cast<E>(byte);
    return changed;
  }

  // A switch riding a slider: two controls, described as a Switch (labelled by the
  // slider's short name, else its label) and then the Slider; Apply takes only values.
  bool switch_slider(ModuleKind switch_module, std::uint8_t switch_index, bool& on, ModuleKind slider_module,
                     std::uint8_t slider_index, float& value, const SliderSpec& spec, float default_value);

  // The stock pickers: film (FilmStock's single control) or paper (`index` of
  // PaperStock); the setting is a stock id of the stock list.
  bool stock_choice(ModuleKind module, std::uint8_t index, bool print, std::string& stock_id);

  // Sections: in these passes every row is reached, so both run their rows. `dim_unless`
  // stands for rows that only matter while `on`; `advanced` for a module's Advanced rows.
  template <class F>
  bool dim_unless(bool /*on*/, F&& rows) {
    return rows();
  }
  template <class F>
  bool advanced(F&& rows) {
    return rows();
  }
  // A band editor's section: draws nothing here; a Spec pass records the band count.
  bool band_section(std::size_t bands) {
    if (mode_ == Mode::Spec) band_count = static_cast<std::uint32_t>(bands);
    return false;
  }

 private:
  Ctl(Mode mode, std::span<const ApplyEntry> entries) : mode_(mode), entries_(entries) {}
  bool choice_impl(ControlId id, SpecKind kind, std::string_view label, std::span<const std::string_view> options,
                   std::span<const std::uint8_t> table, std::uint8_t& stored);

  Mode mode_;
  std::span<const ApplyEntry> entries_;
};

// Combines the all-discrete results of several passes: a 0 stays 0 and makes the total 0;
// a total of 2 takes the new result; a total of 1 stays 1.
std::uint8_t combine_discrete(std::uint8_t total, std::uint8_t result);

}  // namespace talvane::sidebar::controls
