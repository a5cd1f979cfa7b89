/*
 * Starts the update check on the first step, then polls `update_offer`, which must already hold a
 * value.
 */
#include "app/updater_state.hpp"

namespace talvane::app {

bool UpdaterState::step(const std::function<void(std::shared_ptr<updater::StatusHolder>)>& start) {
  if (!first_frame_done) {
    first_frame_done = true;
    if (start) start(update_status);
  }
  return update_offer->poll();
}

}  // namespace talvane::app
