/*
 * Keeps the look in force in `current_` between two stacks of snapshots, older looks in `undo_`
 * and undone ones in `redo_`. After start(A), record(B) and record(C), undo() returns B and leaves
 * C to redo. Each snapshot owns deep copies of its settings, so later edits by the caller cannot
 * alter the history.
 */
#include "app/undo.hpp"

#include <utility>

namespace talvane::app {

namespace {

film_simulation::SettingsList clone_settings(const film_simulation::SettingsList& settings) {
  film_simulation::SettingsList out;
  out.reserve(settings.size());
  for (const auto& s : settings) out.push_back(s->clone_box());
  return out;
}

}  // namespace

LookSnapshot LookSnapshot::clone() const { return {params, clone_settings(settings), hash}; }

LookSnapshot look_snapshot(const settings::RenderParams& params, const film_simulation::SettingsList& settings,
                           std::uint64_t hash) {
  return {params, clone_settings(settings), hash};
}

void UndoHistory::start(LookSnapshot current) {
  current_ = std::move(current);
  undo_.clear();
  redo_.clear();
}

bool UndoHistory::record(const settings::RenderParams& params, const film_simulation::SettingsList& settings,
                         std::uint64_t hash) {
  // Looks are compared by the caller's hash alone, so recording the look that undo() has just
  // returned changes nothing and keeps the redo steps.
  if (hash == current_.hash) return false;
  undo_.push_back(std::exchange(current_, look_snapshot(params, settings, hash)));
  while (undo_.size() > kSteps) undo_.pop_front();
  redo_.clear();
  return true;
}

std::optional<LookSnapshot> UndoHistory::undo() {
  if (undo_.empty()) return std::nullopt;
  LookSnapshot u = std::move(undo_.back());
  undo_.pop_back();
  // Cloned because the look is needed twice, as the new current one and as the caller's own.
  redo_.push_back(std::exchange(current_, u.clone()));
  return u;
}

std::optional<LookSnapshot> UndoHistory::redo() {
  if (redo_.empty()) return std::nullopt;
  LookSnapshot r = std::move(redo_.back());
  redo_.pop_back();
  undo_.push_back(std::exchange(current_, r.clone()));
  return r;
}

}  // namespace talvane::app
