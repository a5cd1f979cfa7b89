#pragma once
// The picture the window has open: its file, the loader thread that decodes and develops
// it, what the decode and the development made of it, the loader's progress and the
// film and paper profiles its renders use.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "app/clock.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/render/render_params.hpp"
#include "imageload/imageload.hpp"
#include "progress_toast/progress_toast.hpp"
#include "util/channel.hpp"

namespace talvane::app {

namespace fs = film_simulation;

// What a loader thread is asked to do: decode and develop a file, or develop the kept
// decode again with other develop settings.
struct FileLoad {
  std::filesystem::path path;
  imageload::LoadOptions load;
  imageload::DevelopOptions develop;
};
struct Redevelop {
  imageload::DecodePtr decode;
  imageload::DevelopOptions develop;
  settings::ResolutionMode resolution = settings::ResolutionMode::Full;
  std::optional<imageload::DenoiseCache> cache;
};
using LoadJob = std::variant<FileLoad, Redevelop>;

// Starts a detached thread that runs the job, reports on `messages` and heeds `cancel`.
using LoadStarter = std::function<void(LoadJob job, imageload::ProgressSender messages,
                                       std::shared_ptr<const imageload::CancelFlag> cancel)>;

// How a load ended: with a failure text or the finished development.
using LoadEnd = std::variant<imageload::load_message::Failed, imageload::load_message::Done>;

// The loader: at most one load thread runs at a time. Opening a picture while one runs
// cancels it and queues the new job, which starts once the cancelled thread has ended;
// a newer open replaces the queued job (the latest wins).
struct Loader {
  Receiver<imageload::LoadMessage> messages;  // of the current picture's thread
  std::shared_ptr<imageload::CancelFlag> cancel;
  bool running = false;                     // a thread works for the current picture
  Receiver<imageload::LoadMessage> ending;  // a cancelled thread, until it closes
  std::optional<LoadJob> queued;
};

// Fingerprints of the settings that decoding (the input record but its display mode,
// and the gpu switch) and developing (chroma denoise, capture sharpening) read, and the
// context source's finest level.
struct InputSettings {
  std::uint64_t decoding = 0;
  std::uint64_t developing = 0;
  settings::ResolutionMode preview = settings::ResolutionMode::Half;
};
InputSettings input_settings(const settings::RenderParams& params);

struct LoadedPicture {
  std::optional<std::filesystem::path> current_path;
  std::optional<std::filesystem::path> dialog_folder;
  Loader loader;
  std::optional<std::filesystem::path> loading_path;  // the file the loader works on
  bool reload_once = false, keep_view_once = false, keep_crop_once = false;
  bool reload_pending = false, redevelop_pending = false;
  InputSettings input_seen;  // what the last comparison saw
  std::optional<Clock::time_point> load_started;
  imageload::DecodePtr decode;
  imageload::DevelopPtr develop;
  std::optional<imageload::DenoiseCache> denoise_cache;
  std::optional<std::chrono::nanoseconds> load_duration;
  settings::WhiteBalanceParams as_shot{settings::NEUTRAL_TEMPERATURE_K, settings::NEUTRAL_TINT, 1.0f, 1.0f, 1.0f};
  std::optional<std::string> open_error;
  float input_progress = 0.0f;
  std::string_view load_step = "Reading file...";  // the loader's step, shown while nothing is on screen
  std::optional<float> denoise_progress, sharpen_progress;
  fs::ProfilePtr film_profile, paper_profile;
  // Why the film or the paper stock of the look has no profile, while it has none: what
  // the window says over the flat picture that renders without it.
  std::optional<std::string> film_profile_notice, paper_profile_notice;

  // A load thread runs, or a job waits for one.
  bool load_in_flight() const;
  // Starts `job` at once, or (telling the running thread to stop) once that thread has ended.
  void start_load(LoadJob job, const LoadStarter& start);
  // Drops a cancelled thread's messages and starts the queued job once no thread runs.
  void pump_loader(const LoadStarter& start);
  // The loader's messages since the last frame: its step and progress taken in, the toast
  // moved to its step; how the load ended, when it did.
  std::optional<LoadEnd> drain_loader(progress_toast::ProgressToast& toast, const LoadStarter& start);
  // The film and paper profiles of `params`' stocks, loaded when they changed (a failure
  // said on `err`); none outside the film display mode.
  void sync_profiles(const settings::RenderParams& params, std::ostream& err);
};

}  // namespace talvane::app
