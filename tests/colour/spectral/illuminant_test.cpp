/*
 * Tests how illuminant names become values and how those values become 81-band spectra. Parsing
 * yields a kind plus a temperature, or an error text, and name() must turn the value back into a
 * string that parses to the same thing. The spectrum then depends on the kind: daylight series,
 * blackbody or tabulated lamp. The three have different scales, namely 100 at 560 nm, a peak of 1,
 * and the table's own numbers, so code that compares spectra across kinds must normalise them
 * itself.
 */
#include "spectral/illuminant.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace talvane::spectral {
namespace {

using Kind = Illuminant::Kind;

// Band index of a grid wavelength: 585 nm gives (585 - 380) / 5 = 41. The argument must be a
// multiple of 5 from 380 to 780 to name a band exactly.
constexpr std::size_t band_of(int nm) { return static_cast<std::size_t>((nm - 380) / 5); }

// Follows the rejected name in "Unknown illuminant" messages. It starts with the full stop, so an
// empty name gives "Unknown illuminant ." with a blank before the stop.
const std::string UNKNOWN_TAIL =
    ". Accepted: D50, D55, D65, D75, T, TH-KG3-L, K75P, BB<temperature> in Kelvin (e.g. BB3200), or D<temperature> "
    "from 4000 K (e.g. D5500).";

TEST(Illuminant, ParsesNamesAndRejectsTheRest) {
  struct Case {
    std::string name;
    Kind kind;
    // Zero for named kinds, even D50; only Daylight and Blackbody carry a temperature. Rows with
    // an error use neither this nor the kind.
    std::uint32_t kelvin;
    std::string error;  // empty when the name parses
  };
  const std::string blackbody_range = " K is outside 1000-25000 K";
  const std::string daylight_range = " K is outside 4000-25000 K";
  // Exact names come first, then a prefix with a temperature: "D60" is no name, so it is read as
  // 60 K and fails the range check. Both range ends are accepted. The number must fit 32 unsigned
  // bits: 4294967295 is reported as out of range, while 4294967296 counts as an unknown name. A
  // single plus sign and leading zeros are allowed; a minus sign, blanks, a unit or lower case are
  // not.
  const Case cases[] = {
      {"D50", Kind::D50, 0, ""},
      {"D55", Kind::D55, 0, ""},
      {"D65", Kind::D65, 0, ""},
      {"D75", Kind::D75, 0, ""},
      {"T", Kind::T, 0, ""},
      {"TH-KG3-L", Kind::ThKg3L, 0, ""},
      {"K75P", Kind::K75p, 0, ""},
      {"D5000", Kind::Daylight, 5000, ""},
      {"D4000", Kind::Daylight, 4000, ""},
      {"D25000", Kind::Daylight, 25000, ""},
      {"D+6000", Kind::Daylight, 6000, ""},
      {"BB3200", Kind::Blackbody, 3200, ""},
      {"BB+3200", Kind::Blackbody, 3200, ""},
      {"BB1000", Kind::Blackbody, 1000, ""},
      {"BB25000", Kind::Blackbody, 25000, ""},
      {"BB03200", Kind::Blackbody, 3200, ""},
      {"D3999", Kind::D50, 0, "Daylight-series temperature 3999" + daylight_range},
      {"D60", Kind::D50, 0, "Daylight-series temperature 60" + daylight_range},
      {"D25001", Kind::D50, 0, "Daylight-series temperature 25001" + daylight_range},
      {"BB999", Kind::D50, 0, "Blackbody temperature 999" + blackbody_range},
      {"BB25001", Kind::D50, 0, "Blackbody temperature 25001" + blackbody_range},
      {"BB4294967295", Kind::D50, 0, "Blackbody temperature 4294967295" + blackbody_range},
      {"BB4294967296", Kind::D50, 0, "Unknown illuminant BB4294967296" + UNKNOWN_TAIL},
      {"D99999999999", Kind::D50, 0, "Unknown illuminant D99999999999" + UNKNOWN_TAIL},
      {"BB", Kind::D50, 0, "Unknown illuminant BB" + UNKNOWN_TAIL},
      {"BB-3200", Kind::D50, 0, "Unknown illuminant BB-3200" + UNKNOWN_TAIL},
      {"BB3200K", Kind::D50, 0, "Unknown illuminant BB3200K" + UNKNOWN_TAIL},
      {"BB 3200", Kind::D50, 0, "Unknown illuminant BB 3200" + UNKNOWN_TAIL},
      {"BB++3200", Kind::D50, 0, "Unknown illuminant BB++3200" + UNKNOWN_TAIL},
      {"bb3200", Kind::D50, 0, "Unknown illuminant bb3200" + UNKNOWN_TAIL},
      {"d65", Kind::D50, 0, "Unknown illuminant d65" + UNKNOWN_TAIL},
      {"D", Kind::D50, 0, "Unknown illuminant D" + UNKNOWN_TAIL},
      {"D+", Kind::D50, 0, "Unknown illuminant D+" + UNKNOWN_TAIL},
      {"", Kind::D50, 0, "Unknown illuminant " + UNKNOWN_TAIL},
      {"A", Kind::D50, 0, "Unknown illuminant A" + UNKNOWN_TAIL},
  };
  for (const auto& c : cases) {
    const auto r = Illuminant::parse(c.name);
    if (c.error.empty()) {
      // A failed ASSERT leaves the whole test, not just this row, so r is not read as a value when
      // it holds an error.
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
      EXPECT_EQ(r->kind(), c.kind) << c.name;
      EXPECT_EQ(r->kelvin(), c.kelvin) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(Illuminant, NamesReadBackAsThemselves) {
  const Illuminant all[] = {
      Illuminant::named(Kind::D55),    Illuminant::named(Kind::D50), Illuminant::named(Kind::D65),
      Illuminant::named(Kind::T),      Illuminant::named(Kind::ThKg3L), Illuminant::named(Kind::K75p),
      Illuminant::named(Kind::D75),    Illuminant::blackbody(3200),  Illuminant::daylight(5000),
  };
  // Ties name() to parse(): a spelling that only one of them knows fails here. A new kind needs an
  // entry in both, and in the list above.
  for (const auto& i : all) EXPECT_EQ(Illuminant::parse(i.name()).value(), i) << i.name();
  EXPECT_EQ(Illuminant::blackbody(3200).name(), "BB3200");
  EXPECT_EQ(Illuminant::daylight(5000).name(), "D5000");
  EXPECT_EQ(Illuminant::named(Kind::ThKg3L).name(), "TH-KG3-L");
}

TEST(IlluminantSpectrum, NamedDaylightEqualsItsTemperature) {
  // D50 and D5000 parse to different kinds, yet their spectra must be identical bit for bit.
  EXPECT_EQ(illuminant_spectrum(Illuminant::parse("D50").value()),
            illuminant_spectrum(Illuminant::parse("D5000").value()));
  EXPECT_EQ(illuminant_spectrum(Illuminant::named(Kind::D55)), daylight_spectrum(5500.0f));
  EXPECT_EQ(illuminant_spectrum(Illuminant::named(Kind::D65)), daylight_spectrum(6500.0f));
  EXPECT_EQ(illuminant_spectrum(Illuminant::named(Kind::D75)), daylight_spectrum(7500.0f));
}

TEST(IlluminantSpectrum, DaylightMatchesTheCieD65Table) {
  // CIE D65 (at 6504 K); the series at 6500 K lies within 0.6 % of it.
  struct Row {
    int nm;
    float value;
  };
  const Row d65[] = {{380, 49.9755f}, {400, 82.7549f}, {460, 117.812f}, {500, 109.354f},
                     {560, 100.0f},   {600, 90.0062f}, {700, 71.6091f}, {780, 63.5927f}};
  const BandArray s = daylight_spectrum(6500.0f);
  // The tolerance follows the value: 0.6 at 560 nm, but about 0.3 at 380 nm.
  for (const auto& r : d65) EXPECT_NEAR(s[band_of(r.nm)], r.value, r.value * 0.006f) << r.nm;
}

TEST(IlluminantSpectrum, DaylightIsNeverNegativeAndOneHundredAt560) {
  // Covers 85 temperatures including both limits, on either side of the 7000 K change in the
  // daylight formula.
  for (std::uint32_t k = 4000; k <= 25000; k += 250) {
    const BandArray s = illuminant_spectrum(Illuminant::daylight(k));
    // The CIE method adds two weighted components to a mean curve. Both are zero at 560 nm, so 100
    // holds there at any temperature.
    EXPECT_FLOAT_EQ(s[band_of(560)], 100.0f) << k;
    EXPECT_GE(*std::min_element(s.begin(), s.end()), 0.0f) << k;
  }
}

TEST(IlluminantSpectrum, BlackbodyPeaksAtOne) {
  struct Case {
    std::uint32_t kelvin;
    std::size_t peak_band;
  };
  // 2.898e6 / 5000 is 580 nm and 2.898e6 / 6500 is 446 nm, which falls between two bands. 1000 K
  // and 3200 K peak beyond 780 nm, and 25000 K peaks below 380 nm, hence the end bands 80 and 0.
  const Case cases[] = {{1000, 80}, {3200, 80}, {5000, band_of(580)}, {6500, band_of(445)}, {25000, 0}};
  for (const auto& c : cases) {
    const BandArray s = illuminant_spectrum(Illuminant::blackbody(c.kelvin));
    const auto peak = std::max_element(s.begin(), s.end());
    // Exact equality suits dividing each band by the largest, as x / x is exactly 1; multiplying
    // by a rounded reciprocal need not reach it.
    EXPECT_EQ(*peak, 1.0f) << c.kelvin;
    // Wien: the peak lies at 2.898e6 / T nm, clamped to the grid.
    EXPECT_NEAR(static_cast<double>(peak - s.begin()), static_cast<double>(c.peak_band), 1.0) << c.kelvin;
  }
}

TEST(IlluminantSpectrum, TabulatedLampsAreUsedAsTheyStand) {
  struct Case {
    Kind kind;
    float first;
    float at_585;
    float last;
  };
  // Scales differ widely: T ends at about 2.08 and K75p at 0.0000141. Any rescaling, to a peak of
  // 1 or to 100 at 560 nm, would break these exact matches.
  const Case cases[] = {
      {Kind::T, 0.044291f, 1.002216f, 2.082926f},
      {Kind::ThKg3L, 0.0739961f, 1.552204f, 0.38189065f},
      {Kind::K75p, 0.0001099667f, 0.0008077667f, 0.0000141f},
  };
  for (const auto& c : cases) {
    const BandArray s = illuminant_spectrum(Illuminant::named(c.kind));
    EXPECT_EQ(s[0], c.first) << int(c.kind);
    EXPECT_EQ(s[band_of(585)], c.at_585) << int(c.kind);
    EXPECT_EQ(s[80], c.last) << int(c.kind);
  }
}

}  // namespace
}  // namespace talvane::spectral
