#include "app/updater_state.hpp"

namespace talvane::app {

void UpdaterState::step(const std::function<void(std::shared_ptr<updater::StatusHolder>)>& start) {
  if (!first_frame_done) {
    first_frame_done = true;
    if (start) start(update_status);
  }
  const updater::UpdateStatus status = update_status->get();
  if (status.state == updater::UpdateStatus::State::Available && !banner_shown && !banner_declined)
    banner_shown = true;
}

}  // namespace talvane::app
