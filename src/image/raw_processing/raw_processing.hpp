#pragma once
// The program's own development of a 2 x 2 Bayer mosaic on the host: normalisation with
// white balance, optional highlight inpainting, RCD (ratio-corrected demosaicing) or
// half-size binning, a bilinear ring at the border, the blend of clipped highlights, the
// camera matrix with the highlight boost, and the raw's orientation.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "image_processing/host_frame.hpp"
#include "image_processing/uninitialised.hpp"
#include "raw_decode/mosaic.hpp"

namespace talvane::raw_processing {

using image_processing::Plane;

// The white-balance facts of the raw: daylight multipliers R, G, B, G2 (pre_mul), the
// camera-to-RGB matrix (first three columns of each row used), the colour count and the
// camera's as-shot multipliers (cam_mul; all 0 when the raw carries no usable ones).
struct WhiteBalanceFacts {
  std::array<float, 4> pre_mul{};
  std::array<std::array<float, 4>, 3> rgb_cam{};
  std::uint32_t colours = 3;
  std::array<float, 4> cam_mul{};
};

enum class DevelopMode : std::uint8_t { Full = 1, Half = 2 };

// 0 none (plain clip), 1 blend, 2 inpaint.
using HighlightMode = std::uint8_t;

struct RawFrame {
  image_processing::HostFrame pixels;  // out_height x out_width x 3
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Per-colour gains applied after normalisation. In mode 0 they are normalised by the
// smallest multiplier (all at least 1, a photosite clips at the weakest channel's
// white); in modes 1 and 2 by the largest (all at most 1, nothing clips early).
std::array<float, 3> gains(const WhiteBalanceFacts& wb, HighlightMode mode);

// The photosites of each colour at or above this level are blown: 0.995 x its gain.
std::array<float, 3> clip_levels(const std::array<float, 3>& gain);

// The level each colour of the balanced plane is clamped at. In mode 0 with the camera's
// as-shot multipliers, the level the as-shot white reaches in that colour: the white of
// the picture once the as-shot balance is applied, where every colour clips together
// (the brightest as-shot grey leaves the colour with the smallest as-shot multiplier at
// its own white, the others below theirs). Otherwise 1 for every colour.
std::array<float, 3> plane_ceilings(const WhiteBalanceFacts& wb, HighlightMode mode);

// The level each output channel (before the boost) is clamped at: the camera matrix's
// output of the plane ceilings, at least 1.
std::array<float, 3> output_ceilings(const WhiteBalanceFacts& wb, HighlightMode mode);

// The level above which the blend of clipped highlights (mode 1) changes a pixel: the
// smallest gain by the largest multiplier.
float blend_clip(const WhiteBalanceFacts& wb);

// The camera matrix into the working primaries, each entry summed in double from the f32
// inputs.
std::array<std::array<float, 3>, 3> camera_matrix(const WhiteBalanceFacts& wb);

// A full-size development demosaics with RCD from this many photosites on both sides,
// and takes the outermost kRing photosites of every edge from the bilinear fill.
inline constexpr std::int64_t kRcdFrom = 25;
inline constexpr std::int64_t kRing = 6;

// Every photosite normalised, white-balanced and clamped to 0..its plane ceiling; in
// mode 2 the plane comes back with its blown photosites inpainted.
Plane balanced(const raw_decode::BayerMosaic& mosaic, const WhiteBalanceFacts& wb, HighlightMode mode);

// The three colours at (row, col) by bilinear interpolation, borders reflected by two.
std::array<float, 3> bilinear_at(std::span<const float> plane, std::int64_t width, std::int64_t height,
                                 std::uint8_t pattern, std::int64_t row, std::int64_t col);

// For each colour, the smallest photosite value whose balanced site is blown in mode 2
// (at or above its clip level), 65536 when none is; every value from it on is blown too,
// and none below. 0 when the levels and gains are not ones a site only rises with.
std::array<std::uint32_t, 3> first_blown_photosites(const cfa::Cfa& levels, const WhiteBalanceFacts& wb);

// The demosaiced, interleaved working image of a full-size development (before the
// camera matrix and the orientation). Some of RCD's steps take several sites at a time
// where the processor allows it, with the results of one at a time; `vectors` false
// takes every site alone.
Plane demosaic_full(std::span<const float> plane, std::int64_t width, std::int64_t height,
                                 std::uint8_t pattern, bool vectors = true);

// The ceil(w / 2) x ceil(h / 2) working image of a half-size development.
Plane bin_half(std::span<const float> plane, std::int64_t width, std::int64_t height,
                            std::uint8_t pattern);

// Told how far the development has come, a share from 0 to 1 that only rises, on the
// calling thread between its passes.
using DevelopProgress = std::function<void(float)>;

// The whole development. `boost` scales the output (1.0 in mode 0, 2.05 otherwise);
// `flip` holds LibRaw's orientation bits. The mosaic is at least 2 x 2 photosites.
RawFrame develop_raw_on_host(const raw_decode::BayerMosaic& mosaic, const WhiteBalanceFacts& wb, DevelopMode mode,
                             HighlightMode highlights, std::int32_t flip, float boost,
                             const DevelopProgress& progress = {});
// The same, letting the mosaic's photosites go as soon as the development no longer
// reads them (after a full-size one's balance, after a half-size one's binning): it then
// holds one copy of the photosites less at its peak.
RawFrame develop_raw_on_host(raw_decode::BayerMosaic&& mosaic, const WhiteBalanceFacts& wb, DevelopMode mode,
                             HighlightMode highlights, std::int32_t flip, float boost,
                             const DevelopProgress& progress = {});

}  // namespace talvane::raw_processing
