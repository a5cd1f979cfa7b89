#pragma once
// Optical density to transmittance, 10^(-D), through one process-wide table read with
// linear interpolation. The GPU bake of the enlarger uploads the same table and repeats
// the reader's branches, so host and device agree.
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

}  // namespace talvane::spectral
