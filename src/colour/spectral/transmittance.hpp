#pragma once
// Optical density to transmittance, 10^(-D), through one process-wide table read with
// linear interpolation. The GPU bake of the enlarger uploads the same table and repeats
// the reader's branches, so host and device agree.
#include <cmath>
#include <cstdint>
#include <vector>

#include "util/lazy.hpp"

namespace talvane::spectral {

inline constexpr float LUT_MAX = 4.0f;      // densities covered by the table
inline constexpr float LUT_SCALE = 1024.0f;  // entries per density unit

// 4097 entries, entry i = powf(10, -i / 1024); the last sits at density 4.
std::vector<float> build_transmittance_table();
extern const Lazy<std::vector<float>> TRANSMITTANCE_TABLE;

// 1 at or below density 0, powf(10, -d) at or above 4, the table in between. A density
// that is not a number gives not a number.
float transmittance_from_density(float density);

// The same read with the table at hand, inlined into loops over many densities.
class TransmittanceReader {
 public:
  TransmittanceReader() : table_(TRANSMITTANCE_TABLE->data()) {}

  float operator()(float density) const {
    if (density <= 0.0f) return 1.0f;
    if (density >= LUT_MAX) return ::powf(10.0f, -density);
    const float s = density * LUT_SCALE;
    // 0 < s < 4096 here, or s is not a number, which reads entry 0.
    const std::uint32_t i = std::isnan(s) ? 0u : static_cast<std::uint32_t>(s);
    const float f = s - static_cast<float>(i);
    const float a = table_[i];
    const float b = table_[i + 1];
    return (b - a) * f + a;
  }

 private:
  const float* table_;
};

}  // namespace talvane::spectral
