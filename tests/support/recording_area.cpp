/*
 * Stands in for the sidebar's drawing surface by writing down what is drawn. Row methods call
 * add(), which appends an item with its text, opacity, inert flag and rectangle to a list and
 * moves y_ down past it. Child areas share that list, so nested items stand in the order they were
 * drawn. An editable row whose label passes dragged() also changes its value and reports the edit,
 * so a test can drive a control by its label.
 */
#include "support/recording_area.hpp"

#include <algorithm>
#include <cmath>

#include "sidebar/complex/band_list.hpp"

namespace talvane::testing {

namespace {

using sidebar::controls::RowRect;

// Heights are fixed and add() puts no gap between items, so positions can be worked out by hand:
// two rows and a note from the top of an area end at 24 + 24 + 14 = 62.
constexpr float kRowH = 24.0f;
constexpr float kNoteH = 14.0f;

// The slider's value moved by a drag: to the end of the track it is furthest from.
float dragged_value(const sidebar::controls::SliderSpec& spec, float value) {
  // On a track from 0 to 10, a value of 3 goes to 10 and a value of 8 goes to 0; the middle, 5,
  // goes to 10. The value therefore changes whenever the ends of the track differ.
  return std::abs(value - spec.max) >= std::abs(value - spec.min) ? spec.max : spec.min;
}

}  // namespace

RecordingArea::RecordingArea(float width)
    : items_(std::make_shared<std::vector<DrawnItem>>()), left_(0.0f), right_(width) {}

// Makes the area of a child: it writes to the parent's list, so its items remain after the child
// itself is gone.
RecordingArea::RecordingArea(std::shared_ptr<std::vector<DrawnItem>> items, float left, float right, float top,
                             float opacity, bool inert, const std::optional<std::string>& drag_label)
    : drag(drag_label), items_(std::move(items)), left_(left), right_(right), y_(top), opacity_(opacity),
      inert_(inert) {}

sidebar::controls::RowMetrics RecordingArea::metrics() {
  // row_h is the height add() records for a plain row, so a layout computed from these metrics
  // agrees with the recorded rectangles.
  return {.row_h = kRowH,
          .row_gap = 6.0f,
          .row_space = 6.0f,
          .tight_gap = 4.0f,
          .row_pad = 8.0f,
          .group_inset = 2.0f,
          .puck_inset = 4.0f,
          .switch_w = 28.0f,
          .name_w = 80.0f,
          .col_gap = 8.0f,
          .wide_w = 100.0f,
          .right_pad = 8.0f,
          .table_space = 4.0f};
}

// The cursor only moves down; a rectangle that ends above it leaves it where it is.
void RecordingArea::take(RowRect rect) { y_ = std::max(y_, rect.bottom); }

RowRect RecordingArea::child(std::optional<RowRect> rect, float opacity, bool inert,
                             FunctionRef<void(DrawArea&)> body) {
  // An opacity that is not finite counts as 1, because clamp would let a NaN through into every
  // item below. Factors multiply down the nesting: 0.5 inside 0.5 records 0.25.
  const float factor = std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
  // Without a rectangle the child starts at the cursor and spans the parent's width.
  const RowRect over = rect.value_or(RowRect{left_, y_, right_, y_});
  RecordingArea inner(items_, over.left, over.right, over.top, opacity_ * factor, inert_ || inert, drag);
  body(inner);
  const RowRect used{over.left, over.top, over.right, std::max(inner.y_, over.top)};
  // Two rows in a child started at 24 end at 72, and the cursor follows to 72. A child given its
  // own rectangle leaves the cursor alone, and the caller can pass the returned rectangle to
  // take().
  if (!rect) y_ = std::max(y_, used.bottom);
  return used;
}

// The reference points into the shared vector and holds only until the next item is added, so read
// what is needed from it at once.
DrawnItem& RecordingArea::add(DrawnItem::Kind kind, std::string text, float height) {
  items_->push_back({kind, std::move(text), opacity_, inert_, {left_, y_, right_, y_ + height}});
  y_ += height;
  return items_->back();
}

bool RecordingArea::switch_row(std::string_view label, bool& on) {
  add(DrawnItem::Kind::Row, std::string(label), kRowH);
  // The row is recorded before the drag is looked at, so it is listed whether or not it is edited.
  if (!dragged(label)) return false;
  on = !on;
  return true;
}

bool RecordingArea::slider_row(const sidebar::controls::SliderSpec& spec, float& value, float) {
  add(DrawnItem::Kind::Row, std::string(spec.label), kRowH);
  if (!dragged(spec.label)) return false;
  value = dragged_value(spec, value);
  return true;
}

void RecordingArea::reason_slider_row(const sidebar::controls::SliderSpec& spec, std::string_view reason, float,
                                      float) {
  // The reason becomes part of the text: label "Amount" with reason "off" is recorded as "Amount
  // (off)". Such a row takes no drag.
  add(DrawnItem::Kind::Row, std::string(spec.label) + " (" + std::string(reason) + ")", kRowH);
}

sidebar::controls::PairEdit RecordingArea::switch_slider_row(const sidebar::controls::SliderSpec& spec, float& value,
                                                             bool, float, float, float,
                                                             std::optional<std::string_view> auto_text) {
  std::string text(spec.label);
  if (auto_text) text += " (auto " + std::string(*auto_text) + ")";
  add(DrawnItem::Kind::Row, std::move(text), kRowH);
  // While an automatic value is shown the row ignores a drag and leaves the value as it was.
  if (auto_text || !dragged(spec.label)) return {};
  value = dragged_value(spec, value);
  return {.moved = true};
}

bool RecordingArea::triple_row(std::string_view label, std::array<float, 3>& values) {
  add(DrawnItem::Kind::Row, std::string(label), kRowH);
  if (!dragged(label)) return false;
  // Moving one component is enough to count as an edit; the other two stay, and no range is
  // applied.
  values[0] += 0.5f;
  return true;
}

bool RecordingArea::choice_row(std::string_view label, std::span<const std::string_view> options,
                               std::span<const std::string_view>, std::uint64_t& position) {
  add(DrawnItem::Kind::Row, std::string(label), kRowH);
  if (!dragged(label) || options.empty()) return false;
  // Steps to the next option and wraps: with three options 0 goes to 1, 1 to 2 and 2 to 0. A
  // position already past the end also goes to 0.
  position = position + 1 < options.size() ? position + 1 : 0;
  return true;
}

bool RecordingArea::choice_grid_row(std::string_view caption, std::uint32_t columns,
                                    std::span<const std::string_view> options, std::span<const std::string_view>,
                                    std::optional<std::uint64_t>, std::uint64_t& position) {
  // Rounds up to whole rows: 7 options in 3 columns give (7 + 2) / 3 = 3 rows, 72 high. Zero
  // columns must not reach the division, and a grid without options still takes one row.
  const std::size_t rows = columns == 0 ? 1 : (options.size() + columns - 1) / columns;
  add(DrawnItem::Kind::Row, std::string(caption), kRowH * static_cast<float>(std::max<std::size_t>(rows, 1)));
  if (!dragged(caption) || options.empty()) return false;
  position = position + 1 < options.size() ? position + 1 : 0;
  return true;
}

sidebar::controls::SwitchChoiceEdit RecordingArea::switch_choice_row(std::string_view label, bool& on,
                                                                     std::span<const std::string_view>,
                                                                     std::uint64_t&, float, float) {
  const DrawnItem& item = add(DrawnItem::Kind::Row, std::string(label), kRowH);
  // Both parts get the rectangle of the whole row. A drag flips only the switch; the position of
  // the choice is never changed here.
  sidebar::controls::SwitchChoiceEdit edit{.switch_part = item.rect, .picker = item.rect};
  if (dragged(label)) {
    on = !on;
    edit.toggled = true;
  }
  return edit;
}

// Recorded under the control's key, as no label is passed in. It never reports a pick.
bool RecordingArea::stock_picker(sidebar::controls::ControlId id, bool, std::uint64_t&) {
  add(DrawnItem::Kind::Row, std::string(id.key()), kRowH);
  return false;
}

void RecordingArea::caption(std::string_view text, std::string_view suffix) {
  add(DrawnItem::Kind::Caption, suffix.empty() ? std::string(text) : std::string(text) + " " + std::string(suffix),
      kNoteH);
}

void RecordingArea::note(std::string_view text) { add(DrawnItem::Kind::Note, std::string(text), kNoteH); }

// Puts the state in the text, such as "open, dimmed", and never reports a press.
bool RecordingArea::advanced_pill(bool open, bool dimmed) {
  add(DrawnItem::Kind::Pill, std::string(open ? "open" : "closed") + (dimmed ? ", dimmed" : ""), kNoteH);
  return false;
}

std::optional<std::size_t> RecordingArea::buttons(std::span<const sidebar::controls::ButtonDef> buttons) {
  std::string text;
  // The separator goes only between labels, so two buttons read "A | B" in one item.
  for (const auto& b : buttons) text += (text.empty() ? "" : " | ") + std::string(b.label);
  add(DrawnItem::Kind::Buttons, std::move(text), kRowH);
  return std::nullopt;
}

std::optional<std::size_t> RecordingArea::commit(const sidebar::controls::ButtonDef& main,
                                                 std::span<const sidebar::controls::RoundButtonDef> rounds) {
  // The main button's label and icon come first, then the icons of the round ones in their order,
  // as in "Save [disk] [undo]".
  std::string text = std::string(main.label) + " [" + std::string(main.icon) + "]";
  for (const auto& r : rounds) text += " [" + std::string(r.icon) + "]";
  add(DrawnItem::Kind::Commit, std::move(text), kRowH);
  return std::nullopt;
}

void RecordingArea::matrix_header(std::string_view first, std::string_view second, float, float) {
  add(DrawnItem::Kind::Caption, std::string(first) + " / " + std::string(second), kNoteH);
}

RowRect RecordingArea::name_row(std::string_view name) { return add(DrawnItem::Kind::Row, std::string(name), kRowH).rect; }

// Adds no item and never reports a change, so a row made of cells appears only through its
// name_row.
bool RecordingArea::segmented_cell(RowRect, std::span<const std::string_view>, std::uint64_t&) { return false; }

void RecordingArea::channel_curves(RowRect rect, const std::array<float, 3>&, const std::array<float, 3>&) {
  // Goes straight to the list, since the caller has chosen the rectangle; the cursor does not
  // move.
  items_->push_back({DrawnItem::Kind::Figure, "channel curves", opacity_, inert_, rect});
}

bool RecordingArea::tone_curve_row(std::string_view label, bool& on, const film_simulation::ToneCurve&,
                                   const sidebar::controls::ScanHistograms*) {
  // Three rows high, 72 in all. A drag here flips the switch and leaves the curve alone.
  add(DrawnItem::Kind::Row, std::string(label), 3.0f * kRowH);
  if (!dragged(label)) return false;
  on = !on;
  return true;
}

void RecordingArea::tone_figure(const film_simulation::ToneCurve&, const sidebar::controls::ScanHistograms*) {
  add(DrawnItem::Kind::Figure, "tone curve", 3.0f * kRowH);
}

sidebar::complex::BandListOutcome RecordingArea::selective_bands(std::vector<film_simulation::stages::SelectiveBand>&,
                                                                 const sidebar::complex::BandEditorContext&,
                                                                 bool editable) {
  // The bands are neither listed one by one nor edited; the text tells only whether the list could
  // be edited.
  add(DrawnItem::Kind::Bands, editable ? "selective bands, editable" : "selective bands", kRowH);
  return {};
}

sidebar::complex::BandListOutcome RecordingArea::colorize_bands(std::vector<film_simulation::stages::ColorizeBand>&,
                                                                const sidebar::complex::BandEditorContext&,
                                                                bool editable) {
  add(DrawnItem::Kind::Bands, editable ? "colorize bands, editable" : "colorize bands", kRowH);
  return {};
}

}  // namespace talvane::testing
