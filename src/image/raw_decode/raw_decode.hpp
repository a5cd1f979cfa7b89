#pragma once
// The Bayer mosaic of a raw file for the program's own development. LibRaw's unpacked
// photosites serve as the camera-raw decoder: they come with the colour-filter layout
// already seen from the visible area's origin and with LibRaw's black and white levels.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "raw_decode/mosaic.hpp"

namespace talvane::raw_decode {

std::expected<BayerMosaic, MosaicError> load_mosaic(std::span<const std::byte> bytes, const VisibleArea& area,
                                                   std::uint8_t auto_algorithm);

}  // namespace talvane::raw_decode
