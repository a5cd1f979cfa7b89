#include "app/viewport_workers.hpp"

namespace talvane::app {

void ViewportWorkers::drop_rendered() {
  context_input = RequestSource{};
  working_input = RequestSource{};
  last_round_trip.reset();
  for (ViewportWorker* w : {&context_worker, &working_worker})
    if (w->handle) w->handle->sender().send(fs::worker_msg::ClearCaches{});
}

void ViewportWorkers::clear_textures() {
  render_tiles.clear();
  tiling.tiled = false;
}

}  // namespace talvane::app
