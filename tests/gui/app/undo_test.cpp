/*
 * Feeds looks to the undo history and checks the snapshots it gives back. start sets the first
 * look to compare with, record adds a step only when the look differs from the current one, and
 * undo and redo return the snapshot moved to, or nothing when their list is empty. The live look
 * stays as it was after an undo.
 */
#include "app/undo.hpp"

#include <gtest/gtest.h>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/exposure_stage.hpp"

namespace talvane::app {
namespace {

namespace fs = film_simulation;

struct Look {
  settings::RenderDefaults live = settings::default_render_params();
  // A reference into live, so assigning through it edits the look; take hash() after the edit.
  float& ev() { return fs::find_settings<fs::stages::ExposureSettings>(live.settings)->input_ev; }
  std::uint64_t hash() const { return settings::settings_hash(live.params, live.settings); }
};

float ev_of(const LookSnapshot& s) { return fs::find_settings<fs::stages::ExposureSettings>(s.settings)->input_ev; }

TEST(UndoHistory, KeepsTheLast200Steps) {
  Look look;
  UndoHistory history;
  history.start(look_snapshot(look.live.params, look.live.settings, look.hash()));
  EXPECT_FALSE(history.record(look.live.params, look.live.settings, look.hash())) << "nothing changed";
  // 201 edits make 201 steps, one over the limit, so the step back to the start look is dropped
  // and undoing ends at edit 1.
  for (int i = 1; i <= 201; ++i) {
    look.ev() = static_cast<float>(i);
    EXPECT_TRUE(history.record(look.live.params, look.live.settings, look.hash()));
  }
  EXPECT_EQ(history.undo_steps(), 200u) << "the first edit's step went";
  std::optional<LookSnapshot> last;
  while (auto step = history.undo()) last = std::move(step);
  ASSERT_TRUE(last);
  EXPECT_EQ(ev_of(*last), 1.0f) << "the oldest step left is the first edit's look";
  EXPECT_EQ(history.redo_steps(), 200u);
}

TEST(UndoHistory, UndoRedoAndANewEdit) {
  Look look;
  UndoHistory history;
  history.start(look_snapshot(look.live.params, look.live.settings, look.hash()));
  EXPECT_FALSE(history.undo()) << "an empty history";
  EXPECT_FALSE(history.redo());
  look.ev() = 1.0f;
  history.record(look.live.params, look.live.settings, look.hash());
  look.live.params.film_stock = "kodak_portra_400";
  history.record(look.live.params, look.live.settings, look.hash());

  const auto back = history.undo();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->params.film_stock, "kodak_gold_200") << "the stock name comes back";
  EXPECT_EQ(ev_of(*back), 1.0f);
  EXPECT_EQ(history.current().hash, back->hash);
  // Applying the look the undo gave records nothing.
  EXPECT_FALSE(history.record(back->params, back->settings, back->hash));
  // Succeeds because the refused record above left the redo list alone.
  const auto again = history.redo();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->params.film_stock, "kodak_portra_400");

  // Puts a step back on the redo list, so that only the new edit can have emptied it below.
  history.undo();
  look.ev() = 2.0f;
  EXPECT_TRUE(history.record(look.live.params, look.live.settings, look.hash()));
  EXPECT_FALSE(history.redo()) << "a new edit empties the redo list";
}

}  // namespace
}  // namespace talvane::app
