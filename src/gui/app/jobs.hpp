#pragma once
// The export and LUT jobs: the running export and its batch queue, the running LUT bake,
// the progress bar they drive, the fade of a finished export, and the progress staged by
// `--progress`.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/clock.hpp"
#include "export/export.hpp"
#include "lut_bake/lut_bake.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::app {

namespace kit = ui::kit;

// A batch export: the pictures still to export, in order.
struct ExportQueue {
  std::vector<std::filesystem::path> paths;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
};

struct Jobs {
  std::optional<float> staged_progress;
  std::optional<export_::ExportHandle> export_job;
  std::optional<lut_bake::LutBakeHandle> lut_job;
  float lut_progress = 0.0f;
  std::optional<float> progress_bar;
  float export_fade = 0.0f;
  std::optional<Clock::time_point> export_finished_at;
  std::optional<ExportQueue> export_queue;
  // The picture the running export is of, and what the window says of the exports that
  // failed since the user last asked for one (a batch counts as one ask).
  std::filesystem::path export_source;
  std::optional<std::string> export_failure;
  std::uint64_t export_failures = 0;
  struct BatchSummary {
    bool running = false;
    std::uint64_t done = 0, total = 0;
  } batch;

  // Reads what the export and LUT jobs reported (their outcomes written to `err`),
  // moves the progress bar towards them and fades a finished export out; frames are
  // asked for while any of it runs. Every job ends with one terminal event; a job whose
  // channel closes without one counts as failed.
  void follow(kit::Context& ctx, std::ostream& err);
  // An export of `source` has been started; `asked` when the user asked for it anew, not
  // as the next picture of a batch, which forgets the failures told so far.
  void export_started(std::filesystem::path source, bool asked);
};

}  // namespace talvane::app
