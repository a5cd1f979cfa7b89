/*
 * Runs the sidebar's control calls in one of several modes: applying values from a list of
 * entries, describing the controls, or drawing them through a DrawArea and taking the user's
 * edits. A control method asks lookup what to do for its id, then writes the caller's value and
 * returns true, adds a description, or lays out a row. While drawing, queued captions wait until
 * begin_row meets a row that shows, and finished rows record their rectangles and clicks. The flag
 * all_discrete sums up the changes: 2 for none yet, 1 for switches and choices alone, 0 once a
 * number has moved.
 */
#include "sidebar/ctl.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "sidebar/complex/band_list.hpp"
#include "sidebar/controls/control_keys.hpp"
#include "sidebar/controls/stock_list.hpp"
#include "sidebar/state.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::controls {

namespace {

// The shortest decimal that reads back to `v`, with a digit after the point, in exponent
// form when the magnitude is at least 1e16 or below 1e-4: 2.0, 1e-5, 0.5, 1e16.
std::string float_debug(float v) {
  // NaN, the infinities and zero leave here, because the digit handling below needs a finite
  // number with a leading digit that is not 0.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0.0f) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  const std::string e(buf, end);  // shortest digits: "-1.25e-05"
  const auto at = e.find('e');
  // stoi takes the sign and the leading zero of the exponent, so "-05" becomes -5 and "+02"
  // becomes 2.
  const int exponent = std::stoi(e.substr(at + 1));
  std::string sign, digits;
  for (char c : e.substr(0, at)) {
    if (c == '-') sign = "-";
    else if (c != '.') digits += c;
  }
  const float mag = std::fabs(v);
  // 1.25e-05 has the digits "125" and the exponent -5, and comes out as "1.25e-5"; a single digit
  // gets no point, as in "1e-5".
  if (mag >= 1e16f || mag < 1e-4f) {
    std::string m = digits.substr(0, 1);
    if (digits.size() > 1) m += "." + digits.substr(1);
    return fmt::format("{}{}e{}", sign, m, exponent);
  }
  std::string whole, frac;
  if (exponent >= 0) {
    // n is the number of digits before the point. 12.5 has digits "125" and exponent 1, so n is 2
    // and the parts are "12" and "5"; 250 has digits "25" and n of 3, so the whole part is padded
    // to "250".
    const auto n = static_cast<std::size_t>(exponent) + 1;
    whole = digits.substr(0, std::min(n, digits.size()));
    if (whole.size() < n) whole.append(n - whole.size(), '0');
    frac = digits.size() > n ? digits.substr(n) : "";
  } else {
    whole = "0";
    // 0.05 has the digit "5" and exponent -2, so one zero goes in front and the fraction is "05".
    frac = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return fmt::format("{}{}.{}", sign, whole, frac.empty() ? "0" : frac);
}

}  // namespace

// The text of an op as the wrong-kind message shows it; only the three kinds that carry a value
// print one, so a Num of 2 reads "Num(2.0)".
std::string debug_text(const CtlOp& op) {
  switch (op.kind) {
    case OpKind::Num: return fmt::format("Num({})", float_debug(op.num));
    case OpKind::Flag: return fmt::format("Flag({})", op.flag);
    case OpKind::Choice: return fmt::format("Choice({})", op.choice);
    case OpKind::Draw: return "Draw";
    case OpKind::Skip: return "Skip";
    case OpKind::Spec: return "Spec";
  }
  return "Skip";
}

// The three kinds that pick one of several options share a single wording.
std::string_view kind_word(SpecKind kind) {
  switch (kind) {
    case SpecKind::Slider: return "slider";
    case SpecKind::Switch: return "switch";
    case SpecKind::Choice:
    case SpecKind::ChoiceGrid:
    case SpecKind::StockChoice: return "segmented control";
    case SpecKind::Triple: return "triple";
  }
  return "slider";
}

// Folds one result into a running total, both on the all_discrete scale. 2 is the neutral start,
// so 2 with 1 gives 1; a 0 on either side wins, so 1 with 0 gives 0; 1 with 2 stays 1.
std::uint8_t combine_discrete(std::uint8_t total, std::uint8_t result) {
  if (total == 0 || result == 0) return 0;
  if (total == 2) return result;
  return 1;
}

// Zero, negative zero included, is written as a bare "0" and other bounds with two decimals, so 0
// and 0.5 give "0 – 0.50".
std::string range_text(float low, float high) {
  const auto bound = [](float v) { return v == 0.0f ? std::string("0") : fmt::format("{:.2f}", v); };
  return bound(low) + " – " + bound(high);
}

namespace {

// Stands in when a pass brings no app, so app_ is never null and can be read without a test. Being
// static, it outlives every Ctl that points to it.
const CtlApp& empty_app() {
  static const CtlApp app;
  return app;
}

// A discrete change (a switch or a choice) leaves a 0 standing.
void discrete_change(std::uint8_t& all_discrete) {
  if (all_discrete != 0) all_discrete = 1;
}

// Turns a stored byte into an option position. Without a table the byte is the position itself,
// valid below `count`; with the table {4, 2, 1} a stored 2 gives position 1. A byte found in
// neither way gives nullopt, and of duplicate bytes the first counts.
std::optional<std::uint64_t> position_of(std::span<const std::uint8_t> table, std::size_t count, std::uint8_t stored) {
  if (table.empty()) return stored < count ? std::optional<std::uint64_t>(stored) : std::nullopt;
  for (std::size_t p = 0; p < table.size(); ++p)
    if (table[p] == stored) return p;
  return std::nullopt;
}

// The inverse of position_of. It does not check the range, so callers must first hold `position`
// against the number of options.
std::uint8_t byte_at(std::span<const std::uint8_t> table, std::uint64_t position) {
  return table.empty() ? static_cast<std::uint8_t>(position) : table[position];
}

}  // namespace

// Starts with the empty app and curation off; draw() replaces both where its pass supplies them,
// and the other modes keep them.
Ctl::Ctl(Mode mode, std::span<const ApplyEntry> entries, DrawArea* area)
    : mode_(mode), entries_(entries), area_(area), app_(&empty_app()), curation_(CurationMode::off) {}

// The result keeps pointers to `area` and to the pass's sidebar state and app, so these must
// outlive it.
Ctl Ctl::draw(DrawArea& area, DrawPass pass) {
  TALVANE_ASSERT(pass.sidebar != nullptr, "a Draw pass reads a sidebar state");
  Ctl ctl(Mode::Draw, {}, &area);
  ctl.sidebar_ = pass.sidebar;
  ctl.hidden_ = pass.hidden;
  ctl.visible_ = pass.visible;
  ctl.prefix_ = std::move(pass.prefix);
  if (pass.app) ctl.app_ = pass.app;
  ctl.advanced_shown = pass.advanced_shown;
  // The curation mode is copied once here, so it stays the same for the whole pass even if the
  // sidebar state changes meanwhile.
  ctl.curation_ = pass.sidebar->curation;
  return ctl;
}

bool Ctl::curating() const { return curation_ != CurationMode::off; }

// Describing and drawing answer alike for every id. Otherwise the entries are searched, the first
// one with this id wins, and nullopt means the control is not addressed and must be left as it is.
std::optional<CtlOp> Ctl::lookup(ControlId id) {
  if (mode_ == Mode::Spec) return CtlOp::of(OpKind::Spec);
  if (mode_ == Mode::Draw) return CtlOp::of(OpKind::Draw);
  for (const ApplyEntry& e : entries_) {
    if (!(e.id == id)) continue;
    // A number turns the flag to 0 for good; any other op found makes it 1 unless a 0 already
    // stands.
    if (all_discrete != 0) all_discrete = e.op.kind == OpKind::Num ? 0 : 1;
    return e.op;
  }
  return std::nullopt;
}

// Callers rely on this not returning: their switch cases have no break after it, and take_flag
// would go on to read a flag the op does not hold.
void Ctl::wrong_kind(ControlId id, SpecKind kind, const CtlOp& op) const {
  fatal(fmt::format("{} is declared as a {}, but a {} arrived for it", id.key(), kind_word(kind), debug_text(op)));
}

namespace {

// The controls whose refusal of a position beyond their options does not name them.
constexpr std::array NOT_AN_OPTION{
    id_of(ModuleId::lut_export, "lut_input_gamut"),   id_of(ModuleId::lut_export, "lut_input_gamma"),
    id_of(ModuleId::lut_export, "lut_output_gamut"),  id_of(ModuleId::lut_export, "lut_output_gamma"),
    id_of(ModuleId::optical, "diffusion_family"),     id_of(ModuleId::enlarger, "print_diffusion_family"),
    id_of(ModuleId::grain, "grain_texture"),          id_of(ModuleId::grain, "grain_statistics"),
    id_of(ModuleId::scanner, "gamut_space"),          id_of(ModuleId::scanner, "scanner_lut_resolution"),
    id_of(ModuleId::scanner, "scanner_lut_interpolation"), id_of(ModuleId::performance, "draft_resolution"),
    id_of(ModuleId::performance, "clean_resolution"), id_of(ModuleId::performance, "draft_precision"),
    id_of(ModuleId::performance, "clean_precision"),  id_of(ModuleId::performance, "export_precision"),
};

// Both wordings put the problem on the first line and the accepted options on the second; only the
// general one repeats the rejected position.
std::string refusal(ControlId id, std::uint64_t position, std::string_view listed) {
  if (control_listed(id, NOT_AN_OPTION))
    return fmt::format("value is not one of this control's options\noptions of {}: {}", id.key(), listed);
  return fmt::format("{} has no option {}\noptions: {}", id.key(), position, listed);
}

}  // namespace

// Lists the options with their positions: for "Off" and "On" the second line ends in "0 Off, 1
// On".
std::string no_option_text(ControlId id, std::uint64_t position, std::span<const std::string_view> options) {
  std::string listed;
  for (std::size_t p = 0; p < options.size(); ++p) listed += fmt::format("{}{} {}", p == 0 ? "" : ", ", p, options[p]);
  return refusal(id, position, listed);
}

// For lists too long to name, only the range is given: 20 options read "0 to 19". The zero case is
// split off because option_count - 1 would wrap around to a huge number.
std::string no_option_text(ControlId id, std::uint64_t position, std::size_t option_count) {
  return refusal(id, position, option_count == 0 ? std::string("none") : fmt::format("0 to {}", option_count - 1));
}

// A refused position is collected in `errors` and the pass goes on, unlike a wrong kind of op,
// which is fatal.
void Ctl::no_option(ControlId id, std::uint64_t position, std::span<const std::string_view> options) {
  errors.push_back(no_option_text(id, position, options));
}

void Ctl::no_option(ControlId id, std::uint64_t position, std::size_t option_count) {
  errors.push_back(no_option_text(id, position, option_count));
}

void Ctl::add_slider_spec(ControlId id, const SliderSpec& spec, float value, float default_value) {
  ControlSpec s;
  s.kind = SpecKind::Slider;
  s.id = id;
  s.slider = spec;
  // The prefix belongs to a drawn row; clearing it keeps a description independent of where the
  // slider is shown.
  s.slider.prefix.clear();
  s.value = value;
  s.default_value = default_value;
  add_spec(std::move(s));
}

// NaN and the infinities are reported in `errors` and give nullopt, so that a caller can leave its
// value unchanged.
std::optional<float> Ctl::finite_num(ControlId id, const CtlOp& op) {
  if (std::isfinite(op.num)) return op.num;
  errors.push_back(fmt::format("{}: {} is not a finite number", id.key(), float_debug(op.num)));
  return std::nullopt;
}

// Applies a switch's op without the drawing and describing branches of switch_; switch_choice uses
// it for the first half of its row. False means `on` was not written, while true does not mean
// that it differs from before.
bool Ctl::take_flag(ControlId id, bool& on) {
  const auto op = lookup(id);
  if (!op || !op->is_value()) return false;
  if (op->kind != OpKind::Flag) wrong_kind(id, SpecKind::Switch, *op);
  on = op->flag;
  return true;
}

// --- the row protocol

std::string Ctl::shown_label(std::string_view label) const {
  // With the prefix "Film" and the label "Grain" the row reads "Film · Grain"; without a prefix
  // the label stands alone.
  if (prefix_.empty()) return std::string(label);
  return prefix_ + " · " + std::string(label);
}

// The hidden list wins over the visible one. With no visible list everything not hidden shows,
// whereas an empty visible list shows nothing.
bool Ctl::shown(ControlId id) const {
  if (control_listed(id, hidden_)) return false;
  return !visible_ || control_listed(id, *visible_);
}

// Whether the control is already in the set being curated, the starred or the pinned one. This
// sets how strongly its row is drawn; outside curation the answer is false.
bool Ctl::chosen(ControlId id) const {
  if (!sidebar_) return false;
  switch (curation_) {
    case CurationMode::favourites: return sidebar_->starred.contains(id);
    case CurationMode::title_bars: return sidebar_->pinned.contains(id);
    case CurationMode::off: break;
  }
  return false;
}

// Space goes in front of a row and only after something has been drawn, so the area neither begins
// nor ends with a gap.
void Ctl::row_gap() {
  if (drawn_any) area_->add_space(area_->metrics().row_space);
}

// Draws the captions and the Advanced pill queued so far. begin_row calls it only for a row that
// shows, so a caption does not appear at a hidden row but waits for the next one that shows.
void Ctl::pay() {
  std::vector<PendingItem> items;
  // The queue is emptied before the mode is tested, so items that are not to be drawn are dropped
  // instead of piling up.
  items.swap(pending_);
  // A run restricted to a visible list draws its rows without captions or pill.
  if (mode_ != Mode::Draw || !area_ || visible_) return;
  for (const PendingItem& item : items) {
    if (item.kind == PendingKind::AdvancedPill) {
      // A queued pill is always the open one, and dim_depth tells the area whether it must keep
      // full strength and take clicks inside a faded module. The pill neither adds a gap nor
      // counts as a drawn row.
      if (area_->advanced_pill(true, dim_depth > 0)) advanced_toggled = true;
      continue;
    }
    row_gap();
    drawn_any = drew_last = true;
    area_->caption(item.text, item.kind == PendingKind::RangeCaption ? range_text(item.low, item.high) : "");
  }
}

// Must come before anything of a row is laid out; on false the caller draws nothing. drew_last
// then tells whether this latest row was drawn, which slider_pair reads.
bool Ctl::begin_row(ControlId id) {
  drew_last = false;
  if (!area_ || !shown(id)) return false;
  // Captions come before the gap: paying them sets drawn_any, so the row is then spaced from its
  // caption even at the top of the area.
  pay();
  row_gap();
  drawn_any = drew_last = true;
  return true;
}

// Ties a drawn rectangle to its control for three uses: scrolling to a control to reveal,
// anchoring an open control menu, and finding the control under a secondary click. The edges count
// as inside, so on an edge shared by two rows the one marked later gets the click.
void Ctl::mark_rect(ControlId id, RowRect rect) {
  if (mode_ != Mode::Draw) return;
  if (sidebar_ && sidebar_->reveal && *sidebar_->reveal == id) reveal_rect = rect;
  if (sidebar_ && sidebar_->control_menu && *sidebar_->control_menu == id) menu_anchor = rect;
  if (const auto click = area_->secondary_click(); click && rect.contains((*click)[0], (*click)[1])) right_clicked = id;
}

// `top` must be the cursor read after begin_row and before the row is drawn; otherwise the
// rectangle would take in the gap or miss the row.
void Ctl::mark_row(ControlId id, float top) {
  if (mode_ != Mode::Draw) return;
  mark_rect(id, area_->used_since(top));
}

// For a row shared by a switch and a slider. Either id reveals or anchors to the whole row, while
// a secondary click is given to one of them by its horizontal position.
void Ctl::mark_row_pair(ControlId first, ControlId second, float top) {
  if (mode_ != Mode::Draw) return;
  const RowRect rect = area_->used_since(top);
  if (sidebar_ && sidebar_->reveal && (*sidebar_->reveal == first || *sidebar_->reveal == second)) reveal_rect = rect;
  if (sidebar_ && sidebar_->control_menu && (*sidebar_->control_menu == first || *sidebar_->control_menu == second))
    menu_anchor = rect;
  if (const auto click = area_->secondary_click(); click && rect.contains((*click)[0], (*click)[1])) {
    const RowMetrics m = area_->metrics();
    // With the left edge at 0, an inset of 8 and a switch 30 wide the split is 38: a click at 38
    // goes to `first`, one at 39 to `second`.
    const float split = rect.left + m.puck_inset + m.switch_w;
    right_clicked = (*click)[0] <= split ? first : second;
  }
}

// Lays the click target over a row already drawn, so it needs that row's final rectangle.
void Ctl::curate_row(RowRect rect, ControlId id) {
  if (area_->curate_target(rect, id)) curated = id;
}

void Ctl::note(std::string_view text) {
  if (mode_ == Mode::Draw && !visible_ && area_) area_->note(text);
}

// Drawn at once, unlike a queued caption, and after whatever is still queued so that the order of
// the calls is kept.
void Ctl::caption(std::string_view text) {
  if (mode_ != Mode::Draw || visible_ || !area_) return;
  pay();
  row_gap();
  drawn_any = drew_last = true;
  area_->caption(text, "");
}

// --- controls

bool Ctl::draw_slider(ControlId id, float& value, const SliderSpec& spec, float default_value,
                      std::string_view reason) {
  SliderSpec shown = spec;
  shown.prefix = prefix_;
  // A slider with a reason is drawn inert and never reports a change. While curating the reason is
  // set aside and the slider takes the ordinary path, so it can still be starred or pinned.
  if (!reason.empty() && !curating()) {
    if (!begin_row(id)) return false;
    const float top = area_->cursor();
    inside(std::nullopt, DIMMED, true, [&] { area_->reason_slider_row(shown, reason, value, default_value); });
    // Marked from outside the inert child, so a slider that does not apply can still be revealed
    // and answers a secondary click.
    mark_row(id, top);
    return false;
  }
  // The row edits a copy, and the caller's value is written only when the row reports a change.
  float copy = value;
  if (!row(id, [&](DrawArea& a) { return a.slider_row(shown, copy, default_value); })) return false;
  all_discrete = 0;
  value = copy;
  return true;
}

bool Ctl::slider(ModuleId module, std::uint8_t index, float& value, const SliderSpec& spec, float default_value,
                 std::string_view reason) {
  // The last argument is the identity, so this slider's number is passed on unaltered.
  return number_slider(module, index, value, default_value, spec, reason, [](float v) { return v; });
}

// Returns true when a flag was applied or the user clicked the switch. Applying counts as a change
// even if the flag equals the old value.
bool Ctl::switch_(ModuleId module, std::uint8_t index, std::string_view label, bool& value) {
  const ControlId id = ControlId::of(module, index);
  const auto op = lookup(id);
  if (!op) return false;
  switch (op->kind) {
    case OpKind::Flag: value = op->flag; return true;
    case OpKind::Num:
    // There is no break here: wrong_kind must not return, or a misdirected number would run on
    // into the description branch.
    case OpKind::Choice: wrong_kind(id, SpecKind::Switch, *op);
    case OpKind::Spec: {
      ControlSpec s;
      s.kind = SpecKind::Switch;
      s.id = id;
      s.label = label;
      s.state = value;
      add_spec(std::move(s));
      return false;
    }
    case OpKind::Draw: {
      const std::string text = shown_label(label);
      bool copy = value;
      if (!row(id, [&](DrawArea& a) { return a.switch_row(text, copy); })) return false;
      value = copy;
      discrete_change(all_discrete);
      return true;
    }
    case OpKind::Skip: return false;
  }
  return false;
}

bool Ctl::triple(ModuleId module, std::uint8_t index, std::string_view label, std::array<float, 3>& values) {
  const ControlId id = ControlId::of(module, index);
  const auto op = lookup(id);
  if (!op) return false;
  // A triple can be drawn and described but not set by an entry, so every op that carries a value
  // is fatal here.
  if (op->is_value()) wrong_kind(id, SpecKind::Triple, *op);
  if (op->kind == OpKind::Spec) {
    ControlSpec s;
    s.kind = SpecKind::Triple;
    s.id = id;
    add_spec(std::move(s));
    return false;
  }
  if (op->kind != OpKind::Draw || !begin_row(id)) return false;
  const std::string text = shown_label(label);
  std::array<float, 3> copy = values;
  if (curating()) {
    // A triple cannot be starred or pinned.
    inside(std::nullopt, UNCURATABLE, true, [&] { area_->triple_row(text, copy); });
    return false;
  }
  const float top = area_->cursor();
  const bool dragged = area_->triple_row(text, copy);
  mark_row(id, top);
  if (!dragged) return false;
  all_discrete = 0;
  values = copy;
  return true;
}

// The common body of plain choices and choice grids. `stored` holds a byte, while ops and widgets
// work with positions; `table` translates between the two and is empty when they are the same.
bool Ctl::choice_impl(ControlId id, SpecKind kind, std::string_view label, std::span<const std::string_view> options,
                      std::span<const std::uint8_t> table, std::uint8_t& stored,
                      std::span<const std::string_view> icons, std::string_view caption,
                      std::span<const std::string_view> badges, std::optional<std::uint64_t> marked) {
  TALVANE_ASSERT(table.empty() || table.size() == options.size(), "an option table has one byte per option");
  const auto op = lookup(id);
  if (!op) return false;
  switch (op->kind) {
    case OpKind::Choice:
      // The range is tested before byte_at, which would read past the table otherwise. A refusal
      // leaves `stored` as it was.
      if (op->choice >= options.size()) {
        no_option(id, op->choice, options);
        return false;
      }
      stored = byte_at(table, op->choice);
      return true;
    case OpKind::Num:
    case OpKind::Flag: wrong_kind(id, kind, *op);
    case OpKind::Spec: {
      ControlSpec s;
      s.kind = kind;
      s.id = id;
      s.label = label;
      s.options.assign(options.begin(), options.end());
      // Stays empty when the stored byte is none of the options, so a description can tell
      // "nothing selected" from option 0.
      s.selected = position_of(table, options.size(), stored);
      add_spec(std::move(s));
      return false;
    }
    case OpKind::Draw: break;
    case OpKind::Skip: return false;
  }
  // A stored value that is none of the options (an Export resolution of Sixteenth) shows
  // no cell chosen and stays until a cell is picked.
  std::uint64_t position = position_of(table, options.size(), stored).value_or(NO_POSITION);
  bool picked = false;
  if (kind == SpecKind::ChoiceGrid) {
    if (!begin_row(id)) return false;
    const std::string shown_caption = caption.empty() ? std::string() : shown_label(caption);
    const auto grid = [&] {
      return area_->choice_grid_row(shown_caption, 4, options, badges, marked, position);
    };
    if (curating()) {
      // A grid cannot be starred or pinned.
      inside(std::nullopt, UNCURATABLE, true, grid);
      return false;
    }
    const float top = area_->cursor();
    picked = grid();
    mark_row(id, top);
  } else {
    const std::string text = shown_label(label);
    picked = row(id, [&](DrawArea& a) { return a.choice_row(text, options, icons, position); });
  }
  // The second test also stops NO_POSITION from being cut down to a byte and stored.
  if (!picked || position >= options.size()) return false;
  stored = byte_at(table, position);
  discrete_change(all_discrete);
  return true;
}

bool Ctl::choice(ModuleId module, std::uint8_t index, std::string_view label,
                 std::span<const std::string_view> options, std::span<const std::uint8_t> table,
                 std::uint8_t& stored, std::span<const std::string_view> icons) {
  return choice_impl(ControlId::of(module, index), SpecKind::Choice, label, options, table, stored, icons, {}, {},
                     std::nullopt);
}

// A grid has no table, so its position is the stored byte. The caption is only drawn; the
// description gets an empty label.
bool Ctl::choice_grid(ModuleId module, std::uint8_t index, std::string_view caption,
                      std::span<const std::string_view> options, std::uint8_t& stored,
                      std::span<const std::string_view> badges, std::optional<std::uint64_t> marked) {
  return choice_impl(ControlId::of(module, index), SpecKind::ChoiceGrid, {}, options, {}, stored, {}, caption,
                     badges, marked);
}

// Two controls share one row but keep their own ids, so each can be set, described and curated
// apart from the other. Without a table, the stored byte of the choice is its position.
bool Ctl::switch_choice(ModuleId module, std::uint8_t switch_index, std::string_view label, bool& on,
                        std::uint8_t choice_index, std::span<const std::string_view> options, std::uint8_t& stored,
                        bool faded_by_switch) {
  const ControlId sw = ControlId::of(module, switch_index);
  const ControlId ch = ControlId::of(module, choice_index);
  if (mode_ == Mode::Spec) {
    switch_(module, switch_index, label, on);
    choice_impl(ch, SpecKind::Choice, label, options, {}, stored, {}, {}, {}, std::nullopt);
    return false;
  }
  if (mode_ == Mode::Draw) {
    // The switch's id alone decides whether the row shows; the choice's id is not asked.
    if (!begin_row(sw)) return false;
    const std::string text = shown_label(label);
    bool on_copy = on;
    std::uint64_t position = stored < options.size() ? stored : NO_POSITION;
    if (curating()) {
      SwitchChoiceEdit edit;
      // With `faded_by_switch` the whole row fades unless the switch is chosen and both parts stay
      // at full strength within it. Otherwise the row stays at full strength and each part fades
      // by its own state, so a chosen switch beside an unchosen choice gives 1 and CURATED_OUT.
      const float row = faded_by_switch && !chosen(sw) ? CURATED_OUT : 1.0f;
      const float switch_part = faded_by_switch || chosen(sw) ? 1.0f : CURATED_OUT;
      const float picker_part = faded_by_switch || chosen(ch) ? 1.0f : CURATED_OUT;
      inside(std::nullopt, row, true, [&] {
        edit = area_->switch_choice_row(text, on_copy, options, position, switch_part, picker_part);
      });
      // The row is inert while curating, so the clicks come from these two targets laid over the
      // rectangles the row has just reported.
      curate_row(edit.switch_part, sw);
      curate_row(edit.picker, ch);
      return false;
    }
    const SwitchChoiceEdit edit = area_->switch_choice_row(text, on_copy, options, position, 1.0f, 1.0f);
    if (edit.toggled) on = on_copy;
    const bool picked = edit.picked && position < options.size();
    if (picked) stored = static_cast<std::uint8_t>(position);
    if (edit.toggled || picked) discrete_change(all_discrete);
    return edit.toggled || picked;
  }
  // Both halves are looked up in the same call, so one list of entries may set the switch and the
  // choice together, and a refused choice does not undo the switch.
  bool changed = take_flag(sw, on);
  if (const auto op = lookup(ch)) {
    if (op->kind == OpKind::Choice) {
      if (op->choice >= options.size()) {
        no_option(ch, op->choice, options);
      } else {
        stored = static_cast<std::uint8_t>(op->choice);
        changed = true;
      }
    } else if (op->kind == OpKind::Num || op->kind == OpKind::Flag) {
      wrong_kind(ch, SpecKind::Choice, *op);
    }
  }
  return changed;
}

// Draws a slider with a switch riding on it. The slider's id decides whether the row shows; the
// outcome holds first whether anything changed, then whether the slider moved.
Ctl::PairOutcome Ctl::draw_switch_slider(ControlId sw, ControlId sl, bool& on, float& value, const SliderSpec& spec,
                                         float default_value, std::string_view auto_text) {
  if (!begin_row(sl)) return {};
  SliderSpec shown = spec;
  shown.prefix = prefix_;
  // With an automatic value standing in for the slider, only the switch takes a click.
  const std::optional<std::string_view> text =
      on && !auto_text.empty() ? std::optional<std::string_view>(auto_text) : std::nullopt;
  float copy = value;
  if (curating()) {
    const float switch_opacity = chosen(sw) ? 1.0f : CURATED_OUT;
    const float slider_opacity = chosen(sl) ? 1.0f : CURATED_OUT;
    const RowRect r = inside(std::nullopt, 1.0f, true, [&] {
      area_->switch_slider_row(shown, copy, on, default_value, switch_opacity, slider_opacity, text);
    });
    const RowMetrics m = area_->metrics();
    const float puck = m.puck_inset;
    const float switch_w = m.switch_w;
    // The targets leave one puck inset between them. With the left edge at 0, an inset of 8 and a
    // switch 30 wide, the switch takes 0 to 38 and the slider starts at 46.
    curate_row({r.left, r.top, r.left + puck + switch_w, r.bottom}, sw);
    curate_row({r.left + 2.0f * puck + switch_w, r.top, r.right, r.bottom}, sl);
    return {};
  }
  const float top = area_->cursor();
  const PairEdit edit = area_->switch_slider_row(shown, copy, on, default_value, 1.0f, 1.0f, text);
  mark_row_pair(sw, sl, top);
  // A move is ignored while the automatic text is shown, so the stored number survives until the
  // switch is turned off.
  const bool moved = edit.moved && !text;
  if (moved) value = copy;
  if (edit.toggled) {
    // The area receives `on` by value and only reports the click, so the flip happens here.
    on = !on;
    if (all_discrete == 2) all_discrete = 1;
    return {true, moved};
  }
  if (moved) {
    all_discrete = 0;
    return {true, true};
  }
  return {};
}

// Puts two sliders side by side when both show. Outside a Draw pass the layout does not matter and
// they are handled as two separate sliders.
bool Ctl::slider_pair(ModuleId module, SliderHalf left, SliderHalf right) {
  if (mode_ != Mode::Draw) {
    bool changed = slider(module, left.index, left.value, left.spec, left.default_value);
    // The compound assignment runs the second slider even when the first has changed; a
    // short-circuiting || would skip it.
    changed |= slider(module, right.index, right.value, right.spec, right.default_value);
    return changed;
  }
  const ControlId ids[2] = {ControlId::of(module, left.index), ControlId::of(module, right.index)};
  const bool both = shown(ids[0]) && shown(ids[1]);
  if (!both) {
    // One alone is an ordinary full-width row; neither draws nothing.
    bool changed = slider(module, left.index, left.value, left.spec, left.default_value);
    // The second slider resets drew_last, so the first one's result is kept here and merged
    // afterwards.
    const bool left_drew = drew_last;
    changed |= slider(module, right.index, right.value, right.spec, right.default_value);
    drew_last = drew_last || left_drew;
    return changed;
  }
  // One call opens the shared row, so queued captions and the gap are drawn once and not for each
  // half.
  if (!begin_row(ids[0])) return false;
  SliderHalf* halves[2] = {&left, &right};
  const RowRect avail = area_->available();
  const RowMetrics m = area_->metrics();
  const float gap = m.tight_gap;
  // A width of 210 with a gap of 10 gives halves of 100, at 0 to 100 and 110 to 210 from the left
  // edge.
  const float half_w = (avail.width() - gap) / 2.0f;
  const float row_h = m.row_h;
  bool changed = false;
  for (int i = 0; i < 2; ++i) {
    SliderHalf& h = *halves[i];
    const float x = avail.left + static_cast<float>(i) * (half_w + gap);
    const RowRect cell{x, avail.top, x + half_w, avail.top + row_h};
    SliderSpec spec = h.spec;
    spec.prefix = prefix_;
    float copy = h.value;
    if (curating()) {
      // The outer child places the cell, and the inner one, over the whole of it, adds the fading
      // and blocks input; the curation target then lies over the cell.
      inside(cell, 1.0f, false, [&] {
        inside(std::nullopt, chosen(ids[i]) ? 1.0f : CURATED_OUT, true,
               [&] { area_->slider_row(spec, copy, h.default_value); });
      });
      curate_row(cell, ids[i]);
      continue;
    }
    bool moved = false;
    inside(cell, 1.0f, false, [&] { moved = area_->slider_row(spec, copy, h.default_value); });
    mark_rect(ids[i], cell);
    if (moved) {
      h.value = copy;
      all_discrete = 0;
      changed = true;
    }
  }
  // Children given their own rectangle do not move this area's cursor, so the row is taken here;
  // without it the next row would be drawn over the two halves.
  area_->take({avail.left, avail.top, avail.right, avail.top + row_h});
  return changed;
}

// The stock is stored by its id but picked by its position in stock_list, so the id is translated
// before the op is looked up.
bool Ctl::stock_choice(ModuleId module, std::uint8_t index, bool print, std::string& stock_id) {
  const ControlId id = ControlId::of(module, index);
  const auto list = stock_list(print);
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == stock_id) at = i;
  // A stored id that names no stock (from stored data) is reported on every call, in
  // every pass; nothing is written, and a Draw pass shows no stock chosen.
  if (!at) errors.push_back(fmt::format("{} is set to {}, which no profile answers to", id.key(), stock_id));
  const auto op = lookup(id);
  if (!op) return false;
  switch (op->kind) {
    case OpKind::Choice:
      if (op->choice >= list.size()) {
        // Passes the count instead of the names, so the message gives a range of positions.
        no_option(id, op->choice, list.size());
        return false;
      }
      if (!at) return false;
      stock_id = std::string(list[op->choice].id);
      return true;
    case OpKind::Num:
    case OpKind::Flag: wrong_kind(id, SpecKind::StockChoice, *op);
    case OpKind::Spec: {
      // An unknown stock has no name to describe, so no description is added and the error already
      // pushed stands for it.
      if (!at) return false;
      ControlSpec s;
      s.kind = SpecKind::StockChoice;
      s.id = id;
      s.stock_name = std::string(list[*at].name);
      add_spec(std::move(s));
      return false;
    }
    case OpKind::Draw: break;
    case OpKind::Skip: return false;
  }
  if (!begin_row(id)) return false;
  std::uint64_t position = at ? *at : NO_POSITION;
  if (curating()) {
    // A stock picker cannot be starred or pinned.
    inside(std::nullopt, UNCURATABLE, true, [&] { area_->stock_picker(id, print, position); });
    return false;
  }
  const float top = area_->cursor();
  const bool picked = area_->stock_picker(id, print, position);
  mark_row(id, top);
  // The position is tested before it indexes the list, since NO_POSITION is still there when no
  // stock was chosen.
  if (!picked || position >= list.size()) return false;
  discrete_change(all_discrete);
  stock_id = std::string(list[position].id);
  return true;
}

// The part of band_list that does not depend on the band type. A Spec pass records only the number
// of bands, and nothing is drawn in a run limited to a visible list. Unlike begin_row it adds no
// gap before the list.
bool Ctl::band_list_draws(std::size_t count) {
  if (mode_ == Mode::Spec) band_count = static_cast<std::uint32_t>(count);
  if (mode_ != Mode::Draw || visible_ || !area_) return false;
  pay();
  drawn_any = drew_last = true;
  return true;
}

// `draw` calls the area's editor for this band type with the context and the editable flag;
// everything around that call is the same for both types.
template <class Bands, class Draw>
bool Ctl::band_list(Bands& bands, std::uint8_t pick_tag, Draw&& draw) {
  if (!band_list_draws(bands.size())) return false;
  const complex::BandEditorContext context{app_->mask, advanced_shown};
  if (curating()) {
    // A band cannot be starred or pinned.
    inside(std::nullopt, UNCURATABLE, true, [&] { draw(context, false); });
    return false;
  }
  // A module that is off keeps its bands editable, though faint.
  const complex::BandListOutcome out = draw(context, dim_depth > 0);
  // The eyedropper's click leaves as an action with the band's index as payload, and the tag tells
  // the caller which of the two lists it belongs to.
  if (out.pick) clicked_action = CtlAction{pick_tag, *out.pick};
  // A band edit may move any value: it counts as a slider's.
  if (out.changed) all_discrete = 0;
  return out.changed;
}

// The editor changes `bands` in place, so on true the caller's vector already holds the edit.
bool Ctl::band_section(std::vector<film_simulation::stages::SelectiveBand>& bands) {
  return band_list(bands, CtlAction::PICK_SELECTIVE_BAND, [&](const complex::BandEditorContext& c, bool editable) {
    return area_->selective_bands(bands, c, editable);
  });
}

bool Ctl::band_section(std::vector<film_simulation::stages::ColorizeBand>& bands) {
  return band_list(bands, CtlAction::PICK_COLORIZE_BAND, [&](const complex::BandEditorContext& c, bool editable) {
    return area_->colorize_bands(bands, c, editable);
  });
}

}  // namespace talvane::sidebar::controls
