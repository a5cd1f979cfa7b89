#pragma once
// 8-bit RGB for formats without alpha.
#include <cstdint>
#include <vector>

namespace talvane::image_processing {

struct Rgba8Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;  // width x height x 4
};

struct Rgb8Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;  // width x height x 3
};

// R, G and B of every pixel in order, alpha dropped.
Rgb8Image rgba_to_rgb8(const Rgba8Image& image);

}  // namespace talvane::image_processing
