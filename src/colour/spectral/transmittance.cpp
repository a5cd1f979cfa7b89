/*
 * Tabulates powers of ten for densities 0 to 4 and offers a one-off read through
 * TransmittanceReader.
 */
#include "spectral/transmittance.hpp"

#include <cmath>
#include <cstdint>

namespace talvane::spectral {

std::vector<float> build_transmittance_table() {
  // The last entry lets the reader fetch i + 1 when i is 4095.
  std::vector<float> table(4097);
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    const float x = static_cast<float>(i) * -0.0009765625f;  // exact
    table[i] = ::powf(10.0f, x);
  }
  return table;
}

constinit const Lazy<std::vector<float>> TRANSMITTANCE_TABLE{&build_transmittance_table};

float transmittance_from_density(float density) { return TransmittanceReader()(density); }

}  // namespace talvane::spectral
