#pragma once
// Small JPEG, PNG and TIFF files made at test time with the system's image libraries.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace talvane::testing {

// What a written still says of its encoding: an embedded ICC profile (JPEG, PNG, TIFF)
// and, for PNG, the sRGB chunk.
struct StillTags {
  std::vector<std::uint8_t> icc;
  bool srgb_chunk = false;
};

// A baseline JPEG of an RGB picture (width x height x 3 bytes), quality 95.
std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb,
                                      const StillTags& tags = {});

// PNG of 8 or 16 bits per sample with 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA)
// channels; `samples` holds width x height x channels values.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int channels, int bits,
               const std::vector<std::uint16_t>& samples, const StillTags& tags = {});

// TIFF of 8- or 16-bit unsigned samples, or 32-bit floats (`floats` set), with 1 or 3
// (or 4, the last one alpha) channels, interleaved.
void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int channels, int bits,
                const std::vector<double>& samples, bool floats = false, const StillTags& tags = {});

// The header facts of a JPEG file: its size and its ICC profile (empty without one);
// width 0 when the file is not a JPEG.
struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> icc;
};
JpegHeader read_jpeg_header(const std::vector<std::uint8_t>& file);

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

}  // namespace talvane::testing
