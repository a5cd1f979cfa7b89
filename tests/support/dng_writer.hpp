#pragma once
// Writes small DNG files at test time, so that raw fixtures are made by the tests that
// use them and no binary fixture is kept in the repository.
//
// The file is little-endian TIFF. Without a preview, IFD 0 holds the raw frame; with a
// preview, IFD 0 holds the JPEG preview and names the raw frame as its sub-IFD. Samples
// are uncompressed 16-bit values (or packed narrower), one strip per `rows_per_strip` rows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvane::testing {

struct DngPreview {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> jpeg;  // a baseline JPEG stream of width x height
};

struct DngShot {
  std::string lens = "Test Lens 50mm";
  std::string date_time = "2024:05:17 10:20:30";
  double exposure_seconds = 0.008;  // 1/125
  double f_number = 5.6;
  std::uint16_t iso = 200;
  double focal_length_mm = 50.0;
  std::uint16_t focal_length_35mm = 75;
};

enum class DngLayout { Cfa, LinearRaw };

struct DngSpec {
  std::uint32_t width = 0;   // the whole raw frame
  std::uint32_t height = 0;
  DngLayout layout = DngLayout::Cfa;
  // Cfa: width x height values; LinearRaw: width x height x 3, interleaved.
  std::vector<std::uint16_t> samples;
  // Below 16, a mosaic's samples are packed into that many bits each (each row a whole
  // number of bytes).
  std::uint16_t bits_per_sample = 16;
  // Colours of the 2 x 2 sites (row 0 col 0, row 0 col 1, row 1 col 0, row 1 col 1);
  // 0 red, 1 green, 2 blue, 3 a fourth colour (written into CFAPlaneColor as cyan).
  std::array<std::uint8_t, 4> cfa = {0, 1, 1, 2};
  // top, left, bottom, right of the area with picture data; none: the whole frame.
  std::optional<std::array<std::uint32_t, 4>> active_area;
  std::uint16_t orientation = 1;  // the TIFF Orientation tag
  // BlackLevel values, black_repeat rows x columns of them.
  std::array<std::uint16_t, 2> black_repeat = {1, 1};
  std::vector<std::uint32_t> black_level = {0};
  std::uint32_t white_level = 65535;
  std::vector<std::uint16_t> linearization;  // empty: no LinearizationTable
  std::array<double, 3> as_shot_neutral = {0.5, 1.0, 0.625};
  // XYZ (D65) to camera, row-major; the default is the XYZ-to-linear-sRGB matrix, so the
  // camera "sees" sRGB primaries. Rationals take any value: a NaN is written 0/0 and an
  // infinity 1/0, here and in the neutral.
  std::array<double, 9> color_matrix = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                        0.0415560, 0.0556434,  -0.2040259, 1.0572252};
  std::string make = "Talvane";
  std::string model = "Fixture One";
  std::optional<DngShot> shot = DngShot{};
  std::optional<DngPreview> preview;
  std::uint32_t rows_per_strip = 16;
};

std::vector<std::byte> write_dng(const DngSpec& spec);

// A frame of `width` x `height` photosites whose value at each site is `value(row, col,
// colour)` with the colour of the site under `cfa`.
template <class F>
std::vector<std::uint16_t> mosaic_samples(std::uint32_t width, std::uint32_t height,
                                          const std::array<std::uint8_t, 4>& cfa, F&& value) {
  std::vector<std::uint16_t> out(std::size_t{width} * height);
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c = 0; c < width; ++c) out[std::size_t{r} * width + c] = value(r, c, cfa[(r & 1) * 2 + (c & 1)]);
  return out;
}

}  // namespace talvane::testing
