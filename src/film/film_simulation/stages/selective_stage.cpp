/*
 * Bakes the active colour bands into one field over OkLab and moves each linear pixel by what it
 * reads there, so the cost per pixel does not grow with the number of bands. The field is fetched
 * by the fingerprint of the settings and goes either into a bands step for the chain or into the
 * host's pixel loop. Pick and mask requests take a separate path, which samples the stage's input
 * and so sees the colours before the bands change them.
 */
#include "film_simulation/stages/selective_stage.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "film_simulation/stages/bands.hpp"
#include "film_simulation/grading/inspect.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "gamut/oklab.hpp"

namespace talvane::film_simulation::stages {

using spectral::Vec3;

namespace {

constexpr float RADIANS = 0.017453292f;  // per degree, in single precision

bool non_zero(float v) { return !(v == 0.0f); }  // NaN counts as non-zero

// The OkLab samples of the frame on the mask's grid, row by row.
std::vector<Vec3> mask_samples(const HostFrame& frame, const MaskSampleGrid& g) {
  std::vector<Vec3> samples;
  samples.reserve(g.rows * g.columns);
  for (std::size_t r = 0; r < g.rows; ++r)
    for (std::size_t c = 0; c < g.columns; ++c) {
      // The last grid line may fall past the frame and is held to its edge: with a height of 100
      // and a step of 8, row 13 would be 104 and reads 99.
      const std::size_t y = std::min(frame.height() - 1, r * g.step);
      const std::size_t x = std::min(frame.width() - 1, c * g.step);
      samples.push_back(gamut::linear_srgb_to_oklab({frame.at(y, x, 0), frame.at(y, x, 1), frame.at(y, x, 2)}));
    }
  return samples;
}

class SelectiveStage final : public StageBase<SelectiveSettings> {
 public:
  using StageBase::StageBase;

  bool inspects() const override { return true; }

  // A bake cancelled by the run gives no step: the run then meets its cancel.
  std::optional<Step> pointwise(const RunContext& run, GpuContext*) override {
    Keyed f = field(run);
    if (!f.field) return std::nullopt;
    return Step{BandsStep{std::move(f.field), f.key}};
  }

  // The returned string is an error; nullopt means there was nothing to answer, or that the
  // answers went out through the run's own mask and pick objects.
  std::optional<std::string> inspect(const RunContext& run, const ImagePtr& input) override {
    if (!run.pick && !run.mask) return std::nullopt;
    auto host = to_host(input);
    if (!host) return host.error();
    const HostFrame& frame = **host;
    if (run.mask) {
      const MaskSampleGrid g = mask_sample_grid(frame.height(), frame.width(), run.mask->grid_size);
      run.mask->fill(mask_samples(frame, g), g.columns, g.rows);
    }
    if (run.pick)
      if (auto colour = sample_pick(run.pick->request, frame)) run.pick->put(*colour);
    return std::nullopt;
  }

 protected:
  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    const Keyed f = field(run);
    // A missing field means either an identity or a cancelled bake, so the cancel is tested first;
    // otherwise a cancelled run would hand on the unchanged picture as its result.
    if (!f.field && run.is_cancelled()) return fail("Processing cancelled");
    if (!f.field) return input.clone();
    return map_pixels(input, [&](const Vec3& v) { return selective::apply(*f.field, v); });
  }

 private:
  using Keyed = FieldSlot<SelectiveField>::Keyed;

  Keyed field(const RunContext& run) {
    if (settings_.is_identity()) return {};
    return slot_.get(fingerprint(settings_), [&] { return build_selective_field(settings_.bands, run.cancel.get()); });
  }

  FieldSlot<SelectiveField> slot_;
};

}  // namespace

bool SelectiveBand::is_active() const {
  if (!enabled || qualifier.opacity <= 0.0f) return false;
  // The anchor positions need no test: a ramp from 0 to 0 is 0 wherever its anchors lie.
  return non_zero(hue.v0) || non_zero(hue.v1) || non_zero(chroma.v0) || non_zero(chroma.v1) ||
         non_zero(lightness.v0) || non_zero(lightness.v1);
}

bool SelectiveSettings::is_identity() const {
  return !enabled || std::none_of(bands.begin(), bands.end(), [](const SelectiveBand& b) { return b.is_active(); });
}

std::shared_ptr<const SelectiveField> build_selective_field(std::span<const SelectiveBand> bands,
                                                            const std::atomic<bool>* cancel) {
  std::vector<const SelectiveBand*> active;
  for (const auto& b : bands)
    if (b.is_active()) active.push_back(&b);
  if (active.empty()) return nullptr;
  // The bands are evaluated in OkLCh: each cell's lightness, chroma and hue.
  const auto lch = [](const Vec3& lab) {
    return Vec3{lab[0], std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]), hue_degrees(lab[1], lab[2])};
  };
  auto cells = fill_band_field(
      3, active.size(), lch,
      [&](std::size_t band, const Vec3& p, std::span<float> cell) {
        // Overlapping bands add up in the order hue, chroma, lightness that apply reads: two
        // chroma gains of 0.5 sum to 1.0 and double the chroma, where applying them in turn would
        // give 2.25.
        const Vec3 d = selective_band_adjustment(*active[band], p[0], p[1], p[2]);
        for (std::size_t i = 0; i < 3; ++i) cell[i] += d[i];
      },
      cancel);
  if (!cells) return nullptr;
  auto field = std::make_shared<SelectiveField>();
  field->cells = std::move(*cells);
  return field;
}

namespace selective {

Vec3 sample_grid(const SelectiveField& field, const Vec3& lab) { return read_band_field<3>(field.cells, lab); }

Vec3 apply(const SelectiveField& field, const Vec3& rgb) {
  const Vec3 lab = gamut::linear_srgb_to_oklab(rgb);
  const Vec3 d = sample_grid(field, lab);
  // Leaving here avoids the rounding of a trip through OkLab and back. A pixel with a coordinate
  // that is not finite also reads as zeros and leaves here.
  if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) return rgb;
  const float h = hue_degrees(lab[1], lab[2]);
  const float c = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
  // fmod keeps the sign of its argument, hence the added turn: hue 10 rotated by -30 gives -20,
  // then 340.
  float hue = std::fmod(h + d[0], 360.0f);
  if (hue < 0.0f) hue += 360.0f;
  const float l = std::fmax(lab[0] + d[2], 0.0f);
  // A gain below -1 is held at zero chroma; a negative factor would turn the colour to the
  // opposite hue.
  const float chroma = std::fmax(1.0f + d[1], 0.0f) * c;
  const float theta = hue * RADIANS;
  return gamut::oklab_to_linear_scaled({l, chroma * std::cos(theta), chroma * std::sin(theta)});
}

}  // namespace selective

std::unique_ptr<Stage> make_selective_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<SelectiveStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
