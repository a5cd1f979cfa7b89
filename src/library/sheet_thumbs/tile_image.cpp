/*
 * Holds the pixel work behind a tile: turning a picture upright, shrinking it to the tile's size,
 * and going to and from JPEG bytes. Pictures are tightly packed RGB, three bytes a pixel with no
 * padding between rows, and the index arithmetic throughout depends on that. Encoding drives
 * libjpeg directly and turns its fatal errors into an empty result by a long jump, while decoding
 * goes through imageload. Failures in either direction are logged here and returned as an empty
 * optional.
 */
#include "sheet_thumbs/tile_image.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "image_processing/resize.hpp"
#include "imageload/stills.hpp"
#include "logging/logging.hpp"

namespace talvane::sheet_thumbs {

namespace {

auto log() { return logging::logger("talvane::sheet_thumbs"); }

// `manager` must stay the first member: libjpeg knows only its address, and jpeg_fail casts that
// address back to the whole JpegError.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Stands in for libjpeg's own error_exit, which would end the process. It must not return, and the
// message is formatted before the jump while `cinfo` still describes the error.
void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// No object with a destructor lives in this frame across the jump.
bool compress(const Rgb8Image& image, JpegError& err, jpeg_compress_struct& info, unsigned char** out,
              unsigned long* size) {
  // Has to come before the first libjpeg call, since any of them may jump back here through
  // jpeg_fail.
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kTileQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const, though the compressor only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(image.bytes.data() + std::size_t{info.next_scanline} * image.width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

// Scales the longer side to kTileSide and the other in proportion, rounded down; a picture that
// already fits is never enlarged. For 6000x4000 the height becomes two thirds of kTileSide. A very
// thin picture would round to 0, so a side is at least 1. The product is taken in 64 bits so that
// it cannot overflow.
std::pair<std::uint32_t, std::uint32_t> tile_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t m = std::max(width, height);
  if (m <= kTileSide) return {width, height};
  auto side = [&](std::uint64_t s) { return static_cast<std::uint32_t>(std::max<std::uint64_t>(s * kTileSide / m, 1)); };
  return {side(width), side(height)};
}

// 3 is a half turn, 6 a quarter turn clockwise and 5 a quarter turn counter-clockwise; any other
// value leaves the picture as it is. In a 3x2 picture the top right pixel (2,0) lands at (1,2),
// the bottom right of the 2x3 result, for 6, and at (0,0) for 5.
Rgb8Image orient_tile(Rgb8Image image, std::int32_t flip) {
  if (flip != 3 && flip != 5 && flip != 6) return image;
  const std::size_t w = image.width, h = image.height;
  const bool quarter = flip != 3;
  Rgb8Image out{static_cast<std::uint32_t>(quarter ? h : w), static_cast<std::uint32_t>(quarter ? w : h),
                image_processing::PictureBytes(image.bytes.size())};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::size_t ox = 0, oy = 0;
      if (flip == 3) {
        ox = w - 1 - x;
        oy = h - 1 - y;
      } else if (flip == 6) {  // clockwise: the left column becomes the top row
        ox = h - 1 - y;
        oy = x;
      } else {
        ox = y;
        oy = w - 1 - x;
      }
      std::copy_n(image.bytes.data() + (y * w + x) * 3, 3, out.bytes.data() + (oy * out.width + ox) * 3);
    }
  return out;
}

Rgb8Image shrink_tile(Rgb8Image image) {
  const auto [w, h] = tile_size(image.width, image.height);
  if (w == image.width && h == image.height) return image;
  // The floats stay on the 0 to 255 scale, so the result needs only rounding, not rescaling.
  std::vector<float> values(image.bytes.begin(), image.bytes.end());
  const image_processing::HostFrame source =
      image_processing::HostFrame::from_values(image.width, image.height, values);
  const image_processing::HostFrame small = image_processing::resize_lanczos3(source, w, h);
  Rgb8Image out{w, h, image_processing::PictureBytes(std::size_t{w} * h * 3)};
  const std::span<const float> shrunk = small.values();
  // Lanczos has negative lobes and can overshoot near hard edges; without the clamp a value of 258
  // would wrap to 2.
  for (std::size_t i = 0; i < out.bytes.size(); ++i)
    out.bytes[i] = static_cast<std::uint8_t>(std::clamp(std::lround(shrunk[i]), 0L, 255L));
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_tile(const Rgb8Image& image) {
  // The size check is what keeps compress, which trusts width and height, from reading past the
  // end of `bytes`.
  if (image.width == 0 || image.height == 0 || image.bytes.size() != std::size_t{image.width} * image.height * 3) {
    log()->warn("a picture would not encode: {}x{} with {} bytes", image.width, image.height, image.bytes.size());
    return std::nullopt;
  }
  JpegError err{};
  // Zeroed so that jpeg_destroy_compress below finds no memory manager to release if creation
  // itself failed.
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = jpeg_fail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = compress(image, err, info, &buffer, &size);
  jpeg_destroy_compress(&info);
  std::optional<std::vector<std::uint8_t>> out;
  if (ok && buffer) out.emplace(buffer, buffer + size);
  // jpeg_mem_dest allocates with malloc, so the buffer goes back through free, after `out` has
  // copied the bytes.
  std::free(buffer);
  if (!ok) log()->warn("a picture would not encode: {}", err.message);
  return out;
}

// Serves the camera's embedded JPEG as well as stored tiles, so the result may be larger than a
// tile and still need shrink_tile. An empty result lets callers fall back to another source.
std::optional<Rgb8Image> decode_stored_tile(std::span<const std::uint8_t> bytes) {
  // Twice the tile's side keeps the Lanczos filter its detail.
  Result<Rgb8Image> decoded = imageload::decode_jpeg_rgb8_reduced(bytes, 2 * kTileSide);
  if (!decoded) {
    log()->warn("a stored picture would not read: {}", decoded.error());
    return std::nullopt;
  }
  return std::move(*decoded);
}

}  // namespace talvane::sheet_thumbs
