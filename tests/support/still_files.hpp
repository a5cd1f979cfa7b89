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

// A baseline (or progressive) JPEG of an RGB picture (width x height x 3 bytes),
// quality 95.
std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb,
                                      const StillTags& tags = {}, bool progressive = false);

// How encode_jpeg_as codes a picture: its components (1 grey, 3 RGB as YCbCr, 4 CMYK),
// the luma's sampling factors, which the other components' 1 x 1 are taken against
// (2 x 2 is 4:2:0, 2 x 1 4:2:2, 1 x 2 4:4:0), a restart marker every `restart_rows` rows
// of blocks (0: none), and whether the scans are progressive.
struct JpegCoding {
  int components = 3;
  int h_samp = 2;
  int v_samp = 2;
  int restart_rows = 0;
  bool progressive = false;
};

// A JPEG of width x height x `coding.components` samples, quality 95.
std::vector<std::uint8_t> encode_jpeg_as(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& samples, const JpegCoding& coding,
                                         const StillTags& tags = {});

// PNG of 8 or 16 bits per sample with 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA)
// channels, Adam7-interlaced when asked; `samples` holds width x height x channels values.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int channels, int bits,
               const std::vector<std::uint16_t>& samples, const StillTags& tags = {}, bool interlaced = false);

// TIFF of 8- or 16-bit unsigned samples, or 32-bit floats (`floats` set), with 1 or 3
// (or 4, the last one alpha) channels, interleaved, in strips of four rows stored with
// `compression` (the TIFF tag's value: 1 none, 8 deflate).
void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int channels, int bits,
                const std::vector<double>& samples, bool floats = false, const StillTags& tags = {},
                int compression = 1);

// The header facts of a JPEG file: its size and its ICC profile (empty without one);
// width 0 when the file is not a JPEG.
struct JpegHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> icc;
};
JpegHeader read_jpeg_header(const std::vector<std::uint8_t>& file);

// The same file with a header that claims width x height pixels, its data unchanged: the
// IHDR chunk of a PNG (its CRC made anew), the frame header of a JPEG, or ImageWidth and
// ImageLength in the first directory of a little-endian TIFF or DNG (and RowsPerStrip,
// when one strip held the whole picture).
std::vector<std::uint8_t> claiming_size(std::vector<std::uint8_t> file, std::uint32_t width, std::uint32_t height);

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// A black PNG of one bit a pixel: a few kilobytes that decode to width x height x 12 bytes.
void write_black_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

}  // namespace talvane::testing
