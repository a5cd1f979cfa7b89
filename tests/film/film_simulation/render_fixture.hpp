#pragma once
// A pipeline for render and worker tests: the real exposure stage, then a probe stage
// for every other settings type, which copies its input (or fails, or sets the cancel
// flag, when told) and keeps the RunContext of its last run.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"

namespace talvane::film_simulation::testing {

// What a probe does when it runs.
struct ProbeBehaviour {
  std::optional<std::string> error;      // fail the run with this text
  std::shared_ptr<CancelFlag> cancel;    // set this flag, then copy
};

class ProbeBase {
 public:
  virtual ~ProbeBase() = default;
  std::optional<RunContext> last_run;
  int runs = 0;
  ProbeBehaviour behaviour;
};

template <class R>
class ProbeStage final : public StageBase<R>, public ProbeBase {
 public:
  ProbeStage() : StageBase<R>(std::make_shared<StageCache>(4)) {}

 protected:
  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    ++runs;
    last_run = run;
    if (behaviour.error) return fail(*behaviour.error);
    if (behaviour.cancel) behaviour.cancel->store(true);
    return input.clone();
  }
};

struct ProbePipeline {
  std::unique_ptr<Pipeline> pipeline;

  // The probe holding settings R.
  template <class R>
  ProbeBase& probe() const {
    return dynamic_cast<ProbeBase&>(*pipeline->stage_with<R>());
  }
};

inline ProbePipeline make_probe_pipeline() {
  using namespace stages;
  std::vector<std::unique_ptr<Stage>> built;
  built.push_back(make_exposure_stage(std::make_shared<StageCache>(0)));
  built.push_back(std::make_unique<ProbeStage<SelectiveSettings>>());
  built.push_back(std::make_unique<ProbeStage<ColorizeSettings>>());
  built.push_back(std::make_unique<ProbeStage<HdrSettings>>());
  built.push_back(std::make_unique<ProbeStage<SpectralSettings>>());
  built.push_back(std::make_unique<ProbeStage<OpticalSettings>>());
  built.push_back(std::make_unique<ProbeStage<DensitySettings>>());
  built.push_back(std::make_unique<ProbeStage<GrainSettings>>());
  built.push_back(std::make_unique<ProbeStage<EnlargerSettings>>());
  built.push_back(std::make_unique<ProbeStage<PaperSettings>>());
  built.push_back(std::make_unique<ProbeStage<ScannerSettings>>());
  built.push_back(std::make_unique<ProbeStage<SharpenSettings>>());
  return {std::make_unique<Pipeline>(std::move(built))};
}

inline ProfilePtr library_profile(std::string_view id) {
  auto p = film_data::load_profile(id);
  if (!p) return nullptr;
  return std::make_shared<const film_data::Profile>(std::move(*p));
}

inline ImagePtr grey_image(std::size_t width, std::size_t height, float value) {
  HostFrame f = HostFrame::zeros(width, height);
  for (float& v : f.values()) v = value;
  return StageImage::host(std::move(f));
}

// A request of the default look for `pipeline`'s settings on a grey input, white
// balance neutral, no automatic exposure.
inline RenderRequest grey_request(const Pipeline& pipeline, std::size_t width = 8, std::size_t height = 6) {
  RenderRequest r;
  r.params.white_balance = {.temperature_k = 5003.0f, .tint = 16.0f, .red = 1.0f, .green = 1.0f, .blue = 1.0f};
  SettingsList list;
  for (const auto& s : pipeline.settings) list.push_back(s->clone_box());
  if (auto* e = find_settings<stages::ExposureSettings>(list)) e->enable_auto = false;
  r.snapshot = SettingsSnapshot::take(list);
  r.input = grey_image(width, height, 0.18f);
  r.placement = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 0, 0};
  return r;
}

// Replaces the snapshot record of type R by `edit` applied to a copy.
template <class R, class Edit>
void edit_snapshot(RenderRequest& r, Edit edit) {
  SettingsList list;
  for (const auto& s : r.snapshot.records()) list.push_back(s->clone_box());
  edit(*find_settings<R>(list));
  r.snapshot = SettingsSnapshot::take(list);
}

}  // namespace talvane::film_simulation::testing
