#pragma once
// The colour a mix of a stock's three dyes shows over its base under one light: linear
// sRGB after Bradford's adaptation from the light's white to D65.
#include <array>

#include "profile_generator/measured_profile.hpp"

namespace talvane::profile_generator {

class DyeMixColour {
 public:
  using Vector3 = std::array<double, 3>;

  // `dyes` is a stock's dye_density table (c, m, y, min, ...); the base counts
  // `base_factor` times, as the simulation counts it (0.4 for a print material).
  DyeMixColour(const Table& dyes, const std::array<double, 81>& light, const std::array<std::array<double, 3>, 81>& cmfs,
               double base_factor = 1.0);

  // The colour of dye amounts (c, m, y).
  Vector3 operator()(const Vector3& amounts) const;

 private:
  const Table& dyes_;
  const std::array<double, 81>& light_;
  const std::array<std::array<double, 3>, 81>& cmfs_;
  double base_factor_ = 1.0;
  double normaliser_ = 1.0;
  Vector3 source_cone_{};
};

}  // namespace talvane::profile_generator
