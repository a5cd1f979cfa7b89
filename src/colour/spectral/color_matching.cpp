/*
 * Supplies the observer table in band order and reduces a light source to its xy chromaticity.
 * Named sources return constants without touching their spectra, so editing a lamp table does not
 * move its white point here. Blackbody and daylight sources leave the switch and are integrated
 * band by band.
 */
#include "spectral/color_matching.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace talvane::spectral {
namespace {

// 81 rows of x̄, ȳ, z̄ (data/cmf/README.md says where they come from).
constexpr float CIE1931_2DEG[] = {
#include "../../data/cmf/cie1931_2deg_5nm.inc"
};
static_assert(std::size(CIE1931_2DEG) == BAND_COUNT * 3, "Invalid CIE 1931 CMF data");

}  // namespace

BandTable cie1931_cmfs() {
  BandTable out{};
  for (std::size_t i = 0; i < BAND_COUNT; ++i)
    out[i] = {CIE1931_2DEG[3 * i], CIE1931_2DEG[3 * i + 1], CIE1931_2DEG[3 * i + 2]};
  return out;
}

Chromaticity illuminant_white_point(const Illuminant& illuminant) {
  using Kind = Illuminant::Kind;
  switch (illuminant.kind()) {
    case Kind::D55:
      return {0.33242f, 0.34743f};
    case Kind::D50:
      return {0.34567f, 0.35851f};
    case Kind::D65:
      return {0.31271f, 0.32902f};
    case Kind::T:
      return {0.45073f, 0.40805f};
    case Kind::ThKg3L:
      return {0.42006f, 0.40895f};
    case Kind::K75p:
      return {0.31524f, 0.33285f};
    case Kind::D75:
      return {0.29902f, 0.31485f};
    case Kind::Blackbody:
    case Kind::Daylight:
      break;
  }
  const BandArray s = illuminant_spectrum(illuminant);
  const BandTable cmf = cie1931_cmfs();
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (std::size_t i = 0; i < BAND_COUNT; ++i) {
    x += s[i] * cmf[i][0];
    y += s[i] * cmf[i][1];
    z += s[i] * cmf[i][2];
  }
  // The floor keeps an all-zero spectrum from dividing by zero; it yields (0, 0). The spectrum's
  // scale and the 5 nm step cancel in the ratio, so neither is applied.
  const float d = std::max(x + y + z, 1e-12f);
  return {x / d, y / d};
}

}  // namespace talvane::spectral
