#pragma once
// Two synthetic 1200 x 800 linear-RGB test pictures built around the 0.184 mid grey: a
// colour chart of ramps and patches and a grey chart of ramps, steps and patches around
// mid grey. Values lie in 0 ... 1; each call builds a fresh picture.
#include "image_processing/host_frame.hpp"

namespace talvane::calibration_pattern {

inline constexpr std::size_t CHART_WIDTH = 1200;
inline constexpr std::size_t CHART_HEIGHT = 800;

film_simulation::HostFrame calibration_chart();
film_simulation::HostFrame calibration_ramp_chart();

}  // namespace talvane::calibration_pattern
