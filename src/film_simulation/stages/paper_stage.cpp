/*
 * Turns the exposure that reaches the paper into densities on the host. Both entry points share
 * `develop`, which derives curves from the run's paper profile and the chemistry settings, then
 * interpolates each exposure through them; one writes to a new frame, the other over its input.
 */
#include "film_simulation/stages/paper_stage.hpp"

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/chemistry.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/pipeline/stage_base.hpp"

namespace talvane::film_simulation::stages {

namespace {

class PaperStage final : public StageBase<PaperSettings> {
 public:
  using StageBase::StageBase;

 protected:
  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    // A run that reads the film skips the paper, so it needs no paper profile. The input is const
    // here, hence the copy.
    if (run.reads_film) return input.clone();
    HostFrame out = output_frame(run, input);
    if (auto done = develop(run, input, out); !done) return fail(done.error());
    return out;
  }
  Result<HostFrame> process_on_host_owned(const RunContext& run, HostFrame&& input) override {
    if (run.reads_film) return std::move(input);
    // Source and target are the same frame, which saves an allocation; the interpolation must
    // therefore keep working in place.
    if (auto done = develop(run, input, input); !done) return fail(done.error());
    return std::move(input);
  }

 private:
  // `out` may be `in`.
  Status develop(const RunContext& run, const HostFrame& in, HostFrame& out) const {
    // Checked before anything is written, so an in-place run that fails here leaves its input
    // untouched.
    if (!run.paper_profile) return fail(fmt::format("{}: the run carries no paper profile", PaperSettings::stage_name));
    const film_data::Profile& paper = *run.paper_profile;
    // The curves are derived again on each call, from the current chemistry and the profile's
    // positive or other type.
    const DevelopedCurves curves =
        develop_paper(paper.data.density_curves_model, paper.data.log_exposure, settings_.chemistry,
                      paper.info.type == film_data::ProfileType::Positive);
    interpolate_exposure_to_density(in, out, paper.data.log_exposure, curves.density_curves);
    return {};
  }
};

}  // namespace

std::unique_ptr<Stage> make_paper_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<PaperStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
