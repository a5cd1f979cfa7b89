#pragma once
// Automatic exposure: how many stops bring a picture's typical luminance (Rec. 709 luma)
// to an 18.4 % grey.
#include <array>
#include <cstdint>

#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation {

enum class AutoExposureMethod : std::uint8_t { Median, CenterWeighted };

// log2(0.184 / c) for the reference luminance c that `method` measures: the median of
// every floor(P / n)-th of the P pixels, n = clamp(P / 50, 1000, 10000) (every pixel of a
// frame under 2000 pixels), or the mean weighted by a Gaussian of 0.2 of the longer side
// around the centre. The luma is taken of each pixel times `gains`, the white balance
// the exposure stage applies with the compensation, so the picture metered is the one
// exposed. A black or infinite c prints a warning on standard output and gives 0; an
// empty frame gives NaN.
float compute_autoexposure(const HostFrame& frame, AutoExposureMethod method,
                           const std::array<float, 3>& gains = {1.0f, 1.0f, 1.0f});

}  // namespace talvane::film_simulation
