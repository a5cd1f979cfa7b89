/*
 * Tints pixels by looking up a summed a-b offset in a baked field. Both the host path and the
 * pointwise step get that field from one slot keyed by the settings' fingerprint, so an unchanged
 * setup bakes once. A missing field means either identity settings or a cancelled bake, and the
 * callers tell these apart where it matters.
 */
#include "film_simulation/stages/colorize_stage.hpp"

#include <algorithm>
#include <optional>

#include "film_simulation/stages/bands.hpp"
#include "film_simulation/core/stage_base.hpp"
#include "gamut/oklab.hpp"

namespace talvane::film_simulation::stages {

using spectral::Vec3;

namespace {

class ColorizeStage final : public StageBase<ColorizeSettings> {
 public:
  using StageBase::StageBase;

  // A bake cancelled by the run gives no step: the run then meets its cancel.
  std::optional<Step> pointwise(const RunContext& run, GpuContext*) override {
    Keyed f = field(run);
    if (!f.field) return std::nullopt;
    // The step shares ownership, so its field survives the slot moving on to other settings.
    return Step{TintStep{std::move(f.field), f.key}};
  }

 protected:
  Result<HostFrame> process_on_host(const RunContext& run, const HostFrame& input) override {
    const Keyed f = field(run);
    // Must precede the clone below, or a cancelled bake would pass the untinted input off as a
    // finished result.
    if (!f.field && run.is_cancelled()) return fail("Processing cancelled");
    if (!f.field) return input.clone();
    return map_pixels(input, [&](const Vec3& v) { return colorize::apply(*f.field, v); });
  }

 private:
  using Keyed = FieldSlot<ColorizeField>::Keyed;

  Keyed field(const RunContext& run) {
    // Returns before the slot is touched, so switching the stage off and on again can reuse the
    // kept field.
    if (settings_.is_identity()) return {};
    return slot_.get(fingerprint(settings_), [&] { return build_colorize_field(settings_.bands, run.cancel.get()); });
  }

  FieldSlot<ColorizeField> slot_;
};

}  // namespace

bool ColorizeBand::is_active() const {
  if (!enabled || qualifier.opacity <= 0.0f) return false;
  // The ramp stays between its two anchors, so only when both are 0 is the band without effect.
  return !(amount.v0 == 0.0f) || !(amount.v1 == 0.0f);  // NaN counts as non-zero
}

bool ColorizeSettings::is_identity() const {
  return !enabled || std::none_of(bands.begin(), bands.end(), [](const ColorizeBand& b) { return b.is_active(); });
}

std::shared_ptr<const ColorizeField> build_colorize_field(std::span<const ColorizeBand> bands,
                                                          const std::atomic<bool>* cancel) {
  std::vector<const ColorizeBand*> active;
  for (const auto& b : bands)
    if (b.is_active()) active.push_back(&b);
  if (active.empty()) return nullptr;
  auto cells = fill_band_field(
      2, active.size(), [](const Vec3& lab) { return lab; },
      [&](std::size_t band, const Vec3& lab, std::span<float> cell) {
        // Each band sees the node's original colour, not the previous band's result; overlapping
        // tints simply add.
        const auto d = colorize_band_vector(*active[band], lab[0], lab[1], lab[2]);
        cell[0] += d[0];
        cell[1] += d[1];
      },
      cancel);
  if (!cells) return nullptr;
  auto field = std::make_shared<ColorizeField>();
  field->cells = std::move(*cells);
  return field;
}

namespace colorize {

std::array<float, 2> sample_grid(const ColorizeField& field, const Vec3& lab) {
  return read_band_field<2>(field.cells, lab);
}

Vec3 apply(const ColorizeField& field, const Vec3& rgb) {
  const Vec3 lab = gamut::linear_srgb_to_oklab(rgb);
  const auto d = sample_grid(field, lab);
  // Skips the round trip through OkLab, whose rounding could alter untouched pixels.
  if (d[0] == 0.0f && d[1] == 0.0f) return rgb;
  return gamut::oklab_to_linear_scaled({lab[0], lab[1] + d[0], lab[2] + d[1]});
}

}  // namespace colorize

std::unique_ptr<Stage> make_colorize_stage(std::shared_ptr<StageCache> output_cache) {
  return std::make_unique<ColorizeStage>(std::move(output_cache));
}

}  // namespace talvane::film_simulation::stages
