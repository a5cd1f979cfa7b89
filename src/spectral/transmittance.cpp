/*
 * Tabulates powers of ten and interpolates between neighbouring entries; powf serves the densities
 * from LUT_MAX up.
 */
#include "spectral/transmittance.hpp"

#include <cmath>
#include <cstdint>

namespace talvane::spectral {

std::vector<float> build_transmittance_table() {
  std::vector<float> table(4097);
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    const float x = static_cast<float>(i) * -0.0009765625f;  // exact
    table[i] = ::powf(10.0f, x);
  }
  return table;
}

constinit const Lazy<std::vector<float>> TRANSMITTANCE_TABLE{&build_transmittance_table};

float transmittance_from_density(float density) {
  // A NaN fails this test and the next, and so goes on to the table.
  if (density <= 0.0f) return 1.0f;
  if (density >= LUT_MAX) return ::powf(10.0f, -density);
  const float s = density * LUT_SCALE;
  // 0 < s < 4096 here, or s is not a number, which reads entry 0.
  const std::uint32_t i = std::isnan(s) ? 0u : static_cast<std::uint32_t>(s);
  // For a NaN density f is NaN too, which carries through to the result.
  const float f = s - static_cast<float>(i);
  const std::vector<float>& table = *TRANSMITTANCE_TABLE;
  const float a = table[i];
  // i is at most 4095 here, so i + 1 stays within the 4097 entries.
  const float b = table[i + 1];
  return (b - a) * f + a;
}

}  // namespace talvane::spectral
