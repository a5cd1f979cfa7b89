#pragma once
// The control context: every module body is one sequence of control calls on a `Ctl`,
// and the same body serves three passes: Draw (paint each control as a row of the
// sidebar and let the user edit its setting), Apply (write values addressed by control
// identity: `--set`, title-bar edits, preset values) and Spec (describe every control).
// A Draw pass paints through a `DrawArea` the window provides; Apply and Spec passes need
// no GUI at all, and an op `Draw` in an Apply pass without an area draws nothing.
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
#include <type_traits>
#include <vector>

#include <cmath>
#include <limits>

#include "settings/params.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/draw_area.hpp"
#include "sidebar/controls/slider_spec.hpp"

namespace talvane::film_simulation {
struct MaskStatistics;
}

namespace talvane::sidebar {
struct SidebarState;
enum class CurationMode : std::uint8_t;
}  // namespace talvane::sidebar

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

enum class Mode : std::uint8_t { Draw, Apply, Spec };

// What waits above the next row that draws: the module's open Advanced pill, a caption,
// or a caption with a range at its right.
enum class PendingKind : std::uint8_t { AdvancedPill, Caption, RangeCaption };
struct PendingItem {
  PendingKind kind = PendingKind::Caption;
  std::string_view text;
  float low = 0.0f;  // RangeCaption
  float high = 0.0f;
};

// The refusal of a position that is none of the control's: "{key} has no option
// {position}", or "value is not one of this control's options" for the controls that
// refuse so (the module-declared segmented controls, the LUT export's and the
// performance table's), then a line of its own with the positions the control takes and
// their labels ("options: 0 Free, 1 1:1, …", or "options of {key}: …" after the second
// form); a stock picker, whose list is long, gives the positions only ("options: 0 to 19").
std::string no_option_text(ControlId id, std::uint64_t position, std::span<const std::string_view> options);
std::string no_option_text(ControlId id, std::uint64_t position, std::size_t option_count);

// "{low} – {high}", each bound "0" when it is zero (either sign), else with two decimals.
std::string range_text(float low, float high);

// What some module bodies read of the application; Apply and Spec passes get an empty one.
struct CtlApp {
  std::uint8_t resolved_demosaic = 255;  // the algorithm "Auto" resolved to; 255: none
  std::string_view interpret_reason;     // why a still picture's interpretation does not apply
  std::optional<settings::InputSpace> still_read_as;  // how the open still's file asked to be read
  std::string_view lut_note;             // why the look cannot be baked into a table
  std::array<std::string_view, 3> lut_status;  // where a bake goes, what it leaves out and carries
  std::string_view view_note;            // why the view asked for shows something else
  std::string_view development_note;     // what the raw development left out of the Input choices
  std::string_view capture_radius_text;  // the automatic capture-sharpening radius, "0.84 px"
  std::string_view cache_text;           // the caches' current use
  const ScanHistograms* histograms = nullptr;  // the latest scan analysis
  const film_simulation::MaskStatistics* mask = nullptr;  // the picture's colours, as the band editors see them
};

// What a Draw pass is given besides its area.
struct DrawPass {
  const SidebarState* sidebar = nullptr;  // starred and pinned sets, reveal target, curation
  std::span<const ControlId> hidden;      // controls that draw nothing
  std::optional<std::span<const ControlId>> visible;  // when present, only these draw
  std::string prefix;                     // shown before every label, with " · "
  const CtlApp* app = nullptr;            // none: the empty record
  bool advanced_shown = false;            // the module's Advanced rows are open
};

// A whole number from a float: halves away from zero; NaN and negatives give 0, values
// past the type's range its largest value.
template <class U>
U rounded_whole(float v) {
  const double r = std::round(static_cast<double>(v));
  if (!(r > 0.0)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<U>::max())) return std::numeric_limits<U>::max();
  return static_cast<U>(r);
}

// One picker of a control matrix, over a byte stored through its option table.
struct MatrixCell {
  std::string_view label;  // names the control in descriptions
  std::span<const std::string_view> options;
  std::span<const std::uint8_t> table;  // the byte stored for each position
  std::uint8_t& stored;
  ControlId id;
};
struct MatrixRow {
  MatrixCell first;
  MatrixCell second;
  std::string_view name;
};

// One half of a row holding two sliders side by side.
struct SliderHalf {
  std::uint8_t index = 0;
  float& value;
  SliderSpec spec;
  float default_value = 0.0f;
};

class Ctl {
 public:
  // An Apply pass draws the controls its `Draw` entries name into `area`, when given.
  static Ctl apply(std::span<const ApplyEntry> entries, DrawArea* area = nullptr) {
    return Ctl(Mode::Apply, entries, area);
  }
  static Ctl describe() { return Ctl(Mode::Spec, {}, nullptr); }
  static Ctl draw(DrawArea& area, DrawPass pass);

  Mode mode() const { return mode_; }
  const CtlApp& app() const { return *app_; }
  bool has_visible_list() const { return visible_.has_value(); }
  bool curating() const;
  // The area rows draw into now (inside a section's child while it runs); none outside
  // Draw passes unless an Apply pass was given one.
  DrawArea* area() const { return area_; }

  // --- what the pass leaves behind
  std::vector<ControlSpec> specs;
  std::optional<std::uint32_t> band_count;  // Spec: the bands a band editor holds
  // 2: nothing applied or edited yet; 1: every change so far discrete; 0: a slider changed.
  std::uint8_t all_discrete = 2;
  std::vector<std::string> errors;  // refused values and unknown stored values, in the order met
  std::optional<RowRect> reveal_rect;       // the row of the sidebar state's reveal target
  std::optional<RowRect> menu_anchor;       // the row of the sidebar state's control menu target
  std::optional<ControlId> curated;         // the row clicked while curating
  std::optional<ControlId> right_clicked;   // the row a secondary click landed on
  bool advanced_toggled = false;            // the Advanced pill was clicked
  bool plot_shown = false;                  // a live curve plot is shown
  CtlAction clicked_action;                 // a button or commit row was clicked
  bool advanced_shown = true;
  bool drawn_any = false;  // some row has drawn in this pass
  bool drew_last = false;  // the control that ran last drew its row
  std::int32_t dim_depth = 0;

  // --- the protocol the controls share

  // The op addressed to `id`: Draw or Spec by the pass; in an Apply pass the first entry
  // that names the control (FilmStock, Selective and Colorize match on the module alone),
  // which also moves `all_discrete`; none when no entry names it.
  std::optional<CtlOp> lookup(ControlId id);
  // Stops the program: "{key} is declared as a {kind}, but a {op:?} arrived for it".
  [[noreturn]] void wrong_kind(ControlId id, SpecKind kind, const CtlOp& op) const;
  // Records the refusal of a position beyond the options, as `no_option_text` says it.
  void no_option(ControlId id, std::uint64_t position, std::span<const std::string_view> options);
  void no_option(ControlId id, std::uint64_t position, std::size_t option_count);
  void add_spec(ControlSpec spec) { specs.push_back(std::move(spec)); }
  // A Slider description; the prefix is left out.
  void add_slider_spec(ControlId id, const SliderSpec& spec, float value, float default_value);
  // The number of a Num op as it arrived, neither held to the slider's range nor rounded;
  // a number that is not finite writes nothing: "{key}: {value} is not a finite number"
  // is recorded and none returned.
  std::optional<float> finite_num(ControlId id, const CtlOp& op);
  // The half of a paired row that is a switch: takes a Flag (a Draw, Skip or Spec op does
  // nothing); true when one was written.
  bool take_flag(ControlId id, bool& on);

  // The label as the rows show it: the prefix, " · " and the label when there is a prefix.
  std::string shown_label(std::string_view label) const;
  // The control draws: it is not hidden and, with a visible list, listed.
  bool shown(ControlId id) const;
  // Whether the curated set (starred or pinned, by the curation mode) holds `id`.
  bool chosen(ControlId id) const;
  // Paints what is pending above the next row (in a Draw pass without a visible list;
  // else drops it) and empties the queue.
  void pay();
  // The gap owed above a row: row_gap on the 1/32-point grid once something has drawn.
  void row_gap();
  // Steps shared by every drawn row: `drew_last` cleared; false when the control is not
  // shown (or there is no area); else the pending items paid, the gap taken and
  // `drawn_any` and `drew_last` set.
  bool begin_row(ControlId id);
  // A row that has just drawn from `top`: the reveal rectangle when it is the reveal
  // target, the right-clicked control when a secondary click landed in it.
  void mark_row(ControlId id, float top);
  void mark_rect(ControlId id, RowRect rect);
  // A switch riding a slider: a click up to puck_inset + switch_w from the row's left
  // edge marks the switch, further right the slider.
  void mark_row_pair(ControlId first, ControlId second, float top);
  // The click target over a curated row; a click records `curated`.
  void curate_row(RowRect rect, ControlId id);
  // The one-row protocol after `lookup` gave Draw: `draw` paints the row into the area
  // it is given over copies and returns whether the user edited. With curation off the
  // row is marked and the edit reported; while curating it is drawn inert at 1.0 or 0.45
  // by the curated set, the curation target laid over it, and nothing is reported.
  template <class Row>
  bool row(ControlId id, Row&& draw) {
    if (!begin_row(id)) return false;
    if (!curating()) {
      const float top = area_->cursor();
      const bool edited = draw(*area_);
      mark_row(id, top);
      return edited;
    }
    const RowRect r = inside(std::nullopt, chosen(id) ? 1.0f : CURATED_OUT, true, [&] { draw(*area_); });
    curate_row(r, id);
    return false;
  }
  // Runs `body` with the rows drawing into a child of the area (see DrawArea::child).
  template <class F>
  RowRect inside(std::optional<RowRect> rect, float opacity, bool inert, F&& body) {
    DrawArea* outer = area_;
    const RowRect used = outer->child(rect, opacity, inert, [&](DrawArea& inner) {
      area_ = &inner;
      body();
      area_ = outer;
    });
    area_ = outer;
    return used;
  }

  // Pending captions: queued before a group of rows and withdrawn when none drew.
  std::size_t pending_size() const { return pending_.size(); }
  void withdraw(std::size_t size) {
    if (pending_.size() > size) pending_.resize(size);
  }
  template <class F>
  bool captioned(std::string_view text, F&& rows) {
    const std::size_t n = pending_.size();
    pending_.push_back({PendingKind::Caption, text});
    const bool changed = rows();
    withdraw(n);
    return changed;
  }
  template <class F>
  bool range_captioned(std::string_view text, float low, float high, F&& rows) {
    const std::size_t n = pending_.size();
    pending_.push_back({PendingKind::RangeCaption, text, low, high});
    const bool changed = rows();
    withdraw(n);
    return changed;
  }
  // A help note under the last row, in a Draw pass without a visible list.
  void note(std::string_view text);
  // A caption painted at once, after what is owed above and the row gap, in a Draw pass
  // without a visible list.
  void caption(std::string_view text);

  // --- controls; each returns whether it changed its setting

  // With a reason the row is drawn faint and cannot be dragged (an Apply pass still writes).
  bool slider(ModuleId module, std::uint8_t index, float& value, const SliderSpec& spec, float default_value,
              std::string_view reason = {});
  // A slider over a whole number: an applied or dragged value is rounded (halves away from
  // zero) and held to the type's range, whatever the slider's own; the description
  // carries floats.
  template <class U>
  bool whole_slider(ModuleId module, std::uint8_t index, U& value, U default_value, const SliderSpec& spec,
                    std::string_view reason = {}) {
    return number_slider(module, index, value, default_value, spec, reason, [](float v) { return rounded_whole<U>(v); });
  }
  // A slider over a one-byte whole number (held to 0..255, beyond the slider's range),
  // which a reason can disable.
  bool int_slider(ModuleId module, std::uint8_t index, std::uint8_t& value, std::uint8_t default_value,
                  const SliderSpec& spec, std::string_view reason = {}) {
    return whole_slider(module, index, value, default_value, spec, reason);
  }
  bool switch_(ModuleId module, std::uint8_t index, std::string_view label, bool& value);
  bool triple(ModuleId module, std::uint8_t index, std::string_view label, std::array<float, 3>& values);

  // A segmented choice over one stored byte. `table[p]` is the byte stored for position p
  // (empty: position p stores p). A stored byte that no position stores is described
  // with no selection, drawn with no cell chosen and never rewritten unless a value
  // arrives or a cell is picked.
  bool choice(ModuleId module, std::uint8_t index, std::string_view label,
              std::span<const std::string_view> options, std::span<const std::uint8_t> table, std::uint8_t& stored,
              std::span<const std::string_view> icons = {});
  // Cells in rows of four under an optional caption, each with its badge; `marked`
  // carries a mark of its own. Cannot be curated.
  bool choice_grid(ModuleId module, std::uint8_t index, std::string_view caption,
                   std::span<const std::string_view> options, std::uint8_t& stored,
                   std::span<const std::string_view> badges = {}, std::optional<std::uint64_t> marked = {});
  template <class E>
  bool choice(ModuleId module, std::uint8_t index, std::string_view label,
              std::span<const std::string_view> options, E& value, std::span<const std::uint8_t> table = {}) {
    auto byte = static_cast<std::uint8_t>(value);
    const bool changed = choice(module, index, label, options, table, byte);
    if (changed) value = static_cast<E>(byte);
    return changed;
  }
  template <class E>
  bool choice_grid(ModuleId module, std::uint8_t index, std::string_view caption,
                   std::span<const std::string_view> options, E& value, std::span<const std::string_view> badges = {},
                   std::optional<std::uint64_t> marked = {}) {
    auto byte = static_cast<std::uint8_t>(value);
    const bool changed = choice_grid(module, index, caption, options, byte, badges, marked);
    if (changed) value = static_cast<E>(byte);
    return changed;
  }

  // One row holding a switch and a segmented choice (identity table); Apply takes only
  // values for either half, and the row is hidden by the switch's id. While curating each
  // half is faded by its own membership, or with `faded_by_switch` the whole row by the
  // switch's.
  bool switch_choice(ModuleId module, std::uint8_t switch_index, std::string_view label, bool& on,
                     std::uint8_t choice_index, std::span<const std::string_view> options, std::uint8_t& stored,
                     bool faded_by_switch = false);
  template <class E>
  bool switch_choice(ModuleId module, std::uint8_t switch_index, std::string_view label, bool& on,
                     std::uint8_t choice_index, std::span<const std::string_view> options, E& value,
                     bool faded_by_switch = false) {
    auto byte = static_cast<std::uint8_t>(value);
    const bool changed = switch_choice(module, switch_index, label, on, choice_index, options, byte, faded_by_switch);
    value = static_cast<E>(byte);
    return changed;
  }

  // A switch riding a slider: two controls, described as a Switch (labelled by the
  // slider's short name, else its label) and then the Slider; Apply takes only values;
  // the row is hidden by the slider's id. A whole-number setting is rounded as
  // `whole_slider` rounds. With `auto_text` not empty and the switch on, a Draw pass shows
  // the word "auto" and the text in place of the slider, which then takes no edit.
  template <class V>
  bool switch_slider(ModuleId switch_module, std::uint8_t switch_index, bool& on, ModuleId slider_module,
                     std::uint8_t slider_index, V& value, const SliderSpec& spec, V default_value,
                     std::string_view auto_text = {}) {
    const ControlId sw = ControlId::of(switch_module, switch_index);
    const ControlId sl = ControlId::of(slider_module, slider_index);
    if (mode_ == Mode::Spec) {
      switch_(switch_module, switch_index, spec.short_name.value_or(spec.label), on);
      add_slider_spec(sl, spec, static_cast<float>(value), static_cast<float>(default_value));
      return false;
    }
    if (mode_ == Mode::Draw) {
      float v = static_cast<float>(value);
      const PairOutcome out = draw_switch_slider(sw, sl, on, v, spec, static_cast<float>(default_value), auto_text);
      if (out.moved) value = setting_of<V>(v);
      return out.changed;
    }
    bool changed = take_flag(sw, on);
    if (const auto op = lookup(sl)) {
      if (op->kind == OpKind::Num) {
        const auto v = finite_num(sl, *op);
        if (!v) return changed;
        value = setting_of<V>(*v);
        return true;
      }
      if (op->kind == OpKind::Flag || op->kind == OpKind::Choice) wrong_kind(sl, SpecKind::Slider, *op);
    }
    return changed;
  }

  // Two sliders of one module side by side, each its own control; one shown alone takes
  // the whole row.
  bool slider_pair(ModuleId module, SliderHalf left, SliderHalf right);

  // The stock pickers: film (FilmStock's single control) or paper (`index` of
  // PaperStock); the setting is a stock id of the stock list.
  bool stock_choice(ModuleId module, std::uint8_t index, bool print, std::string& stock_id);

  // A table of pickers: a header of two titles, then one row per entry, its name and a
  // picker in each column. Returns whether a cell stored a value.
  bool matrix(std::string_view first_title, std::string_view second_title, std::span<MatrixRow> rows);

  // A row of pills and the commit row (Draw passes without a visible list only); a click
  // leaves the button's action in `clicked_action`.
  void buttons(std::span<const ButtonDef> defs);
  void commit(const ButtonDef& main, std::span<const RoundButtonDef> rounds);

  // Sections. `dim_unless` holds rows that only matter while `on`: in a Draw pass
  // without curation they are drawn faint (0.42) and inert while off, under `note` when
  // one is given (what is owed above the section's first row, its Advanced pill or a
  // caption, stands above the note too); with `editable` they stay editable while faint.
  // Every other pass runs them plainly. `advanced` holds a module's rarely used rows
  // behind its Advanced pill; Apply and Spec passes always reach them.
  template <class F>
  bool dim_unless(bool on, F&& rows, std::string_view note_text = {}, bool editable = false) {
    if (on || curating() || mode_ != Mode::Draw) return rows();
    ++dim_depth;
    bool changed = false;
    inside(std::nullopt, DIMMED, !editable, [&] {
      if (!note_text.empty()) {
        pay();
        note(note_text);
      }
      changed = rows();
    });
    --dim_depth;
    return changed;
  }
  template <class F>
  bool advanced(F&& rows) {
    if (advanced_shown) {
      const std::size_t n = pending_.size();
      pending_.push_back({PendingKind::AdvancedPill, {}});
      const bool changed = rows();
      withdraw(n);
      return changed;
    }
    if (mode_ == Mode::Draw && !visible_ && area_->advanced_pill(false, dim_depth > 0)) advanced_toggled = true;
    return false;
  }
  // A band editor's section: a Spec pass records the band count; a Draw pass without a
  // visible list pays what is pending and draws the band list, which counts as a drawn
  // row; a band whose eyedropper was pressed leaves its pick action in `clicked_action`.
  // Apply passes never reach the bands.
  bool band_section(std::vector<film_simulation::stages::SelectiveBand>& bands);
  bool band_section(std::vector<film_simulation::stages::ColorizeBand>& bands);

  static constexpr float DIMMED = 0.42f;       // a section that is off
  static constexpr float CURATED_OUT = 0.45f;  // a row outside the curated set
  static constexpr float UNCURATABLE = 0.25f;  // rows that cannot be curated

 private:
  // A slider over a stored number of type U: an applied or dragged float becomes U
  // through `store`; the description carries floats.
  template <class U, class Store>
  bool number_slider(ModuleId module, std::uint8_t index, U& value, U default_value, const SliderSpec& spec,
                     std::string_view reason, Store store) {
    const ControlId id = ControlId::of(module, index);
    const auto op = lookup(id);
    if (!op) return false;
    switch (op->kind) {
      case OpKind::Num: {
        const auto v = finite_num(id, *op);
        if (!v) return false;
        value = store(*v);
        return true;
      }
      case OpKind::Flag:
      case OpKind::Choice: wrong_kind(id, SpecKind::Slider, *op);
      case OpKind::Spec:
        add_slider_spec(id, spec, static_cast<float>(value), static_cast<float>(default_value));
        return false;
      case OpKind::Draw: {
        float v = static_cast<float>(value);
        if (!draw_slider(id, v, spec, static_cast<float>(default_value), reason)) return false;
        value = store(v);
        return true;
      }
      case OpKind::Skip: return false;
    }
    return false;
  }
  Ctl(Mode mode, std::span<const ApplyEntry> entries, DrawArea* area);
  bool choice_impl(ControlId id, SpecKind kind, std::string_view label, std::span<const std::string_view> options,
                   std::span<const std::uint8_t> table, std::uint8_t& stored, std::span<const std::string_view> icons,
                   std::string_view caption, std::span<const std::string_view> badges,
                   std::optional<std::uint64_t> marked);
  // The Draw path of a slider over a float copy; true when the user moved it.
  bool draw_slider(ControlId id, float& value, const SliderSpec& spec, float default_value, std::string_view reason);
  struct PairOutcome {
    bool changed = false;  // the row reports a change
    bool moved = false;    // the slider's value is to be stored
  };
  PairOutcome draw_switch_slider(ControlId sw, ControlId sl, bool& on, float& value, const SliderSpec& spec,
                                 float default_value, std::string_view auto_text);
  template <class V>
  static V setting_of(float v) {
    if constexpr (std::is_floating_point_v<V>)
      return v;
    else
      return rounded_whole<V>(v);
  }

  // Whether a band list draws in this pass: a Spec pass records `count` instead.
  bool band_list_draws(std::size_t count);
  // A band list drawn by `draw` (context, whether it stays editable while faint).
  template <class Bands, class Draw>
  bool band_list(Bands& bands, std::uint8_t pick_tag, Draw&& draw);

  Mode mode_;
  std::span<const ApplyEntry> entries_;
  DrawArea* area_ = nullptr;
  const SidebarState* sidebar_ = nullptr;
  std::span<const ControlId> hidden_;
  std::optional<std::span<const ControlId>> visible_;
  std::string prefix_;
  const CtlApp* app_;
  std::vector<PendingItem> pending_;
  CurationMode curation_;
};

// Combines the all-discrete results of several passes: a 0 stays 0 and makes the total 0;
// a total of 2 takes the new result; a total of 1 stays 1.
std::uint8_t combine_discrete(std::uint8_t total, std::uint8_t result);

}  // namespace talvane::sidebar::controls
