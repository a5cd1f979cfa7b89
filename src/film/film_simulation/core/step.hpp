#pragma once
// One per-pixel operation of the device's pointwise chain. The payloads that live on the
// device (curve tables, uploaded 3-D tables, band fields) are shared handles of objects
// that the back end defines.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "film_simulation/core/lut_interpolation.hpp"

namespace talvane::film_simulation {

class GpuImage;
struct CurveTables;     // three uploaded per-channel curves
struct DeviceLut;       // an uploaded 3-D table with its input warp
struct SelectiveField;  // the selective stage's baked band field
struct ColorizeField;   // the colorize stage's baked tint field

// The highlight-boost curve: pixels whose largest value m exceeds the protected level are
// scaled by (m + lift * L(min((m - protected_level) * rate, t_max))) / m.
struct BoostCurve {
  float protected_level = 0.0f;
  float rate = 0.0f;
  float t_max = 0.0f;
  float lift = 0.0f;
};

// What a curve step reads: the value, log10 of the value, or log10 of the value less the
// inhibitor field the step holds.
enum class CurveInput : std::uint8_t { Direct, Log10, Log10Less };

struct CurveStep {
  std::shared_ptr<const CurveTables> tables;
  std::uint64_t key = 0;
  CurveInput input = CurveInput::Direct;
  std::shared_ptr<const GpuImage> inhibitor;  // three f32 channels; Log10Less only
};

struct TableStep {
  std::shared_ptr<const DeviceLut> table;
  std::uint64_t key = 0;
  LutInterpolation interpolation = LutInterpolation::Tetrahedral;
};

struct ScaleStep {
  std::array<float, 3> gains{1.0f, 1.0f, 1.0f};
};

struct BoostStep {
  BoostCurve curve;
};

struct BandsStep {
  std::shared_ptr<const SelectiveField> field;
  std::uint64_t key = 0;
};

struct TintStep {
  std::shared_ptr<const ColorizeField> field;
  std::uint64_t key = 0;
};

struct Step {
  std::variant<CurveStep, TableStep, ScaleStep, BoostStep, BandsStep, TintStep> op;

  // A curve read less an inhibitor field.
  bool is_curve_less() const {
    const auto* c = std::get_if<CurveStep>(&op);
    return c != nullptr && c->input == CurveInput::Log10Less;
  }
};

// Whether one chain pass takes the steps: at most five; at most two tables; at most two
// curves, the fork counting as one more when the pass carries one; at most one each of
// scale, boost, bands and tint.
bool chain_fuses(std::span<const Step> steps, bool with_fork);

// A cache key of one step within a run of the program: the step's kind (1 to 6) and its
// parameters in field order, floats by their bit patterns, through SipHash-1-3.
std::uint64_t param_variant_hash(const Step& step);

}  // namespace talvane::film_simulation
