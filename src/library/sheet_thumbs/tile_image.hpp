#pragma once
// The contact sheet's tile pictures: 8-bit RGB, rows from the top, the longer side at
// most 512 pixels, stored in the catalogue as JPEG at quality 88.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "image_processing/bytes.hpp"

namespace talvane::sheet_thumbs {

using image_processing::Rgb8Image;

inline constexpr std::uint32_t kTileSide = 512;
inline constexpr int kTileQuality = 88;

// The size a picture is shrunk to: ⌊w × 512 / m⌋ by ⌊h × 512 / m⌋ for a longer side m
// above 512, each at least 1; otherwise its own.
std::pair<std::uint32_t, std::uint32_t> tile_size(std::uint32_t width, std::uint32_t height);

// LibRaw's orientation: 3 a half turn, 6 a quarter turn clockwise, 5 a quarter turn
// anticlockwise; any other value leaves the picture.
Rgb8Image orient_tile(Rgb8Image image, std::int32_t flip);

// To `tile_size` through a Lanczos filter of radius 3; a small picture is kept.
Rgb8Image shrink_tile(Rgb8Image image);

// None when the picture would not encode (logged).
std::optional<std::vector<std::uint8_t>> encode_tile(const Rgb8Image& image);

// A stored tile or an embedded preview as 8-bit RGB, scaled down while decoding when it
// is far larger than a tile; none when it would not read (logged).
std::optional<Rgb8Image> decode_stored_tile(std::span<const std::uint8_t> bytes);

}  // namespace talvane::sheet_thumbs
