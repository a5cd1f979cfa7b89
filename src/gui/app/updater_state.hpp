#pragma once
// The update check: started once, on the first frame; its status, and the banner that
// offers an available update (shown once, unless declined).
#include <functional>
#include <memory>

#include "updater/update_check.hpp"

namespace talvane::app {

struct UpdaterState {
  std::shared_ptr<updater::StatusHolder> update_status =
      std::make_shared<updater::StatusHolder>(updater::UpdateStatus{});
  bool first_frame_done = false;
  bool banner_shown = false, banner_declined = false;

  // Once a frame: the check started by `start` (when given) on the first, the banner
  // shown once an update is available.
  void step(const std::function<void(std::shared_ptr<updater::StatusHolder>)>& start);
};

}  // namespace talvane::app
