#pragma once
// The update check: started once, on the first frame; its status, and the offer of an
// available release that the update cards show.
#include <functional>
#include <memory>
#include <optional>

#include "updater/update_check.hpp"
#include "updater/update_offer.hpp"

namespace talvane::app {

struct UpdaterState {
  std::shared_ptr<updater::StatusHolder> update_status =
      std::make_shared<updater::StatusHolder>(updater::UpdateStatus{});
  bool first_frame_done = false;
  std::optional<updater::UpdateOffer> update_offer;

  // Once a frame: the check started by `start` (when given) on the first, the offer
  // polled; true while an installation runs (another frame is then wanted).
  bool step(const std::function<void(std::shared_ptr<updater::StatusHolder>)>& start);
};

}  // namespace talvane::app
