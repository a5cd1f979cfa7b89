/*
 * Tests the reader that turns an NPY file of half-precision floats into a 192 x 192 x 81 spectral
 * table, and then the embedded table itself. npy_file builds files in memory, so each header fault
 * can be made alone and matched to its message. Reading goes from magic and version through the
 * header dictionary to shape, element type, order and data size. The last tests integrate spectra
 * from the embedded table against the observer curves and compare the result with the chromaticity
 * each position stands for.
 */
#include "spectral/lut_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embedded/irradiance_xy_tc.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/tc_lut.hpp"

namespace talvane::spectral {
namespace {

// 2,985,984 values; at two bytes each the data part is 5,971,968 bytes, the size quoted in the
// messages below.
constexpr std::size_t kElements = 192 * 192 * 81;
constexpr std::string_view kTableHeader = "{'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81), }";

// An NPY file: magic, version, header length, the header padded to 64 bytes as NumPy
// writes it, then `data`.
std::vector<std::uint8_t> npy_file(std::string_view dict, const std::vector<std::uint8_t>& data = {},
                                   std::uint8_t major = 1) {
  // Six magic bytes and two version bytes precede the header length, which takes two bytes in
  // version 1 and four from version 2 on.
  const std::size_t prefix = major == 1 ? 10 : 12;
  std::string header(dict);
  while ((prefix + header.size() + 1) % 64 != 0) header += ' ';
  // The + 1 in the loop reserves room for this newline. For kTableHeader, 10 + 67 + 1 = 78 is
  // padded to 128, so the stored header length is 118.
  header += '\n';
  std::vector<std::uint8_t> bytes{0x93, 'N', 'U', 'M', 'P', 'Y', major, 0};
  // Writes the length with the low byte first: 118 becomes 0x76, 0x00 in version 1, and two more
  // zero bytes follow in version 2.
  for (std::size_t b = 0; b < prefix - 8; ++b) bytes.push_back(static_cast<std::uint8_t>(header.size() >> (8 * b)));
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// Row-major position with the last axis fastest: element(1, 2, 3) is (192 + 2) * 81 + 3 = 15717.
std::size_t element(std::size_t i, std::size_t j, std::size_t k) { return (i * 192 + j) * 81 + k; }

TEST(SpectralLutFile, ReportsEveryBrokenHeaderAndShape) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::string parse = "Failed to parse embedded NPY file: ";
  std::vector<std::uint8_t> wrong_magic = npy_file(kTableHeader);
  wrong_magic[5] = 'Z';
  std::vector<std::uint8_t> version_4 = npy_file(kTableHeader);
  version_4[6] = 4;
  std::vector<std::uint8_t> truncated = npy_file(kTableHeader);
  // The header runs to byte 128 but its dictionary ends at byte 77. The cut at 100 removes only
  // padding, so the error must come from the stored length and not from parsing the text.
  truncated.resize(100);
  // The message prefix tells which stage refused the file: header parsing, shape, or data. Most
  // header rows carry no data, so shape, type and order must be checked before the byte count. One
  // row has both a wrong shape and a wrong type, and the shape is reported.
  const Case cases[] = {
      {"empty", {}, parse + "not an NPY file (no magic string)"},
      {"wrong magic", wrong_magic, parse + "not an NPY file (no magic string)"},
      {"version 4", version_4, parse + "unsupported NPY format version 4.0"},
      {"truncated header", truncated, parse + "the header is truncated"},
      {"not a dictionary", npy_file("['descr', '<f2']"), parse + "the header is not a dictionary"},
      {"no shape", npy_file("{'descr': '<f2', 'fortran_order': False}"), parse + "the header has no 'shape'"},
      {"no descr", npy_file("{'fortran_order': False, 'shape': (192, 192, 81)}"), parse + "the header has no 'descr'"},
      {"key twice", npy_file("{'descr': '<f2', 'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81)}"),
       parse + "the key 'descr' appears twice"},
      {"unknown key", npy_file("{'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81), 'extra': 1}"),
       parse + "unexpected key 'extra' in the header"},
      {"shape not integers", npy_file("{'descr': '<f2', 'fortran_order': False, 'shape': (192, x, 81)}"),
       parse + "'shape' is not a tuple of integers"},
      {"shape a list", npy_file("{'descr': '<f2', 'fortran_order': False, 'shape': [192, 192, 81]}"),
       parse + "'shape' is not a tuple of integers"},
      {"order not a bool", npy_file("{'descr': '<f2', 'fortran_order': 0, 'shape': (192, 192, 81)}"),
       parse + "'fortran_order' is neither True nor False"},
      {"not closed", npy_file("{'descr': '<f2' 'fortran_order': False}"), parse + "the header dictionary is not closed"},
      {"text after", npy_file("{'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81)} x"),
       parse + "characters follow the header dictionary"},
      {"80 bands", npy_file("{'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 80), }"),
       "Unexpected LUT shape: [192, 192, 80]"},
      {"no dimensions", npy_file("{'descr': '<f2', 'fortran_order': False, 'shape': (), }"), "Unexpected LUT shape: []"},
      {"four dimensions", npy_file("{'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81, 1), }"),
       "Unexpected LUT shape: [192, 192, 81, 1]"},
      {"shape before type", npy_file("{'descr': '<f4', 'fortran_order': False, 'shape': (192, 192, 80), }"),
       "Unexpected LUT shape: [192, 192, 80]"},
      {"single precision", npy_file("{'descr': '<f4', 'fortran_order': False, 'shape': (192, 192, 81), }"),
       "Failed to read LUT data: the elements are '<f4', not '<f2'"},
      {"big-endian", npy_file("{'descr': '>f2', 'fortran_order': False, 'shape': (192, 192, 81), }"),
       "Failed to read LUT data: the elements are '>f2', not '<f2'"},
      {"Fortran order", npy_file("{'descr': '<f2', 'fortran_order': True, 'shape': (192, 192, 81), }"),
       "Failed to read LUT data: the elements are in Fortran order"},
      {"data one element short", npy_file(kTableHeader, std::vector<std::uint8_t>(2 * kElements - 2)),
       "Failed to read LUT data: 5971966 bytes of elements, expected 5971968"},
      {"data one element long", npy_file(kTableHeader, std::vector<std::uint8_t>(2 * kElements + 2)),
       "Failed to read LUT data: 5971970 bytes of elements, expected 5971968"},
  };
  for (const Case& c : cases) {
    const auto lut = spectral_lut_from_npy(c.bytes);
    ASSERT_FALSE(lut.has_value()) << c.what;
    EXPECT_EQ(lut.error(), c.message) << c.what;
  }
}

TEST(SpectralLutFile, ReadsHalvesInRowMajorOrder) {
  std::vector<std::uint8_t> data(2 * kElements, 0);
  // Stores one half, low byte first, at element n. It changes data in place, so the calls must
  // come before npy_file copies data into the files.
  auto put = [&](std::size_t n, std::uint16_t bits) {
    data[2 * n] = static_cast<std::uint8_t>(bits & 0xff);
    data[2 * n + 1] = static_cast<std::uint8_t>(bits >> 8);
  };
  // The positions differ along each axis, so a reader that mixes up axes or strides finds a zero
  // where a value is expected. The bit patterns cover an ordinary value, a sign, a subnormal and
  // the largest finite half.
  put(element(1, 2, 3), 0x3c00);      // 1
  put(element(191, 0, 80), 0xc000);   // -2
  put(element(0, 191, 0), 0x0001);    // the smallest subnormal, 2^-24
  put(element(191, 191, 80), 0x7bff);  // the largest half, 65504
  // NumPy's own spelling as version 1.0, and a version 2.0 header in double quotes.
  const std::vector<std::uint8_t> files[] = {
      npy_file(kTableHeader, data),
      npy_file("{\"descr\": \"<f2\", \"fortran_order\": False, \"shape\": (192, 192, 81)}", data, 2),
  };
  for (const auto& file : files) {
    const auto lut = spectral_lut_from_npy(file);
    ASSERT_TRUE(lut.has_value()) << lut.error();
    EXPECT_EQ(lut->rows(), 192u);
    EXPECT_EQ(lut->columns(), 192u);
    EXPECT_EQ(lut->channels(), 81u);
    EXPECT_EQ(lut->at(1, 2, 3), 1.0f);
    EXPECT_EQ(lut->at(191, 0, 80), -2.0f);
    EXPECT_EQ(lut->at(0, 191, 0), 0x1p-24f);
    EXPECT_EQ(lut->at(191, 191, 80), 65504.0f);
    // Direct neighbours of element (1, 2, 3), the same position with its first two axes swapped,
    // and the origin: an offset error would move a value into one of these.
    for (auto [i, j, k] : {std::array<std::size_t, 3>{1, 2, 2}, {1, 2, 4}, {2, 1, 3}, {1, 3, 3}, {0, 0, 0}})
      EXPECT_EQ(lut->at(i, j, k), 0.0f) << i << ", " << j << ", " << k;
  }
}

TEST(SpectralLutFile, OnlyTheTableIsEmbedded) {
  const auto lut = load_embedded_lut("irradiance_xy_tc.npz");
  // A name that is not among the assets comes back as an error value and does not end the program.
  ASSERT_FALSE(lut.has_value());
  EXPECT_EQ(lut.error(), "LUT file not found in embedded assets");
}

TEST(EmbeddedSpectralLut, HasTheTableShapeAndPositiveValues) {
  // 128 bytes of preamble and padded header plus 5,971,968 bytes of elements.
  EXPECT_EQ(embedded::IRRADIANCE_XY_TC.bytes().size(), 5'972'096u);
  const SpectralLut& lut = *SPECTRAL_LUT;
  // Dereferencing twice must give the same object, so the table is not rebuilt on each use.
  EXPECT_EQ(&lut, &*SPECTRAL_LUT);
  EXPECT_EQ(lut.rows(), 192u);
  EXPECT_EQ(lut.columns(), 192u);
  EXPECT_EQ(lut.channels(), 81u);
  // Strides count elements, not bytes: one row step is 192 * 81 = 15552 floats.
  EXPECT_EQ(lut.strides(), (std::array<std::size_t, 3>{192 * 81, 81, 1}));
  ASSERT_EQ(lut.values().size(), kElements);
  // Counting the bad values gives one failure at most, where a check per element could print
  // almost three million. NaN, infinity, zero and negative values all count as bad.
  const std::size_t bad = static_cast<std::size_t>(
      std::count_if(lut.values().begin(), lut.values().end(), [](float v) { return !(std::isfinite(v) && v > 0.0f); }));
  EXPECT_EQ(bad, 0u);
}

// Weights the spectrum with the observer curves and normalises by the sum. The 5 nm band width and
// the spectrum's scale cancel, so neither appears. The span needs at least BAND_COUNT values, and
// their weighted sum must not be zero.
Chromaticity chromaticity_of(std::span<const float> spectrum) {
  const BandTable cmfs = cie1931_cmfs();
  double xyz[3] = {0, 0, 0};
  for (std::size_t k = 0; k < BAND_COUNT; ++k)
    for (std::size_t c = 0; c < 3; ++c) xyz[c] += static_cast<double>(spectrum[k]) * cmfs[k][c];
  const double sum = xyz[0] + xyz[1] + xyz[2];
  return {static_cast<float>(xyz[0] / sum), static_cast<float>(xyz[1] / sum)};
}

// Inside the locus a node's spectrum, and a spectrum read between nodes, has the chromaticity
// it stands for.
TEST(EmbeddedSpectralLut, SpectraHaveTheirChromaticity) {
  const Chromaticity colours[] = {
      {0.3127f, 0.3290f}, {0.4476f, 0.4074f}, {0.25f, 0.25f}, {0.55f, 0.38f},
      {0.30f, 0.55f},     {0.20f, 0.15f},     {0.40f, 0.20f}, {0.17f, 0.60f},
  };
  const SpectralLut& lut = *SPECTRAL_LUT;
  const float last = static_cast<float>(lut.rows() - 1);
  std::vector<float> spectrum(lut.channels());
  for (const Chromaticity& xy : colours) {
    SCOPED_TRACE(testing::Message() << "(" << xy.x << ", " << xy.y << ")");
    const TcPoint tc = xy_to_tc(xy);
    // Rounds to the nearest node so that a stored spectrum can be tested without interpolation.
    // (0.3127, 0.3290) maps to about (90.2, 91.4), hence node (90, 91).
    const std::size_t i = static_cast<std::size_t>(std::lround(tc.x * last));
    const std::size_t j = static_cast<std::size_t>(std::lround(tc.y * last));
    // Undoes the table's mapping, in which the first coordinate is (1 - x)^2 and the second y / (1
    // - x). Node (90, 91) gives r = 0.6864 and stands for about (0.3136, 0.3271), so the stored
    // spectrum is compared with that point and not with xy.
    const float r = std::sqrt(static_cast<float>(i) / last);
    const Chromaticity node{1.0f - r, static_cast<float>(j) / last * r};
    // The table is square, so rows() also serves as the column count: node (90, 91) starts at (90
    // * 192 + 91) * 81 = 1407051.
    const Chromaticity at_node = chromaticity_of(lut.values().subspan((i * lut.rows() + j) * lut.channels(), lut.channels()));
    EXPECT_NEAR(at_node.x, node.x, 0.005f);
    EXPECT_NEAR(at_node.y, node.y, 0.005f);

    // sample() takes positions in node units, 0 to 191, hence the factor last. The buffer is
    // reused for each colour and needs one slot per channel.
    lut.sample(spectrum, tc.x * last, tc.y * last);
    const Chromaticity between = chromaticity_of(spectrum);
    EXPECT_NEAR(between.x, xy.x, 0.005f);
    EXPECT_NEAR(between.y, xy.y, 0.005f);
  }
}

}  // namespace
}  // namespace talvane::spectral
