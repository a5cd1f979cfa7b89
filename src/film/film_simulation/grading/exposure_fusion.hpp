#pragma once
// Exposure fusion for the HDR stage. The gain in stops that compresses a picture's tonal
// range is fitted as a compact model over a reduced grid of the whole picture:
// `fusion_reference` samples a frame into a grid of log2 luminance (longer side about
// 2048 cells), `fuse_exposures` blends three synthetic exposures of that grid (dark,
// unchanged, bright) by well-exposedness through Laplacian pyramids and fits the result
// with a guided filter on a grid four times coarser, and `fusion_apply` evaluates the
// model at every pixel of a frame from that pixel's own luminance:
//   gain = clamp(a x log2(luminance) + b, −3, 3).
// Because the model covers the whole picture, a frame that is a rectangle of it indexes
// into the model through its `Placement` instead of stretching it.
//
// All arithmetic is single precision. Every pass runs its rows on the thread pool, each
// output value written by one task in a fixed order of sums, so the results do not
// depend on the number of threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation {

// A row-major grid of f32 (row r, column c at r x columns + c).
struct FusionGrid {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<float> values;

  static FusionGrid filled(std::size_t rows, std::size_t columns, float value);
  float at(std::size_t r, std::size_t c) const { return values[r * columns + c]; }
  float& at(std::size_t r, std::size_t c) { return values[r * columns + c]; }
};

namespace exposure_fusion {

inline constexpr std::size_t EXPOSURES = 3;
inline constexpr std::size_t MIDDLE = 1;  // the unshifted exposure
inline constexpr std::array<float, 3> LUMA{0.2126f, 0.7152f, 0.0722f};  // Rec. 709
inline constexpr float MIDGRAY_LOG2 = -2.4422224f;  // log2(0.184)
inline constexpr float RANGE_STOPS = 16.0f;         // stops spanned by lightness 0 to 1
inline constexpr float LUMINANCE_FLOOR = 1e-6f;
inline constexpr float GAIN_LIMIT = 3.0f;  // stops, both ways
inline constexpr float MIN_SLOPE = -0.95f;
inline constexpr float WEIGHT_FLOOR = 1e-12f;
inline constexpr float GUIDE_EPS = 0.02f;
inline constexpr std::array<float, 5> BINOMIAL{0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};

// Where a frame sits in the whole picture that a model covers: the picture's size and
// the column and row of the frame's first pixel.
struct Placement {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t x0 = 0;
  std::uint64_t y0 = 0;
};

// Lightness of a log2 radiance: mid-grey at 0.5, one stop = 1/16, clamped to [0, 1].
float lightness(float log2_radiance);

// The steps of the pyramids and of the guided filter, which the device passes mirror.
// Borders repeat their edge cells throughout.
// One reduce to ceil(rows/2) x ceil(columns/2): the binomial 1-4-6-4-1 / 16 along each
// row, then along each column of that result.
FusionGrid reduce(const FusionGrid& grid);
// A coarse grid brought to rows x columns: an even fine index takes the coarse samples
// i/2 − 1, i/2, i/2 + 1 with 0.125, 0.75, 0.125, an odd one i/2, i/2 + 1 with 0.5, 0.5.
FusionGrid expand(const FusionGrid& coarse, std::size_t rows, std::size_t columns);
// The mean of each 4 x 4 block; edge blocks average the cells they hold.
FusionGrid block_mean(const FusionGrid& grid);
// The 9-tap mean along the rows, then down the columns, each pass divided by 9.
FusionGrid box_mean(const FusionGrid& grid);

}  // namespace exposure_fusion

struct FusionParams {
  std::uint64_t levels = 6;         // pyramid levels asked for, at least 1
  float shadow_lift = 1.5f;         // EV of the bright exposure, >= 0
  float highlight_recovery = 1.5f;  // EV of the dark exposure, >= 0
  float width = 0.11875f;           // σ of the well-exposedness curve, in lightness
  float local_contrast = 0.35f;     // share of the gain's local slope removed, 0 to 1
};

// The guided-filter planes of equal size: slope `a` and intercept `b` (stops), each
// ceil(R/4) x ceil(C/4) for a reference of R x C cells. Immutable once built.
struct FusionModel {
  FusionGrid a;
  FusionGrid b;
};

// The reference grid of a W x H frame: s = 2048 / max(W, H) and each side ⌊side x s⌋ in
// single precision, at least 8 (a small frame gets a grid larger than itself).
struct FusionGridSize {
  std::size_t columns = 0;
  std::size_t rows = 0;
};
FusionGridSize fusion_grid_size(std::size_t width, std::size_t height);

// log2(max(luminance, 1e-6)) of the frame resampled to `rows` x `columns`, corner-aligned
// and bilinear; a non-positive or NaN luminance gives log2(1e-6).
FusionGrid fusion_reference(const HostFrame& frame, std::size_t columns, std::size_t rows);

// The number of pyramid levels for a reference of `rows` x `columns`: at most `levels`,
// halving (rounding up) while both sides stay at 4 or more, rows tested first.
std::size_t fusion_level_count(std::size_t rows, std::size_t columns, std::uint64_t levels);

// The constant that gives a flat mid-grey picture zero gain: 0.5 less the weighted mean
// of the three exposures' lightnesses there.
float fusion_anchor_offset(const FusionParams& params);

FusionModel fuse_exposures(const FusionGrid& reference, const FusionParams& params);

// The model applied to a frame at `placement`: each pixel scaled by keep + amount x
// 2^gain, then, unless amount x (saturation − 1) + 1 is exactly 1, its colour pushed
// from or toward its luminance by that exponent (signs of negative channels kept).
HostFrame fusion_apply(const HostFrame& frame, const FusionModel& model, const exposure_fusion::Placement& placement,
                       float keep, float amount, float saturation);

}  // namespace talvane::film_simulation
