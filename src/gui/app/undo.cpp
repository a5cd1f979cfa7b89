/*
 * Moves whole looks between an undo list, the current look and a redo list. Undo and redo are one
 * operation with the two lists swapped, and `record` is where a new edit enters. With A and B
 * behind the current C, undo returns B and leaves A to undo and C to redo.
 */
#include "app/undo.hpp"

#include <utility>

namespace talvane::app {

namespace {

film_simulation::SettingsList clone_settings(const film_simulation::SettingsList& settings) {
  film_simulation::SettingsList out;
  out.reserve(settings.size());
  // The list holds its stages through pointers, so each is cloned to keep later edits out of the
  // snapshot.
  for (const auto& s : settings) out.push_back(s->clone_box());
  return out;
}

// The newest snapshot of `from` becomes the current look; the current one goes onto `to`.
template <class From, class To>
std::optional<LookSnapshot> step(From& from, To& to, LookSnapshot& current) {
  if (from.empty()) return std::nullopt;
  LookSnapshot s = std::move(from.back());
  from.pop_back();
  // The look is needed twice, as the current one and as the return value, hence the clone.
  to.push_back(std::exchange(current, s.clone()));
  return s;
}

}  // namespace

LookSnapshot look_snapshot(const settings::RenderParams& params, const film_simulation::SettingsList& settings,
                           std::uint64_t hash) {
  return {params, clone_settings(settings), hash};
}

LookSnapshot LookSnapshot::clone() const { return look_snapshot(params, settings, hash); }

void UndoHistory::start(LookSnapshot current) {
  current_ = std::move(current);
  undo_.clear();
  redo_.clear();
}

bool UndoHistory::record(const settings::RenderParams& params, const film_simulation::SettingsList& settings,
                         std::uint64_t hash) {
  if (hash == current_.hash) return false;
  undo_.push_back(std::exchange(current_, look_snapshot(params, settings, hash)));
  while (undo_.size() > kSteps) undo_.pop_front();
  redo_.clear();
  return true;
}

std::optional<LookSnapshot> UndoHistory::undo() { return step(undo_, redo_, current_); }
std::optional<LookSnapshot> UndoHistory::redo() { return step(redo_, undo_, current_); }

}  // namespace talvane::app
