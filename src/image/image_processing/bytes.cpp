#include "image_processing/bytes.hpp"

#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "util/assert.hpp"

namespace talvane::image_processing {

Rgb8Image rgba_to_rgb8(const Rgba8Image& image) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  TALVANE_ASSERT(pixels <= std::numeric_limits<std::size_t>::max() / 4, "an RGBA picture fits the address range");
  TALVANE_ASSERT(image.bytes.size() >= pixels * 4, "an RGBA picture holds four bytes a pixel");
  Rgb8Image out{image.width, image.height, PictureBytes(pixels * 3)};
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, pixels, 1 << 16), [&](const auto& r) {
    for (std::uint64_t i = r.begin(); i != r.end(); ++i)
      for (int c = 0; c < 3; ++c) out.bytes[i * 3 + c] = image.bytes[i * 4 + c];
  });
  return out;
}

}  // namespace talvane::image_processing
