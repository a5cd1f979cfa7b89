#pragma once
// The rows the control layer draws its controls as: a switch row and the switch riding
// at a row's left edge, a switch with a label and a picker, a slider carrying a riding
// switch, the labelled picker row and the grid of choice cells, captions and help
// notes, the Advanced pill, a row of pill buttons, the commit row, the control matrix's
// header and name rows, the target laid over a row while curating, and letter-spaced
// semibold text.
//
// Every row is allocated at the layout cursor across the available width; every vertical
// space a row adds is snapped to 1/32 point.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sidebar/ctl.hpp"
#include "sidebar/widgets/slider.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::widgets::rows {

namespace kit = ui::kit;

// A body row with the switch riding at its left edge and the label after it; true when
// a click flipped `on`.
bool switch_row(kit::Ui& ui, std::string_view label, bool& on);
// The switch at `left`, centred on `row`, its label row_item_gap after it in the ink of
// its state.
bool riding_switch(kit::Ui& ui, kit::Rect row, std::string_view label, bool& on, float left);

struct SwitchChoiceRow {
  kit::Rect switch_part;  // from the row's left edge to the label's end
  kit::Rect picker;
  bool toggled = false;
  bool picked = false;
};
// The switch and its label at `switch_opacity`, the picker (from row_item_gap after the
// label to the row's end) at `picker_opacity`, and fainter still (0.38) while the switch
// is off; the picker stays usable while faint.
SwitchChoiceRow switch_choice_row(kit::Ui& ui, std::string_view label, bool& on,
                                  std::span<const std::string_view> options, std::uint64_t& selected,
                                  float switch_opacity, float picker_opacity);

// The slider of `spec` carrying a riding switch in the state `on`, at `slider_opacity`;
// when `switch_opacity` differs, the switch is painted again over it at that opacity.
// `auto_text` in place of the readout makes it the labelled row: the switch on with the
// word "auto".
slider::SliderResponse switch_slider_row(kit::Ui& ui, const controls::SliderSpec& spec, float& value, bool on,
                                         float default_value, float switch_opacity, float slider_opacity,
                                         std::optional<std::string_view> auto_text);

// The label in the medium face, then the cells from row_item_gap after it (from the
// content's left edge without a label) to the row's end; `icons` badge the cells.
bool choice_row(kit::Ui& ui, std::string_view label, std::span<const std::string_view> options,
                std::span<const std::string_view> icons, std::uint64_t& selected);
// An optional caption, then the cells in `columns` columns (0 counts as 1) across the
// width, each with its badge (an empty name: none), `marked` carrying the default mark.
bool choice_grid_row(kit::Ui& ui, std::string_view caption, std::uint32_t columns,
                     std::span<const std::string_view> options, std::span<const std::string_view> badges,
                     std::optional<std::uint64_t> marked, std::uint64_t& selected);

// rows_caption_above of air, then a strip `caption` x line_height tall: the text
// row_pad in from its left, `suffix` row_pad in from its right.
void caption(kit::Ui& ui, std::string_view text, std::string_view suffix);
// row_gap + 1 of air, the text wrapped to the width less 2 row_pad, rows_below of air.
void note(kit::Ui& ui, std::string_view text);

// (row_gap + 3) of air, then the pill centred in a strip rows_pill_h tall; a dimmed pill
// is painted in a fresh area that keeps full strength and takes clicks even inside a
// faint, inert one.
kit::Response advanced_pill(kit::Ui& ui, bool open, bool dimmed);
// The pill, centred in `strip`, under `id`.
kit::Response pill_at(kit::Ui& ui, kit::Rect strip, kit::Id id, bool open);

// Pills from the strip's left edge, 6 points apart, pill_height tall; the one clicked.
std::optional<std::size_t> button_row(kit::Ui& ui, std::span<const controls::ButtonDef> buttons);
// The main pill across the strip but for the round buttons at its right end, each
// rows_h wide with rows_commit_gap before it; 0 when the main pill was clicked, 1 + i
// for round button i.
std::optional<std::size_t> commit_row(kit::Ui& ui, const controls::ButtonDef& main,
                                      std::span<const controls::RoundButtonDef> rounds);

// The control matrix: its header line with the two titles at `first_x` and `second_x`
// from the left edge, and a body row with its name.
void matrix_header(kit::Ui& ui, std::string_view first, std::string_view second, float first_x, float second_x);
kit::Rect name_row(kit::Ui& ui, std::string_view name);

// The target laid over a row while curating, under the area's id with "curate" and the
// control; true when clicked.
bool curate_target(kit::Ui& ui, kit::Rect rect, controls::ControlId id);

// The text one character at a time in the semibold face, each centred on `y`, x moving on
// by the character's width plus size x tracking.
void semibold_label(kit::Ui& ui, std::string_view text, kit::Color32 colour, float x, float y, float size,
                    float tracking);

}  // namespace talvane::sidebar::widgets::rows
