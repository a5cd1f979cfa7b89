// Rows that hold several controls or none: the control matrix, the button row and the
// commit row.
#include <algorithm>
#include <array>

#include "sidebar/ctl.hpp"

namespace talvane::sidebar::controls {

namespace {

// The first table entry equal to the stored value gives the position. With the table {3, 2, 1, 0}
// a stored 3 gives position 0 and a stored 0 gives position 3; a stored 4 gives nullopt, which
// each caller has to handle.
std::optional<std::uint64_t> table_position(const MatrixCell& cell) {
  for (std::size_t p = 0; p < cell.table.size(); ++p)
    if (cell.table[p] == cell.stored) return p;
  return std::nullopt;
}

}  // namespace

// Spec mode describes the cells, Apply mode writes values that arrive under their ids, and any
// other mode draws. True means that some cell's stored value was written, so describing gives
// false.
bool Ctl::matrix(std::string_view first_title, std::string_view second_title, std::span<MatrixRow> rows) {
  if (mode_ == Mode::Spec) {
    for (MatrixRow& row : rows) {
      for (const MatrixCell* cell : {&row.first, &row.second}) {
        ControlSpec s;
        s.kind = SpecKind::Choice;
        s.id = cell->id;
        s.label = cell->label;
        s.options.assign(cell->options.begin(), cell->options.end());
        s.selected = table_position(*cell);
        add_spec(std::move(s));
      }
    }
    return false;
  }
  bool changed = false;
  if (mode_ == Mode::Apply) {
    // Entries that draw, describe or do nothing are ignored.
    for (MatrixRow& row : rows) {
      for (MatrixCell* cell : {&row.first, &row.second}) {
        const auto op = lookup(cell->id);
        if (!op) continue;
        if (op->kind == OpKind::Num || op->kind == OpKind::Flag) wrong_kind(cell->id, SpecKind::Choice, *op);
        if (op->kind != OpKind::Choice) continue;
        // The position is checked against the options but then indexes the table, so a table must
        // be at least as long as its option list. With four options a choice of 4 is reported and
        // the cell keeps its value.
        if (op->choice >= cell->options.size()) {
          no_option(cell->id, op->choice, cell->options);
          continue;
        }
        cell->stored = cell->table[op->choice];
        changed = true;
      }
    }
    return changed;
  }

  // Cleared before the early return, so a caller that tests drew_last puts no note under a table
  // that did not appear.
  drew_last = false;
  const bool any_shown = std::any_of(rows.begin(), rows.end(),
                                     [&](const MatrixRow& r) { return shown(r.first.id) || shown(r.second.id); });
  if (!any_shown) return false;
  pay();
  row_gap();
  drawn_any = drew_last = true;

  const RowMetrics m = area_->metrics();
  const float row_pad = m.row_pad, name_w = m.name_w, col_gap = m.col_gap, wide_w = m.wide_w;
  const float right_pad = m.right_pad, row_h = m.row_h, inset = m.group_inset;
  const float first_x = row_pad + name_w + col_gap;
  const float second_x = first_x + wide_w + col_gap;
  area_->matrix_header(first_title, second_title, first_x, second_x);
  area_->add_space(2.0f);
  const float cell_h = row_h - 2.0f * inset;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) area_->add_space(m.table_space);
    const RowRect r = area_->name_row(rows[i].name);
    const float middle = (r.top + r.bottom) / 2.0f;
    const float top = middle - cell_h / 2.0f, bottom = middle + cell_h / 2.0f;
    // The first cell is wide_w across; the second takes what is left up to the right padding, so
    // it absorbs changes in the row's width.
    const RowRect rects[2] = {{r.left + first_x, top, r.left + first_x + wide_w, bottom},
                              {r.left + second_x, top, r.right - right_pad, bottom}};
    MatrixCell* cells[2] = {&rows[i].first, &rows[i].second};
    for (int c = 0; c < 2; ++c) {
      MatrixCell& cell = *cells[c];
      // A hidden cell leaves its place empty. The row's name is already drawn by then, even when
      // both cells are hidden.
      if (!shown(cell.id)) continue;
      // A stored value that is none of the options (Sixteenth) chooses no cell.
      std::uint64_t position = table_position(cell).value_or(NO_POSITION);
      // While curating, the result of segmented_cell is dropped, so a click cannot change the
      // stored value.
      if (curating()) {
        inside(rects[c], chosen(cell.id) ? 1.0f : CURATED_OUT, true,
               [&] { area_->segmented_cell(rects[c], cell.options, position); });
        curate_row(rects[c], cell.id);
        continue;
      }
      if (area_->segmented_cell(rects[c], cell.options, position) && position < cell.options.size()) {
        cell.stored = cell.table[position];
        changed = true;
      }
    }
  }
  if (changed && all_discrete != 0) all_discrete = 1;
  return changed;
}

// Acts only when drawing without a visible list. The click goes out through clicked_action, not
// through a return value.
void Ctl::buttons(std::span<const ButtonDef> defs) {
  if (mode_ != Mode::Draw || visible_) return;
  pay();
  drawn_any = drew_last = true;
  area_->add_space(area_->metrics().row_space);
  if (const auto clicked = area_->buttons(defs)) clicked_action = defs[*clicked].action;
}

void Ctl::commit(const ButtonDef& main, std::span<const RoundButtonDef> rounds) {
  if (mode_ != Mode::Draw || visible_) return;
  pay();
  drawn_any = drew_last = true;
  area_->add_space(area_->metrics().row_space);
  // Position 0 is the main button and position n is rounds[n - 1], so 2 means the second round
  // button.
  if (const auto clicked = area_->commit(main, rounds))
    clicked_action = *clicked == 0 ? main.action : rounds[*clicked - 1].action;
}

}  // namespace talvane::sidebar::controls
