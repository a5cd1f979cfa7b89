/*
 * Bounds the chroma of colours by a precomputed limit for their lightness and hue. Two tables, one
 * per colour space, are filled by bisection against the sRGB cube and held behind lazy globals. A
 * pixel goes from linear sRGB through XYZ to the chosen space, has its lightness optionally rolled
 * off, looks up its limit, has its chroma compressed and returns by the same route. Table building
 * and lookup must agree on the grid of 64 rows and 720 columns.
 */
#include "gamut/c_max.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>

#include "gamut/cam16.hpp"
#include "gamut/oklab.hpp"

namespace talvane::gamut {
namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

Vec3 lab_to_xyz(GamutSpace space, const Vec3& lab) {
  return space == GamutSpace::Oklab ? oklab_to_xyz(lab) : cam16_ucs_to_xyz(lab);
}

Vec3 xyz_to_lab(GamutSpace space, const Vec3& xyz) {
  return space == GamutSpace::Oklab ? xyz_to_oklab(xyz) : xyz_to_cam16_ucs(xyz);
}

const CMaxTable& table_of(GamutSpace space) { return space == GamutSpace::Oklab ? *C_MAX_OKLAB : *C_MAX_CAM16; }

// Clamp that keeps NaN.
float clamp_keep_nan(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

CMaxTable build_oklab() { return build_c_max_table(0.02f, 1.0f, 0.5f, GamutSpace::Oklab); }
CMaxTable build_cam16() { return build_c_max_table(1.0f, 110.0f, 150.0f, GamutSpace::Cam16Ucs); }

}  // namespace

bool in_srgb_gamut(const Vec3& xyz) {
  const Vec3 rgb = xyz_to_linear_srgb(xyz);
  // The negated range test makes a NaN channel count as outside, so the bisection moves down from
  // it.
  for (float c : rgb)
    if (!(c >= -1e-6f && c <= 1.000001f)) return false;
  return true;
}

CMaxTable build_c_max_table(float lightness_min, float lightness_max, float chroma_limit, GamutSpace space) {
  CMaxTable table;
  table.lightness_min = lightness_min;
  table.lightness_max = lightness_max;
  table.values.assign(C_MAX_ROWS * C_MAX_HUES, 0.0f);
  // Isolated, so that a pool thread waiting here never picks up an outer task that asks
  // for the same table while it is being built.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::size_t{0}, C_MAX_ROWS, [&](std::size_t row) {
      const float lightness = ((lightness_max - lightness_min) * static_cast<float>(row)) / 63.0f + lightness_min;
      float* out = table.values.data() + row * C_MAX_HUES;
      for (std::size_t k = 0; k < C_MAX_HUES; ++k) {
        const float hue = (static_cast<float>(k) * TWO_PI) / 720.0f + (-PI);
        const float s = std::sin(hue);
        const float c = std::cos(hue);
        // lo only moves to a chroma that passed the test, so the stored value errs inwards, by
        // about 0.5 / 2^18 = 0.0000019 for Oklab. A row where no tested chroma fits keeps 0, which
        // limit later raises to 1e-9.
        float lo = 0.0f, hi = chroma_limit;
        for (int step = 0; step < 18; ++step) {
          const float mid = (lo + hi) * 0.5f;
          if (in_srgb_gamut(lab_to_xyz(space, {lightness, mid * c, mid * s})))
            lo = mid;
          else
            hi = mid;
        }
        out[k] = lo;
      }
    });
  });
  return table;
}

// Constant initialisation stores just the builder's address, so other static initialisers can
// refer to these objects whatever their order.
constinit const Lazy<CMaxTable> C_MAX_OKLAB{&build_oklab};
constinit const Lazy<CMaxTable> C_MAX_CAM16{&build_cam16};

float CMaxTable::limit(float lightness, float hue) const {
  const float u =
      (clamp_keep_nan(lightness, lightness_min, lightness_max) - lightness_min) / (lightness_max - lightness_min) * 63.0f;
  // Saturating conversions: NaN reads row and column 0 and leaves a NaN weight.
  const std::size_t i = std::isnan(u) ? 0 : std::min<std::size_t>(static_cast<std::size_t>(std::floor(u)), 62);
  // Capping the row at 62 leaves a row above it to blend with: at the maximum lightness u is 63,
  // the row 62 and the weight 1. For Oklab, lightness 0.51 gives u = 31.5, halfway between rows 31
  // and 32.
  const float fu = u - static_cast<float>(i);

  const float v = (hue + PI) / TWO_PI * 720.0f;
  const float fv_floor = std::floor(v);
  // Modulo 720 into [0, 719]; a hue that is not finite reads column 0 (its weight is NaN).
  float j = 0.0f;
  if (std::isfinite(fv_floor)) {
    j = std::fmod(fv_floor, 720.0f);
    if (j < 0.0f) j += 720.0f;
  }
  const float fv = v - fv_floor;
  const auto j0 = static_cast<std::size_t>(j);
  // Column 719 blends with column 0, which closes the hue circle.
  const std::size_t j1 = j0 + 1 == C_MAX_HUES ? 0 : j0 + 1;

  const float* r0 = values.data() + i * C_MAX_HUES;
  const float* r1 = r0 + C_MAX_HUES;
  const float c_max = (1.0f - fu) * ((1.0f - fv) * r0[j0] + fv * r0[j1]) + fu * ((1.0f - fv) * r1[j0] + fv * r1[j1]);
  // fmax returns its other argument for NaN, and the positive floor keeps the caller's division by
  // the limit away from zero.
  return std::fmax(c_max, 1e-9f);
}

Vec3 compress_chroma(const Vec3& rgb, GamutSpace space, bool roll_off_highlights) {
  const Vec3 lab = xyz_to_lab(space, linear_srgb_to_xyz(rgb));
  float lightness = lab[0];
  if (roll_off_highlights) {
    const float white = space == GamutSpace::Oklab ? 1.0f : 100.0f;
    float q = lightness / white;
    // Starts with slope 1 at 95 % of white, so the curve joins without a kink. A lightness exactly
    // at white has t = 1 and lands at about 0.982 of white.
    if (q > 0.95f) {
      const float t = (q - 0.95f) / 0.050000012f;
      q = 0.95f + 0.050000012f * t / std::pow(1.0f + std::pow(t, 1.6f), 0.625f);
    }
    lightness = q * white;
  }
  const float chroma = std::hypot(lab[1], lab[2]);
  const float hue = std::atan2(lab[2], lab[1]);
  // Read at the rolled-off lightness, the one the result will have; the original lightness would
  // give the limit of another row.
  const float c_max = table_of(space).limit(lightness, hue);
  float ratio = chroma / c_max;
  // Low ratios barely change while those near the limit bend under it: 0.5 becomes about 0.499, 1
  // about 0.891 and 2 about 0.997. Zero skips the division and stays zero.
  if (ratio > 0.0f) ratio = ratio / std::pow(1.0f + std::pow(ratio, 6.0f), 1.0f / 6.0f);
  const float compressed = ratio * c_max;
  const Vec3 out = {lightness, compressed * std::cos(hue), compressed * std::sin(hue)};
  return xyz_to_linear_srgb(lab_to_xyz(space, out));
}

void compress_gamut_pixels(std::span<Vec3> pixels, std::uint32_t flags) {
  // Tests just the lowest bit of the space and roll-off fields that GamutCompression::flags packs,
  // so a third space would need more than this bit.
  const GamutSpace space = (flags & (1u << 8)) != 0 ? GamutSpace::Cam16Ucs : GamutSpace::Oklab;
  const bool roll_off = (flags & (1u << 16)) != 0;
  (void)table_of(space);
  for (Vec3& p : pixels) p = compress_chroma(p, space, roll_off);
}

}  // namespace talvane::gamut
