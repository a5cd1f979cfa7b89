/*
 * Tests the yellow, magenta and cyan dichroic filter curves, both the computed ideal set and the
 * measured set read from embedded CSV files. Each set is a table with one row per band and columns
 * in the order yellow, magenta, cyan. A measured file goes through UTF-8 checking, line parsing
 * and linear interpolation onto the grid, and is then copied into its column. The CSV tests feed
 * text straight to the parser to pin what is skipped, what is rejected and how values outside the
 * samples are filled.
 */
#include "spectral/filters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "embedded/filter_files.hpp"

namespace talvane::spectral {
namespace {

// Band index of a wavelength, for example (555 - 380) / 5 = 35. Pass multiples of 5 from 380 to
// 780: others round to a band, and 375 would turn -1 into a huge index.
constexpr std::size_t band_of(int nm) { return static_cast<std::size_t>((nm - 380) / 5); }

// Hands the parser a view of the string's bytes, so text must live until the call returns. The
// letter "y" reappears in the UTF-8 error messages as "dichroic filter y".
Result<BandArray> parse(const std::string& text) {
  return parse_filter_csv({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, "y");
}

TEST(IdealFilters, EdgesSitWhereTheyAreDefined) {
  const BandTable f = ideal_dichroic_filters();
  // Yellow passes above 516 nm.
  EXPECT_NEAR(f[band_of(380)][0], 0.0f, 1e-7);
  // 515 nm is 1 nm short of the 516 nm edge, where transmittance is one half, so the value is
  // slightly lower, about 0.453.
  EXPECT_NEAR(f[band_of(515)][0], 0.5f - 0.047f, 1e-3);
  EXPECT_EQ(f[band_of(780)][0], 1.0f);
  // Magenta blocks green: the lower edge up to 550 nm, the upper one from 555 nm.
  EXPECT_EQ(f[band_of(500)][1], 0.5f);
  EXPECT_EQ(f[band_of(610)][1], 0.5f);
  // 550 and 555 nm are the two sides of the join between the edges. Both must be practically zero,
  // or the curve would show a step there.
  EXPECT_LT(f[band_of(550)][1], 1e-6f);
  EXPECT_LT(f[band_of(555)][1], 1e-6f);
  EXPECT_NEAR(f[band_of(380)][1], 1.0f, 1e-7);
  EXPECT_NEAR(f[band_of(780)][1], 1.0f, 1e-7);
  // Cyan passes below 607 nm.
  EXPECT_GT(f[band_of(605)][2], 0.5f);
  EXPECT_LT(f[band_of(610)][2], 0.5f);
  for (std::size_t i = 1; i < BAND_COUNT; ++i) {
    EXPECT_GE(f[i][0], f[i - 1][0]) << "yellow rises, band " << i;
    EXPECT_LE(f[i][2], f[i - 1][2]) << "cyan falls, band " << i;
  }
  // The argument true selects the ideal set, which must match the direct call exactly.
  EXPECT_EQ(dichroic_filter_spectra(true).value(), f);
}

TEST(MeasuredFilters, TheSetHoldsTheThreeCurves) {
  const auto entries = embedded::FILTER_FILES.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "durst_digital_light/filter_c.csv");
  EXPECT_EQ(entries[1].path, "durst_digital_light/filter_m.csv");
  EXPECT_EQ(entries[2].path, "durst_digital_light/filter_y.csv");
}

TEST(MeasuredFilters, CurvesResampleOntoTheGrid) {
  const auto table = dichroic_filter_spectra(false);
  ASSERT_TRUE(table.has_value()) << table.error();
  // Table columns run y, m, c, the reverse of the path order in the embedded set, so the letters
  // must stay in this order.
  const char* letters[] = {"y", "m", "c"};
  for (int column = 0; column < 3; ++column) {
    const auto curve = load_filter_csv(letters[column]);
    ASSERT_TRUE(curve.has_value()) << curve.error();
    for (std::size_t i = 0; i < BAND_COUNT; ++i) EXPECT_EQ((*table)[i][column], (*curve)[i]) << letters[column] << i;
  }
  // The yellow curve ends at 761.09 nm, so 765-780 nm repeat its last transmittance.
  const BandArray yellow = load_filter_csv("y").value();
  for (int nm = 765; nm <= 780; nm += 5) EXPECT_FLOAT_EQ(yellow[band_of(nm)], 0.920f) << nm;
  // 760 nm lies just before the last sample and is still interpolated, so it must differ from the
  // repeated end value.
  EXPECT_NE(yellow[band_of(760)], yellow[band_of(765)]);
  // Blocked bands are near zero and not clamped; pass bands near the curve's plateau.
  EXPECT_NEAR((*table)[band_of(420)][0], 0.0f, 0.005f);
  EXPECT_NEAR((*table)[band_of(550)][1], 0.0f, 0.005f);
  EXPECT_NEAR((*table)[band_of(700)][2], 0.0f, 0.005f);
  EXPECT_GT((*table)[band_of(450)][1], 0.85f);
  EXPECT_GT((*table)[band_of(450)][2], 0.85f);
  // The near-zero checks above would also pass if the loader clamped at 0; requiring one negative
  // entry rules that out.
  bool any_negative = false;
  for (const Vec3& row : *table)
    for (float v : row) any_negative = any_negative || v < 0.0f;
  EXPECT_TRUE(any_negative);
}

TEST(MeasuredFilters, AnUnknownLetterIsNotEmbedded) {
  const auto r = load_filter_csv("x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "dichroic filter x is not embedded");
}

TEST(FilterCsv, ReadsSkipsAndRejectsLines) {
  struct Case {
    const char* name;
    std::string text;
    // Transmittances, the percentages divided by 100. 380 and 780 nm lie outside the samples and
    // take the nearest end value, while 450 nm is interpolated: -0.01 at 400 and 1.2 at 500 give
    // 0.595.
    float at_380;
    float at_450;
    float at_780;
    // Empty when the text parses; otherwise the exact message, and the three values are ignored.
    std::string error;
  };
  // Lines without exactly two comma-separated fields are skipped, but a two-field line that is not
  // numeric fails the whole file. The double space before "word" is there because the field is
  // reported untrimmed. UTF-8 errors give a byte offset: "400, 1" and its newline fill bytes 0 to
  // 6, so the cut sequence starts at 7.
  const Case cases[] = {
      {"single usable line", "500, 40\n", 0.4f, 0.4f, 0.4f, ""},
      {"skipped lines", "450\n\n1, 2, 3\n500, 40\n", 0.4f, 0.4f, 0.4f, ""},
      {"crlf and no final newline", "400, 0\r\n500, 100", 0.0f, 0.5f, 1.0f, ""},
      {"blanks around fields", "  400 ,\t0 \n500,100\n", 0.0f, 0.5f, 1.0f, ""},
      {"not clamped", "400, -1\n500, 120\n", -0.01f, 0.595f, 1.2f, ""},
      {"bad transmission", "400, word\n500, 40\n", 0, 0, 0, "Failed to parse transmission:  word"},
      {"bad wavelength", "4OO, 40\n", 0, 0, 0, "Failed to parse wavelength: 4OO"},
      {"empty", "", 0, 0, 0, "No data found in filter CSV"},
      {"no usable line", "wavelength;percent\n\n", 0, 0, 0, "No data found in filter CSV"},
      {"invalid utf-8", std::string("400\xff, 1\n"), 0, 0, 0,
       "dichroic filter y is not UTF-8: invalid utf-8 sequence of 1 bytes from index 3"},
      {"cut utf-8", std::string("400, 1\n\xe2\x82"), 0, 0, 0,
       "dichroic filter y is not UTF-8: incomplete utf-8 byte sequence from index 7"},
  };
  for (const auto& c : cases) {
    const auto r = parse(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_FLOAT_EQ((*r)[band_of(380)], c.at_380) << c.name;
    EXPECT_FLOAT_EQ((*r)[band_of(450)], c.at_450) << c.name;
    EXPECT_FLOAT_EQ((*r)[band_of(780)], c.at_780) << c.name;
  }
}

TEST(FilterCsv, InterpolatesWithinTheFirstEnclosingPair) {
  // 452.5 nm lies between 450 and 455; 600 nm is a sample of its own and of two pairs.
  const auto r = parse("450, 10\n455, 30\n600, 50\n600, 70\n700, 70\n");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FLOAT_EQ((*r)[band_of(450)], 0.10f);
  EXPECT_FLOAT_EQ((*r)[band_of(455)], 0.30f);
  EXPECT_FLOAT_EQ((*r)[band_of(600)], 0.50f) << "the first pair that encloses it wins";
  // Past 600 nm the second of the two equal samples opens the next pair, 70 to 70. Starting from
  // the 50 would give 0.60 here.
  EXPECT_FLOAT_EQ((*r)[band_of(650)], 0.70f);
  // 500 nm is 45 nm into the 145 nm gap from 455 to 600, which gives about 0.362.
  EXPECT_FLOAT_EQ((*r)[band_of(500)], 0.30f + 0.20f * 45.0f / 145.0f);
  EXPECT_FLOAT_EQ((*r)[band_of(400)], 0.10f) << "below the first sample";
}

}  // namespace
}  // namespace talvane::spectral
