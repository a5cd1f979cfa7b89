#pragma once
// 8-bit RGB for formats without alpha.
#include <cstdint>
#include <vector>

#include "util/large_block.hpp"

namespace talvane::image_processing {

// Bytes of a picture, left uninitialised when the buffer is made (its maker writes each).
using PictureBytes = std::vector<std::uint8_t, LargeBlockAllocator<std::uint8_t>>;

struct Rgba8Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureBytes bytes;  // width x height x 4
};

struct Rgb8Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PictureBytes bytes;  // width x height x 3
};

// R, G and B of every pixel in order, alpha dropped; rows on the thread pool.
Rgb8Image rgba_to_rgb8(const Rgba8Image& image);

}  // namespace talvane::image_processing
