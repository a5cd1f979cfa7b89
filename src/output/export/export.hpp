#pragma once
// Picture export: the PNG and JPEG writers, and the background job that renders one
// picture's look again from its source file and writes it into "zvk_exported" beside it.
// Every export thread ends with exactly one Written or Failed event.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/render/render_params.hpp"
#include "image_processing/bytes.hpp"
#include "imageload/develop.hpp"
#include "settings/params.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::export_ {

using ProfilePtr = std::shared_ptr<const film_data::Profile>;
using CancelFlag = std::atomic<bool>;

struct ExportJob {
  std::filesystem::path source;
  settings::RenderParams params;
  settings::ExportParams export_params;
  settings::BehaviourParams behaviour;
  film_simulation::SettingsSnapshot snapshot;
  ProfilePtr film;
  ProfilePtr paper;
  std::uint64_t cache_entries = 1;
  // Set: this picture, already developed, is rendered and nothing is decoded.
  imageload::DevelopPtr developed;
  // Set: the picture's as-shot white balance replaces the params' one, from
  // `as_shot_gains` when given, else from the decoded file's gains when it has them.
  bool as_shot = false;
  std::optional<std::array<float, 3>> as_shot_gains;
};

namespace export_event {
struct Loading {
  float fraction = 0.0f;
};
struct Stage {
  std::size_t done = 0;
  std::size_t of = 0;
};
struct Writing {};
struct Written {
  std::filesystem::path path;
};
struct Failed {
  std::string error;
};
}  // namespace export_event

using ExportEvent = std::variant<export_event::Loading, export_event::Stage, export_event::Writing,
                                 export_event::Written, export_event::Failed>;

struct ExportHandle {
  Receiver<ExportEvent> events;
  std::shared_ptr<CancelFlag> cancel;
  float progress = 0.0f;
};

// Tightly packed 8-bit RGB rows, top row first (for the JPEG, with `channels` 4, RGBA rows
// whose alpha is not written). Both write atomically.
Status write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                 std::uint32_t height);
Status write_jpeg_with_icc(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                           std::uint32_t height, std::uint8_t quality, std::uint32_t channels = 3);

// An ordinary image by its extension: png, jpg, jpeg, tif, tiff, all lower or all upper case.
bool is_plain_picture(const std::filesystem::path& path);

// The source's "zvk_exported" folder.
std::filesystem::path export_folder(const std::filesystem::path& source);

// Reserves the export's file name by creating it exclusively: "{stem}.{ext}", else the
// first free "{stem}_{n}.{ext}"; with `overwrite` the first name whatever is there. A
// stem too long for a name of 255 bytes is cut short (at a character boundary of UTF-8
// text) for each of them.
Result<std::filesystem::path> claim_export_path(const std::filesystem::path& folder, const std::string& stem,
                                                std::string_view extension, bool overwrite);

// Re-decodes, develops and renders the job's source.
Result<image_processing::Rgba8Image> render_export(const ExportJob& job, const std::shared_ptr<CancelFlag>& cancel,
                                                   const Sender<ExportEvent>& events);

// Writes the picture into the export folder; failures are printed on standard error.
Result<std::filesystem::path> write_export(const image_processing::Rgba8Image& picture, const ExportJob& job);

// The thread body.
void run_export(ExportJob job, std::shared_ptr<CancelFlag> cancel, Sender<ExportEvent> events);

// Starts "export-render" and returns at once; the thread is detached.
ExportHandle spawn_export(ExportJob job);

}  // namespace talvane::export_
