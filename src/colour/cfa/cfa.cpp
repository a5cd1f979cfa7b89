/*
 * Reduces LibRaw's black-level fields to one black and one white per colour, and turns its colour
 * matrix and multipliers into white-balance gains. The two calculations share no state. The levels
 * are found by folding a small repeating pattern into four channel offsets, then rejecting
 * whatever three colours cannot express. The gains divide by the camera multipliers, so red and
 * blue must be nonzero, which CameraColour::usable checks beforehand.
 */
#include "cfa/cfa.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "spectral/camera_encoding.hpp"
#include "util/assert.hpp"

namespace talvane::cfa {

std::optional<Cfa> cfa_from_libraw(std::uint32_t black, std::span<const std::uint32_t> cblack, std::uint32_t filters,
                                   std::uint32_t maximum) {
  if (cblack.size() < 6) return std::nullopt;
  std::array<std::int64_t, 4> k = {cblack[0], cblack[1], cblack[2], cblack[3]};
  // Held in 64 bits so that the product of two 32-bit counts, plus the six header entries, cannot
  // wrap in the size check below.
  std::uint64_t rows = cblack[4];
  std::uint64_t cols = cblack[5];
  if (cblack.size() < 6 + rows * cols) return std::nullopt;
  std::vector<std::int64_t> pattern;
  if (rows > 0 && cols > 0) pattern.assign(cblack.begin() + 6, cblack.begin() + 6 + static_cast<std::ptrdiff_t>(rows * cols));
  // Indices clamp to the last row and column, so a 1 x 2 pattern gives its single row for both
  // rows of the 2 x 2 site grid.
  auto at = [&](std::uint64_t r, std::uint64_t c) {
    TALVANE_ASSERT(rows > 0 && cols > 0, "a pattern of at least one cell");
    return pattern[std::min(r, rows - 1) * cols + std::min(c, cols - 1)];
  };
  const bool has_pattern = rows > 0 && cols > 0;

  if (filters <= 1000 && rows == 1 && cols == 1) {
    for (auto& v : k) v += at(0, 0);
    rows = cols = 0;
  } else if (filters > 1000 && has_pattern && rows <= 2 && cols <= 2) {
    std::array<unsigned, 4> channel{};
    int last_green = -1;
    int greens = 0;
    for (int site = 0; site < 4; ++site) {
      channel[site] = (filters >> (site * 2)) & 3u;
      if (channel[site] == 1) {
        ++greens;
        last_green = site;
      }
    }
    // The second green gets channel 3, so its offset stays apart from the first until the greens
    // are compared. With a low filter byte of 148 the sites read 0, 1, 1, 2 and become 0, 1, 3, 2.
    if (greens >= 2) channel[last_green] = 3;
    const std::array<std::int64_t, 4> add = {at(0, 0), at(0, 1), at(1, 0), at(1, 1)};
    for (int site = 0; site < 4; ++site) k[channel[site]] += add[site];
    rows = cols = 0;
  }
  if (rows == 0 || cols == 0) pattern.clear();

  const std::int64_t m = *std::min_element(k.begin(), k.end());
  std::int64_t base = std::int64_t{black} + m;
  if (!pattern.empty()) {
    const std::int64_t least = *std::min_element(pattern.begin(), pattern.end());
    for (auto& v : pattern) v -= least;
    base += least;
    if (std::all_of(pattern.begin(), pattern.end(), [](std::int64_t v) { return v == 0; })) pattern.clear();
  }
  if (k[1] != k[3] || !pattern.empty() || std::int64_t{maximum} - base < 1) return std::nullopt;
  Cfa out;
  // The range white - black is maximum - base for all three colours. With black 0, offsets 512,
  // 514, 512, 514 and maximum 16383, base is 512, green runs from 514 to 16385 and red from 512 to
  // 16383, both 15871 wide.
  for (int c = 0; c < 3; ++c) {
    out.black[c] = static_cast<float>(base + k[c] - m);
    out.white[c] = static_cast<float>(k[c] + std::int64_t{maximum} - m);
  }
  return out;
}

bool CameraColour::usable() const {
  for (int c = 0; c < 3; ++c) {
    if (!std::isfinite(cam_mul[c]) || !(cam_mul[c] > 1e-5f)) return false;
    if (!std::isfinite(pre_mul[c]) || !(pre_mul[c] > 1e-5f)) return false;
  }
  return true;
}

std::array<float, 3> camera_multipliers(const CameraColour& colour, std::uint32_t colours, bool by_largest) {
  TALVANE_ASSERT(colours <= 4, "a raw has at most four colours");
  std::array<double, 4> pre{}, cam{};
  for (int c = 0; c < 4; ++c) {
    pre[c] = colour.pre_mul[c];
    cam[c] = colour.cam_mul[c];
  }
  for (auto* v : {&pre[1], &cam[1]})
    if (*v == 0.0) *v = 1.0;
  // Runs after the zero greens became 1, so a missing fourth entry copies a usable green and
  // cannot shift the largest or smallest value found below.
  for (auto [v, green] : {std::pair{&pre[3], pre[1]}, std::pair{&cam[3], cam[1]}})
    if (*v == 0.0) *v = colours < 4 ? green : 1.0;

  std::array<double, 4> ratio{};
  for (int c = 0; c < 4; ++c) ratio[c] = pre[c] / cam[c];
  std::array<double, 3> w{};
  for (int k = 0; k < 3; ++k)
    for (std::uint32_t c = 0; c < colours; ++c) w[k] += static_cast<double>(colour.rgb_cam[k][c]) * ratio[c];
  // The development takes the camera's RGB into the working RGB through this matrix, so
  // the as-shot grey is read in the space the gains multiply.
  const auto d = spectral::mul(spectral::REC709_TO_WORKING, w);

  constexpr double kLargestFinite = std::numeric_limits<double>::max();
  // Infinities become the largest finite double, and the loops below skip NaN, so one bad entry
  // does not make the scale NaN by itself.
  auto capped = [&](double v) { return std::isinf(v) ? std::copysign(kLargestFinite, v) : v; };
  double e = 0.0;
  if (by_largest) {
    double top_pre = 0.0, top_cam = -kLargestFinite;
    for (int c = 0; c < 4; ++c) {
      if (!std::isnan(pre[c])) top_pre = std::max(top_pre, std::max(capped(pre[c]), 0.0));
      if (!std::isnan(cam[c])) top_cam = std::max(top_cam, capped(cam[c]));
    }
    e = top_pre / top_cam;
  } else {
    double low_pre = kLargestFinite, low_cam = kLargestFinite;
    for (int c = 0; c < 4; ++c) {
      if (!std::isnan(pre[c])) low_pre = std::min(low_pre, capped(pre[c]));
      if (!std::isnan(cam[c])) low_cam = std::min(low_cam, capped(cam[c]));
    }
    e = low_pre / low_cam;
  }
  return {static_cast<float>(e / d[0]), static_cast<float>(e / d[1]), static_cast<float>(e / d[2])};
}

}  // namespace talvane::cfa
