#pragma once
// Baking a look into a 3D lookup table: the look's film simulation run over a picture of
// lattice points, with the spatial effects, the exposure adjustment and the white balance
// switched off in a private copy of the look. The window bakes on a "lut-bake" thread
// that reports on a channel; the command line calls lut_bake and the writer directly.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/render/render_params.hpp"
#include "lut_export/lut_export.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::lut_bake {

using ProfilePtr = std::shared_ptr<const film_data::Profile>;
using CancelFlag = std::atomic<bool>;

inline constexpr std::string_view kScannedNegative =
    "A scanned negative cannot be a LUT \xe2\x80\x94 the inversion is discontinuous. Switch Paper on for the "
    "print, or load a slide stock.";

struct LutBakeJob {
  settings::RenderParams params;
  settings::LutExportParams lut;
  film_simulation::SettingsSnapshot snapshot;
  ProfilePtr film;
  ProfilePtr paper;
};

namespace lut_event {
struct Progress {
  float fraction = 0.0f;
};
struct Writing {};
struct Written {
  std::filesystem::path path;
};
struct Failed {
  std::string error;
};
}  // namespace lut_event

using LutEvent = std::variant<lut_event::Progress, lut_event::Writing, lut_event::Written, lut_event::Failed>;

struct LutBakeHandle {
  Receiver<LutEvent> events;
  std::shared_ptr<CancelFlag> cancel;
  float progress = 0.0f;
};

// The N³ lattice points (red fastest), each coordinate i / (N − 1).
std::vector<lut_export::Rgb> lattice(std::uint32_t n);

// The look's copy that a bake renders: exact paths, and every effect off that a table
// cannot carry.
film_simulation::SettingsList bake_settings(const film_simulation::SettingsList& look);

// The N³ output colours in lattice order, or the error.
Result<std::vector<lut_export::Rgb>> lut_bake(const LutBakeJob& job, const std::function<void(float)>& progress,
                                             const std::shared_ptr<CancelFlag>& cancel);

// The look's table colours of any code values, laid out `width` to a row (the lattice
// is one such list).
Result<std::vector<lut_export::Rgb>> render_codes(const LutBakeJob& job, std::span<const lut_export::Rgb> codes,
                                                 std::uint32_t width, const std::function<void(float)>& progress,
                                                 const std::shared_ptr<CancelFlag>& cancel);

// "{film} {paper or slide} {N} {hash:08x}".
std::string lut_title(const LutBakeJob& job);

// The title with every character other than an ASCII letter or digit as "_", and ".cube".
std::string lut_file_name(std::string_view title);

// The bake thread's body: ends with exactly one Written or Failed.
void run_lut_bake(LutBakeJob job, std::filesystem::path folder, Sender<LutEvent> events,
                  std::shared_ptr<CancelFlag> cancel);

// Starts "lut-bake" and returns at once; the thread is detached.
LutBakeHandle spawn_lut_bake(LutBakeJob job, std::filesystem::path folder);

}  // namespace talvane::lut_bake
