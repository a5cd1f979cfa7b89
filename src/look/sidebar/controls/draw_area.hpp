#pragma once
// What a Draw pass of the control context paints through: the layout of one area of the
// sidebar and the row widgets the controls draw in it. The window implements it over its
// GUI toolkit; the context itself holds no GUI, so the passes that apply and describe
// controls run without a window or fonts.
//
// Every row widget allocates its row at the area's layout cursor across the available
// width, edits only the values it is handed and reports whether the user changed them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sidebar/controls/control_id.hpp"
#include "sidebar/controls/slider_spec.hpp"
#include "util/function_ref.hpp"

namespace talvane::film_simulation {
struct ToneCurve;
namespace stages {
struct SelectiveBand;
struct ColorizeBand;
}  // namespace stages
}  // namespace talvane::film_simulation

namespace talvane::sidebar::complex {
struct BandEditorContext;
struct BandListOutcome;
}  // namespace talvane::sidebar::complex

namespace talvane::sidebar::controls {

// A rectangle in points: left, top, right, bottom; y grows downwards.
struct RowRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;

  constexpr float width() const { return right - left; }
  constexpr float height() const { return bottom - top; }
  // Edges included.
  constexpr bool contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  friend constexpr bool operator==(const RowRect&, const RowRect&) = default;
};

// The lengths, in points, that the control context lays out its own rows and row groups
// with. The window takes them from its design tokens when asked, so an edit of a token
// shows in the next frame.
struct RowMetrics {
  float row_h = 0.0f;
  float row_gap = 0.0f;
  float row_space = 0.0f;  // the space between rows: row_gap on the 1/32-point grid
  float tight_gap = 0.0f;
  float row_pad = 0.0f;
  float group_inset = 0.0f;
  float puck_inset = 0.0f;  // a switch's puck from the row's left edge
  float switch_w = 0.0f;
  // The two-column tables: the name column, the gap between columns, the wide first
  // column, the right padding and the space between table rows (on the grid).
  float name_w = 0.0f;
  float col_gap = 0.0f;
  float wide_w = 0.0f;
  float right_pad = 0.0f;
  float table_space = 0.0f;
};

// The position a choice shows when its stored value is none of its options.
inline constexpr std::uint64_t NO_POSITION = UINT64_MAX;

// What a button stands for: a tag (NONE for no action) and its payload; what each tag
// does is the caller's. A band list's eyedropper leaves PICK_SELECTIVE_BAND or
// PICK_COLORIZE_BAND with the band's index.
struct CtlAction {
  static constexpr std::uint8_t NONE = 255;
  static constexpr std::uint8_t PICK_SELECTIVE_BAND = 24;
  static constexpr std::uint8_t PICK_COLORIZE_BAND = 25;
  std::uint8_t tag = NONE;
  std::uint64_t payload = 0;
  friend constexpr bool operator==(const CtlAction&, const CtlAction&) = default;
};

// One pill of a button row, or the commit row's main pill.
struct ButtonDef {
  CtlAction action;
  std::string_view icon;  // may be empty
  std::string_view label;
};

// One round button of the commit row.
struct RoundButtonDef {
  CtlAction action;
  std::string_view icon;
};

// A switch riding a slider: whether the slider moved and whether the switch was clicked.
struct PairEdit {
  bool moved = false;
  bool toggled = false;
};

// A switch with a label and a picker in one row: the part from the row's left edge to
// the label's end, the picker's rectangle, and what changed.
struct SwitchChoiceEdit {
  RowRect switch_part;
  RowRect picker;
  bool toggled = false;
  bool picked = false;
};

// The scan analysis's histograms behind the tone-curve figure: 256 bins each.
using Histogram256 = std::array<std::uint32_t, 256>;
struct ScanHistograms {
  const Histogram256* filled = nullptr;  // drawn as an area
  const Histogram256* line = nullptr;    // drawn as a line over it
};

class DrawArea {
 public:
  // --- layout
  virtual RowMetrics metrics() = 0;
  // The layout cursor's vertical position.
  virtual float cursor() = 0;
  // What is left of the area: its left and right edges, from the cursor to its bottom.
  virtual RowRect available() = 0;
  virtual void add_space(float points) = 0;
  // The left and right edges of what the area has laid out, from `top` down to the
  // cursor.
  virtual RowRect used_since(float top) = 0;
  // The layout moves past `rect`.
  virtual void take(RowRect rect) = 0;
  // Runs `body` in a child area over `rect` (over the rest of this area when none), its
  // opacity multiplied by `opacity` held to 0..1 (a factor that is not finite leaves it)
  // and, when `inert`, taking no input without fading further for it. Returns what the
  // child laid out; a child over the rest of the area is taken as an item of this one.
  virtual RowRect child(std::optional<RowRect> rect, float opacity, bool inert,
                        FunctionRef<void(DrawArea&)> body) = 0;

  // --- the pointer
  // Where a secondary click was released this frame, if one was.
  virtual std::optional<std::array<float, 2>> secondary_click() = 0;
  // The click target laid over a row while curating: a pointing hand and an outline
  // while hovered; true when clicked.
  virtual bool curate_target(RowRect rect, ControlId id) = 0;

  // --- rows
  // A switch riding at the row's left edge, its label after it.
  virtual bool switch_row(std::string_view label, bool& on) = 0;
  virtual bool slider_row(const SliderSpec& spec, float& value, float default_value) = 0;
  // The slider of a control that does not apply, `reason` in place of its readout.
  virtual void reason_slider_row(const SliderSpec& spec, std::string_view reason, float value,
                                 float default_value) = 0;
  // A slider carrying a riding switch, the two parts at their own opacities. With
  // `auto_text` the switch shows on with the word "auto" and the text as the readout,
  // and the slider takes no drag.
  virtual PairEdit switch_slider_row(const SliderSpec& spec, float& value, bool on, float default_value,
                                     float switch_opacity, float slider_opacity,
                                     std::optional<std::string_view> auto_text) = 0;
  virtual bool triple_row(std::string_view label, std::array<float, 3>& values) = 0;
  // The label, then one cell per option (with the icon of the same position when icons
  // are given); `position` NO_POSITION chooses no cell.
  virtual bool choice_row(std::string_view label, std::span<const std::string_view> options,
                          std::span<const std::string_view> icons, std::uint64_t& position) = 0;
  // An optional caption over a grid of cells in `columns` columns, each with its badge
  // (an empty name: none); `marked` carries a mark of its own.
  virtual bool choice_grid_row(std::string_view caption, std::uint32_t columns,
                               std::span<const std::string_view> options, std::span<const std::string_view> badges,
                               std::optional<std::uint64_t> marked, std::uint64_t& position) = 0;
  virtual SwitchChoiceEdit switch_choice_row(std::string_view label, bool& on,
                                             std::span<const std::string_view> options, std::uint64_t& position,
                                             float switch_opacity, float picker_opacity) = 0;
  // The film (print false) or print stock picker; `position` indexes the stock list.
  virtual bool stock_picker(ControlId id, bool print, std::uint64_t& position) = 0;
  // A caption over the group of rows it introduces, `suffix` at its right.
  virtual void caption(std::string_view text, std::string_view suffix) = 0;
  // A help note under the last row.
  virtual void note(std::string_view text) = 0;
  // The "Advanced" pill, open or closed; a dimmed pill keeps full strength and takes
  // clicks inside an inert area. True when clicked.
  virtual bool advanced_pill(bool open, bool dimmed) = 0;
  // A row of pills; the one clicked.
  virtual std::optional<std::size_t> buttons(std::span<const ButtonDef> buttons) = 0;
  // The main pill and the round buttons at the right end; 0 for the main pill, 1 + i for
  // round button i.
  virtual std::optional<std::size_t> commit(const ButtonDef& main, std::span<const RoundButtonDef> rounds) = 0;

  // --- a control matrix
  // The header line: the two titles at `first_x` and `second_x` from the area's left.
  virtual void matrix_header(std::string_view first, std::string_view second, float first_x, float second_x) = 0;
  // A body row with `name` at its left; its rectangle.
  virtual RowRect name_row(std::string_view name) = 0;
  // A picker in `cell`.
  virtual bool segmented_cell(RowRect cell, std::span<const std::string_view> options, std::uint64_t& position) = 0;

  // --- figures
  // The three layers' saturation curves in the square `rect`.
  virtual void channel_curves(RowRect rect, const std::array<float, 3>& saturations,
                              const std::array<float, 3>& hues) = 0;
  // The switch with the tone-curve figure in a well under it.
  virtual bool tone_curve_row(std::string_view label, bool& on, const film_simulation::ToneCurve& curve,
                              const ScanHistograms* histograms) = 0;
  // The figure alone, on its ground.
  virtual void tone_figure(const film_simulation::ToneCurve& curve, const ScanHistograms* histograms) = 0;

  // --- the band editors: a Selective or Colorize module's whole list of bands. With
  // `editable`, a list inside a faint, inert area keeps its faintness but takes input.
  virtual complex::BandListOutcome selective_bands(std::vector<film_simulation::stages::SelectiveBand>& bands,
                                                   const complex::BandEditorContext& context, bool editable) = 0;
  virtual complex::BandListOutcome colorize_bands(std::vector<film_simulation::stages::ColorizeBand>& bands,
                                                  const complex::BandEditorContext& context, bool editable) = 0;

 protected:
  ~DrawArea() = default;
};

}  // namespace talvane::sidebar::controls
