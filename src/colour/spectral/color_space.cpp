/*
 * Takes batches of linear RGB to XYZ and on to xy chromaticities, with von Kries adaptation
 * between whites. `rgb_to_xyz` finds the space and settles the adaptation matrix once, before its
 * parallel loop. The tasks then read shared constants and write separate slots of a presized
 * vector, so they need no lock. `chromatic_adaptation_matrix` works on any pair of whites given as
 * XYZ.
 */
#include "spectral/color_space.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "util/assert.hpp"

namespace talvane::spectral {
namespace {

struct WorkingSpace {
  std::string_view name;
  Chromaticity white;
  Mat3 rgb_to_xyz;
};

// White and matrix of an entry belong together: the row sums are the XYZ of RGB (1, 1, 1), for
// ProPhoto 0.9642, 1.0 and 0.8249, which is its white to within rounding. Changing one alone would
// skew the adaptation.
constexpr std::array<WorkingSpace, 3> WORKING_SPACES = {{
    // ROMM RGB (ISO 22028-2) rounded to four decimals.
    {"ProPhoto RGB",
     {0.3457f, 0.3585f},
     {{{0.7977f, 0.1352f, 0.0313f}, {0.2880f, 0.7119f, 0.0001f}, {0.0f, 0.0f, 0.8249f}}}},
    // ITU-R BT.2020.
    {"ITU-R BT.2020",
     {0.3127f, 0.3290f},
     {{{0.636958f, 0.1446169f, 0.168881f},
       {0.2627002f, 0.6779981f, 0.0593017f},
       {0.0f, 0.0280727f, 1.0609851f}}}},
    // IEC 61966-2-1.
    {"sRGB",
     {0.3127f, 0.3290f},
     {{{0.4124564f, 0.3575761f, 0.1804375f},
       {0.2126729f, 0.7151522f, 0.072175f},
       {0.0193339f, 0.119192f, 0.9503041f}}}},
}};

// The inverse is stored rather than computed, so the two matrices have to change as a pair.
struct Cones {
  Mat3 forward;
  Mat3 inverse;
};

// CIECAM02's CAT02 with its published inverse.
constexpr Cones CAT02 = {
    {{{0.7328f, 0.4296f, -0.1624f}, {-0.7036f, 1.6975f, 0.0061f}, {0.0030f, 0.0136f, 0.9834f}}},
    {{{1.096124f, -0.278869f, 0.182745f}, {0.454369f, 0.473533f, 0.072098f}, {-0.009628f, -0.005698f, 1.015326f}}},
};

// CAM16's CAT16 with its published inverse.
constexpr Cones CAT16 = {
    {{{0.401288f, 0.650173f, -0.051461f}, {-0.250268f, 1.204414f, 0.045854f}, {-0.002079f, 0.048952f, 0.953127f}}},
    {{{1.862068f, -1.011255f, 0.149187f}, {0.387527f, 0.621447f, -0.008974f}, {-0.015841f, -0.034123f, 1.049964f}}},
};

const WorkingSpace& working_space(std::string_view name) {
  for (const auto& s : WORKING_SPACES)
    if (s.name == name) return s;
  fatal(fmt::format("Unsupported color space: {}. Supported: ITU-R BT.2020, ProPhoto RGB, sRGB", name));
}

// XYZ of a white with Y = 1.
Vec3 white_xyz(Chromaticity w) {
  const float y = std::fmax(w.y, 1e-10f);
  return {w.x / y, 1.0f, (1.0f - w.x - w.y) / y};
}

}  // namespace

std::vector<Vec3> rgb_to_xyz(std::span<const Vec3> rgb, std::string_view space, Chromaticity target_white) {
  const WorkingSpace& ws = working_space(space);
  std::optional<Mat3> adaptation;
  // ProPhoto's white is about 0.00003 away from the D50 white point (0.34567, 0.35851), so no
  // adaptation is made; D55 with x = 0.33242 is 0.013 away and gets one.
  if (std::abs(target_white.x - ws.white.x) > 0.001f || std::abs(target_white.y - ws.white.y) > 0.001f)
    adaptation = chromatic_adaptation_matrix(ConeSpace::Cat16, white_xyz(ws.white), white_xyz(target_white));
  std::vector<Vec3> out(rgb.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rgb.size()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      Vec3 xyz = mul(ws.rgb_to_xyz, rgb[i]);
      if (adaptation) xyz = mul(*adaptation, xyz);
      out[i] = xyz;
    }
  });
  return out;
}

std::vector<Chromaticity> xyz_to_xy(std::span<const Vec3> xyz) {
  std::vector<Chromaticity> out(xyz.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, xyz.size()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      const Vec3& v = xyz[i];
      const float s = v[0] + v[1] + v[2];
      // The comparison also sends a negative or NaN sum to (0, 0).
      out[i] = s > 1e-10f ? Chromaticity{v[0] / s, v[1] / s} : Chromaticity{0.0f, 0.0f};
    }
  });
  return out;
}

Mat3 chromatic_adaptation_matrix(ConeSpace cones, const Vec3& source_white, const Vec3& destination_white) {
  const Cones& k = cones == ConeSpace::Cat16 ? CAT16 : CAT02;
  const Vec3 src = mul(k.forward, source_white);
  const Vec3 dst = mul(k.forward, destination_white);
  Mat3 diagonal{};
  for (int i = 0; i < 3; ++i) diagonal[i][i] = dst[i] / std::fmax(src[i], 1e-10f);
  // Read from the right: XYZ to cone responses, one gain per cone, back to XYZ. As the stored
  // inverses are rounded, equal whites give a matrix close to the identity but not exactly it.
  return mul(mul(k.inverse, diagonal), k.forward);
}

}  // namespace talvane::spectral
