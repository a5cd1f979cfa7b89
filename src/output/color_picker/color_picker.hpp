#pragma once
// The white-balance eyedropper's arithmetic: the per-channel median of the developed
// picture in a disc around the clicked point, and the white-balance gains that make
// that colour neutral, never above WB_MAX (3). The picker's console lines start with
// "[WB Picker] " and go to the stream the caller gives.
#include <array>
#include <optional>
#include <ostream>

#include "image_processing/host_frame.hpp"

namespace talvane::color_picker {

inline constexpr float WB_MAX = 3.0f;

// The per-channel median of the pixels whose centres lie within `radius` of (cx, cy)
// (pixels), the disc cut to the picture; a pair of middle values gives their mean. None
// when the disc takes no pixel.
std::optional<std::array<float, 3>> sample_disc_median(const film_simulation::HostFrame& image, float cx, float cy,
                                                       float radius);

// The gains that neutralise (r, g, b): the largest channel over each channel (3 for a
// channel at or near 0), scaled down together to stay within WB_MAX; neutral for a
// sample too dark to judge.
std::array<float, 3> gains_from_sample(float r, float g, float b, std::ostream& out);

}  // namespace talvane::color_picker
