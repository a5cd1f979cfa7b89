#pragma once
// Highlight reconstruction of the raw development: the blend of clipped pixels after the
// demosaic, and the inpainting of blown photosites in the balanced plane before it.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "image_processing/uninitialised.hpp"

namespace talvane::highlights {

using Rgb = std::array<float, 3>;

// Reflection by two, which keeps the Bayer parity: -v below 0, n - 2 - (v - n) from n on,
// repeated until the index lies inside 0 .. n - 1 (a plane of one photosite has only 0).
std::int64_t mirror(std::int64_t v, std::int64_t n);

// Cube root of max(x, 0).
float compress(float x);

// Clipped highlights: the luminance axis keeps the unclipped sum, the chroma is scaled
// to what the clipped values would have had. A pixel with no channel above `clip` (and
// none NaN) comes back unchanged.
Rgb blend(const Rgb& cam, float clip);

// The three colours of photosite (row, col) from its reflected 3 x 3 window: each colour
// the mean of its sites there, the site's own colour its own value.
Rgb crude(std::span<const float> plane, std::int64_t width, std::int64_t height, std::uint8_t pattern,
          std::int64_t row, std::int64_t col);

// The colour offsets of the opposed estimate: the mean vote of each colour when at least
// kMinCandidates photosites voted for it, else 0. A photosite votes for colour k when k is
// blown within its reflected 7 x 7 window, nothing is blown in its 3 x 3 window, and its
// estimate of k lies above kDarkFloor x clip[k].
struct InpaintVotes {
  std::array<float, 3> offset{};
  std::array<std::uint32_t, 3> count{};
};
InpaintVotes inpaint_votes(std::span<const float> plane, std::int64_t width, std::int64_t height,
                           std::uint8_t pattern, const std::array<float, 3>& clip);

// The balanced plane as the votes read it, a band of rows at a time: the whole plane when
// it is held (`plane`), else `fill`, which writes rows first .. last - 1 (`width` values
// each, one after the other) to `into`. `may_blow`, when given, tells whether any site of
// rows first .. last - 1 can be blown; rows it rules out are not made.
struct BalancedRows {
  std::int64_t width = 0;
  std::int64_t height = 0;
  const float* plane = nullptr;
  std::function<void(std::int64_t first, std::int64_t last, float* into)> fill;
  std::function<bool(std::int64_t first, std::int64_t last)> may_blow;
};
// The same votes, from rows that need not all be held at once.
InpaintVotes inpaint_votes(const BalancedRows& rows, std::uint8_t pattern, const std::array<float, 3>& clip);

// Row `row` of the inpainted plane from the balanced rows `above` (the reflected row - 1),
// `at` and `below` (the reflected row + 1) of a width x height plane, with the votes'
// offsets: `at` itself when nothing in it is blown, else `out` (width values) holding it
// with its blown sites rebuilt as inpaint rebuilds them.
const float* inpaint_row(const float* above, const float* at, const float* below, std::int64_t row,
                         std::int64_t width, std::int64_t height, std::uint8_t pattern,
                         const std::array<float, 3>& clip, const std::array<float, 3>& offset, float* out);

// Rebuilds every photosite at or above its colour's clip level from the colour of its
// unclipped surroundings; the result is never below the clipped value and never above
// 1. `plane` is width x height balanced photosites of layout `pattern`.
image_processing::Plane inpaint(std::span<const float> plane, std::int64_t width, std::int64_t height,
                           std::uint8_t pattern, const std::array<float, 3>& clip);
// The same, rebuilt in the plane itself.
image_processing::Plane inpaint(image_processing::Plane plane, std::int64_t width, std::int64_t height,
                                std::uint8_t pattern, const std::array<float, 3>& clip);

inline constexpr float kDarkFloor = 0.1f;        // HL_DARK_FLOOR
inline constexpr std::uint32_t kMinCandidates = 50;  // HL_MIN_CANDIDATES
inline constexpr std::int64_t kReach = 3;        // the dilation reaches 3 photosites each way

}  // namespace talvane::highlights
