// The developer mode's calibration: the enlarger's filter adjustments found by eye
// written into the neutral-filter table of the data folder, and the synthetic test
// charts shown in place of the picture.
#include <fmt/format.h>

#include "app/app.hpp"
#include "calibration_pattern/calibration_pattern.hpp"
#include "film_data/profile.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"

namespace talvane::app {

void App::save_neutral_filters() {
  std::ostream& out = error_stream();
  if (!developer_) {
    out << "[Calibration] Ignored: --dev is required to write the filter database\n";
    return;
  }
  if (!loaded_picture_.film_profile || !loaded_picture_.paper_profile) {
    out << "[Calibration] Ignored: no film/paper profile loaded\n";
    return;
  }
  auto* enlarger = fs::find_settings<film_simulation::stages::EnlargerSettings>(look_state_.look.settings);
  if (!enlarger) return;
  // Named explicitly, so the working folder never decides where the table goes.
  if (services_.data_folder.empty()) {
    out << "[Calibration] Failed to save: no data folder to write the filter database into\n";
    return;
  }
  const auto saved = film_simulation::save_filter_adjustments(
      loaded_picture_.paper_profile->info.stock, "TH-KG3-L", loaded_picture_.film_profile->info.stock,
      {enlarger->dichroic_y, enlarger->dichroic_m, enlarger->dichroic_c},
      services_.data_folder / std::filesystem::path(film_simulation::NEUTRAL_FILTER_FILE).filename());
  if (!saved) {
    out << fmt::format("[Calibration] Failed to save: {}\n", saved.error());
    return;
  }
  out << fmt::format("New neutral filters: Y={:.1f}, M={:.1f}, C={:.1f} CC\n", (*saved)[0], (*saved)[1], (*saved)[2]);
  enlarger->dichroic_y = enlarger->dichroic_m = enlarger->dichroic_c = 0.0f;
}

void App::load_calibration_chart(bool ramp) {
  // A decode under way gives way: its thread is told to stop, its messages are dropped
  // until its channel closes, and nothing it sends is installed.
  if (loaded_picture_.loader.running) {
    loaded_picture_.loader.cancel->store(true);
    loaded_picture_.loader.ending = std::exchange(loaded_picture_.loader.messages, Receiver<imageload::LoadMessage>());
    loaded_picture_.loader.running = false;
  }
  loaded_picture_.loader.queued.reset();
  loaded_picture_.loading_path.reset();
  loaded_picture_.current_path.reset();
  loaded_picture_.open_error.reset();
  loaded_picture_.reload_once = loaded_picture_.keep_view_once = loaded_picture_.keep_crop_once = false;
  view_.reset();
  viewport_workers_.graded_image.reset();
  viewport_workers_.graded_texture.reset();
  loaded_picture_.decode.reset();
  loaded_picture_.develop = imageload::Develop::from_host(ramp ? calibration_pattern::calibration_ramp_chart()
                                                               : calibration_pattern::calibration_chart());
  viewport_workers_.new_picture(render_scene());
  viewport_workers_.clear_textures();
  viewport_workers_.last_tile_key.reset();
  viewport_workers_.working_due = true;
  error_stream() << (ramp ? "Loaded grayscale calibration test pattern\n" : "Loaded calibration test pattern\n");
}

}  // namespace talvane::app
