// The developer mode's calibration: the enlarger's filter adjustments found by eye
// folded into the neutral-filter table of the user's data folder, which renders read in
// front of the built-in table, and the synthetic test charts shown in place of the picture.
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/app.hpp"
#include "calibration_pattern/calibration_pattern.hpp"
#include "settings/settings.hpp"
#include "util/atomic_file.hpp"
#include "film_data/profile.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/render/scene_light.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"

namespace talvane::app {

namespace {

Status seed_neutral_filter_table(const std::filesystem::path& table) {
  std::error_code error;
  if (std::filesystem::exists(table, error)) return {};
  if (error) return fail(fmt::format("Failed to read filter database: {}", error.message()));
  if (Status made = settings::create_private_folders(table.parent_path()); !made)
    return fail(fmt::format("Failed to create the data folder: {}", made.error()));
  if (Status written = write_file_atomically(table, film_simulation::builtin_neutral_filter_table(), NewFile::Shared,
                                              AtLink::Replace);
      !written)
    return fail(fmt::format("Failed to write filter database: {}", written.error()));
  return {};
}

}  // namespace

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
  const std::string& paper = loaded_picture_.paper_profile->info.stock;
  const std::string& film = loaded_picture_.film_profile->info.stock;
  constexpr std::string_view illuminant = "TH-KG3-L";
  const std::array<float, 3> adjustments{enlarger->dichroic_y, enlarger->dichroic_m, enlarger->dichroic_c};
  const std::filesystem::path table = services_.data_folder / film_simulation::SAVED_NEUTRAL_FILTER_FILE;
  // The first save starts the folder's table from the built-in one.
  if (Status seeded = seed_neutral_filter_table(table); !seeded) {
    out << fmt::format("[Calibration] Failed to save: {}\n", seeded.error());
    return;
  }
  const auto saved = film_simulation::save_filter_adjustments(paper, illuminant, film, adjustments, table);
  if (!saved) {
    out << fmt::format("[Calibration] Failed to save: {}\n", saved.error());
    return;
  }
  // The adjustments go back to 0 below, and renders print the table's new values instead.
  if (Status used = film_simulation::use_saved_neutral_filters(services_.data_folder); !used) {
    out << fmt::format("[Calibration] Failed to save: {}\n", used.error());
    return;
  }
  film_simulation::forget_scene_light_balances();
  out << fmt::format("Saved filter adjustments for {}/{}/{}: [{:+.1f}, {:+.1f}, {:+.1f}] -> [{:.1f}, {:.1f}, {:.1f}] CC\n",
                     paper, illuminant, film, adjustments[0], adjustments[1], adjustments[2], (*saved)[0], (*saved)[1],
                     (*saved)[2]);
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
