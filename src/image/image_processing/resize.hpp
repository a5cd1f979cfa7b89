#pragma once
// Resizing of host pictures (height x width x 3 f32) and the fit rule shared by the
// thumbnails and the working-resolution reductions.
#include <cstdint>
#include <utility>

#include "image_processing/host_frame.hpp"

namespace talvane::image_processing {

// The largest size with the picture's aspect ratio inside box_width x box_height:
// r = min(box_width / width, box_height / height), each side round(side x r) and at
// least 1; a side beyond 4294967295 is capped there and the other recomputed from it.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint64_t width, std::uint64_t height, std::uint64_t box_width,
                                                 std::uint64_t box_height);

// Every output pixel takes the source pixel under its centre: source column
// min(⌊(x + 0.5) × (w / width)⌋, w − 1), the ratio and the product in single precision, so
// that a device kernel computing the same floats picks the same pixels; rows likewise.
HostFrame resize_nearest(const HostFrame& source, std::uint32_t width, std::uint32_t height);

// The metering thumbnail's size: the picture's own when its longer side is at most 256;
// otherwise the picture fitted (fit_size) into round(w × s) × round(h × s), each at least
// 1, with s = 256 / longer side in single precision.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint64_t width, std::uint64_t height);

// Separable Lanczos filter with a = 3 (columns first, then rows); when reducing, the
// kernel is widened by the reduction factor.
HostFrame resize_lanczos3(const HostFrame& source, std::uint32_t width, std::uint32_t height);

}  // namespace talvane::image_processing
