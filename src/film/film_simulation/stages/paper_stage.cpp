/*
 * Turns the paper's log exposure into print densities by reading density curves developed from the
 * paper profile and the chemistry settings. The same developed curves feed three routes: a step of
 * the fused chain, a device pass of its own and interpolation on the host. A run that reads the
 * film skips the development: the device routes decline it and the host bodies hand the input back
 * unchanged.
 */
#include "film_simulation/stages/paper_stage.hpp"

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/chemistry.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/core/device.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation::stages {

namespace {

DevelopedCurves developed(const film_data::Profile& paper, const Chemistry& chemistry) {
  return develop_paper(paper.data.density_curves_model, paper.data.log_exposure, chemistry,
                       paper.info.type == film_data::ProfileType::Positive);
}

// The input is the paper's log exposure: on the device each channel reads its developed
// curve at the value itself.
class PaperStage final : public StageBase<PaperSettings> {
 public:
  using StageBase::StageBase;

  std::optional<Step> pointwise(const RunContext& run, GpuContext* gpu) override {
    if (!gpu || run.reads_film || !run.paper_profile) return std::nullopt;
    // A failed upload only declines the fused step here, while process_on_device returns the same
    // failure as an error.
    auto tables = device_curves(*run.paper_profile, *gpu);
    if (!tables) return std::nullopt;
    return Step{CurveStep{std::move(*tables), curves_key(*run.paper_profile), CurveInput::Direct}};
  }

 protected:
  Result<std::optional<ImagePtr>> process_on_device(const RunContext& run, const ImagePtr& input,
                                                    GpuContext& gpu) override {
    // A missing profile is declined rather than reported here, since develop on the host is where
    // that error is made.
    if (run.reads_film || !run.paper_profile) return std::optional<ImagePtr>{};
    auto tables = device_curves(*run.paper_profile, gpu);
    if (!tables) return fail(tables.error());
    auto image = to_device(input, gpu, run.precision);
    if (!image) return fail(image.error());
    auto read = gpu.apply_curves(**image, **tables, CurveInput::Direct, **image);
    if (!read) return fail(read.error());
    return std::optional(StageImage::device(std::move(*read)));
  }

  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    if (run.reads_film) return input.clone();
    HostFrame out = output_frame(run, input);
    if (auto done = develop(run, input, out); !done) return fail(done.error());
    return out;
  }
  Result<HostFrame> process_on_host_owned(const RunContext& run, HostFrame&& input) override {
    // Nothing is developed, so the owned frame is moved out without the copy that process_on_host
    // makes.
    if (run.reads_film) return std::move(input);
    if (auto done = develop(run, input, input); !done) return fail(done.error());
    return std::move(input);
  }

 private:
  // `out` may be `in`.
  Status develop(const RunContext& run, const HostFrame& in, HostFrame& out) const {
    // The check comes before any write, so a failed call leaves `out` untouched, even when it is
    // also the input.
    if (!run.paper_profile) return fail(fmt::format("{}: the run carries no paper profile", PaperSettings::stage_name));
    const film_data::Profile& paper = *run.paper_profile;
    interpolate_exposure_to_density(in, out, paper.data.log_exposure,
                                    developed(paper, settings_.chemistry).density_curves);
    return {};
  }

  Result<std::shared_ptr<const CurveTables>> device_curves(const film_data::Profile& paper, GpuContext& gpu) const {
    const std::vector<Sampled> curves =
        sampled_curves(paper.data.log_exposure, developed(paper, settings_.chemistry).density_curves, 0, 3);
    return gpu.upload_curve_tables(curves);
  }

  // The paper's stock and the chemistry that develops its curves.
  std::uint64_t curves_key(const film_data::Profile& paper) const {
    // CurveStep carries this key beside the uploaded tables. Whatever else comes to shape the
    // developed curves must be written here too, or different curves would share a key.
    SipHasher13 h;
    FingerprintWriter w(h);
    w.write_str(paper.info.stock);
    w.write(settings_.chemistry);
    return h.finish();
  }
};

}  // namespace

std::unique_ptr<Stage> make_paper_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<PaperStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
