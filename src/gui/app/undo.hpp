#pragma once
// The undo history of the open picture's look: the look now shown, up to 200 earlier
// looks (oldest first) and the looks undone since the last new edit. A step is recorded
// when the look has settled on a new settings hash, so a slider dragged over many frames
// makes one step.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/render/render_params.hpp"

namespace talvane::app {

// One look taken whole: the render parameters, a clone of every stage's settings and
// their settings hash.
struct LookSnapshot {
  settings::RenderParams params;
  film_simulation::SettingsList settings;
  std::uint64_t hash = 0;

  LookSnapshot clone() const;
};

LookSnapshot look_snapshot(const settings::RenderParams& params, const film_simulation::SettingsList& settings,
                           std::uint64_t hash);

// A one-frame request of the keys or the title bar.
enum class UndoRedo : std::uint8_t { Undo, Redo, None };

class UndoHistory {
 public:
  static constexpr std::size_t kSteps = 200;

  // A fresh history whose current look is `current`.
  void start(LookSnapshot current);
  // Records the live look when its hash differs from the current one: the current look
  // joins the history (the oldest past 200 is dropped) and nothing can be redone.
  bool record(const settings::RenderParams& params, const film_simulation::SettingsList& settings,
              std::uint64_t hash);
  // The look to apply, which becomes the current one; none when there is nothing.
  std::optional<LookSnapshot> undo();
  std::optional<LookSnapshot> redo();

  const LookSnapshot& current() const { return current_; }
  std::size_t undo_steps() const { return undo_.size(); }
  std::size_t redo_steps() const { return redo_.size(); }

 private:
  LookSnapshot current_;
  std::deque<LookSnapshot> undo_;
  std::vector<LookSnapshot> redo_;
};

}  // namespace talvane::app
