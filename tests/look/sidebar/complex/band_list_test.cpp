/*
 * Checks how a list of colour bands is edited and how a folded band is summed up in a strip.
 * finish_band_list takes an optional index to remove and a flag to add, removes before it adds,
 * and returns whether the list changed. selective_sweep and colorize_swatch each turn one band
 * into a StripTail, a hue range before and after or a single colour. Most expected numbers rest on
 * the bands' default windows.
 */
#include "sidebar/complex/band_list.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "film_simulation/grading/qualifier.hpp"
#include "gamut/oklab.hpp"
#include "sidebar/controls/control_id.hpp"

namespace talvane::sidebar::complex {
namespace {

TEST(BandList, TheFootAddsANewBandAndARemovalClosesTheGap) {
  std::vector<SelectiveBand> bands;
  EXPECT_FALSE(finish_band_list(bands, std::nullopt, false));
  EXPECT_TRUE(finish_band_list(bands, std::nullopt, true));
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_TRUE(bands[0].enabled);
  EXPECT_EQ(bands[0].qualifier.hue->handles, (std::array<float, 4>{80.0f, 108.0f, 172.0f, 200.0f}));
  EXPECT_EQ(bands[0].qualifier.chroma.handles, (std::array<float, 4>{0.02f, 0.06f, 0.37f, 0.37f}));
  EXPECT_EQ(controls::numbered_label("band", 0), "Band 1");

  std::vector<ColorizeBand> tints(3);
  tints[2].target_hue_deg = 30.0f;
  // Index 1 goes and index 2 moves down into its place. Index 7, past the end, changes nothing and
  // returns false.
  EXPECT_TRUE(finish_band_list(tints, std::size_t{1}, false));
  ASSERT_EQ(tints.size(), 2u);
  EXPECT_EQ(tints[1].target_hue_deg, 30.0f);  // the former Tint 3 is Tint 2
  EXPECT_FALSE(finish_band_list(tints, std::size_t{7}, false));
  EXPECT_EQ(tints.size(), 2u);
  EXPECT_FALSE(tints[0].qualifier.hue.has_value());
  EXPECT_EQ(tints[0].qualifier.chroma.handles, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.06f}));
}

// The foot adds no band past the most a list is read back with; a removal still goes.
TEST(BandList, TheFootStopsAtTheMostBandsAListReadsBack) {
  std::vector<SelectiveBand> bands(fs::stages::kMaxBands);
  EXPECT_FALSE(finish_band_list(bands, std::nullopt, true));
  EXPECT_EQ(bands.size(), fs::stages::kMaxBands);
  // The add fits because the removal comes first and leaves kMaxBands - 1 bands.
  EXPECT_TRUE(finish_band_list(bands, std::size_t{0}, true)) << "one removed, one added";
  EXPECT_EQ(bands.size(), fs::stages::kMaxBands);
}

TEST(BandList, AFoldedSelectiveBandSweepsItsHuesBeforeAndAfter) {
  SelectiveBand band;
  band.qualifier.hue->enabled = false;
  StripTail tail = selective_sweep(band);
  EXPECT_EQ(tail.kind, StripTail::Sweep);
  EXPECT_EQ(tail.from_a, 0.0f);
  EXPECT_EQ(tail.from_b, 360.0f);
  EXPECT_EQ(tail.to_a, 0.0f);
  EXPECT_EQ(tail.to_b, 360.0f);
  EXPECT_FLOAT_EQ(tail.from_chroma, (0.02f + 0.37f) / 2.0f);
  EXPECT_FLOAT_EQ(tail.to_chroma, tail.from_chroma);
  // +20° everywhere inside the window, a chroma gain of -0.5.
  band.hue.v0 = band.hue.v1 = 20.0f;
  // Equal values at both ends make a ramp constant, so the result does not depend on where it is
  // read.
  band.chroma.v0 = band.chroma.v1 = -0.5f;
  tail = selective_sweep(band);
  EXPECT_FLOAT_EQ(tail.to_a, 20.0f);
  // 360 + 20 stays 380 and is not wrapped to 20, which would shrink the full turn.
  EXPECT_FLOAT_EQ(tail.to_b, 380.0f);
  EXPECT_FLOAT_EQ(tail.to_chroma, tail.from_chroma * 0.5f);
  // With its hue window on, the plateau's ends.
  tail = selective_sweep(SelectiveBand{});
  EXPECT_EQ(tail.from_a, 108.0f);
  EXPECT_EQ(tail.from_b, 172.0f);
}

TEST(BandList, AColorizeSwatchIsItsTargetHueDimmedInTheDark) {
  ColorizeBand band;
  const StripTail light = colorize_swatch(band, true);
  const auto rgb = gamut::oklab_to_srgb({0.62f, 0.16f * std::cos(250.0f * 0.017453292f),
                                         0.16f * std::sin(250.0f * 0.017453292f)});
  EXPECT_EQ(light.kind, StripTail::Swatch);
  EXPECT_EQ(light.colour, rgb);
  const StripTail dark = colorize_swatch(band, false);
  // The cast cuts the fraction off: 101 * 0.62 = 62.62 gives 62.
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(dark.colour[c], static_cast<std::uint8_t>(static_cast<float>(rgb[c]) * 0.62f));
}

}  // namespace
}  // namespace talvane::sidebar::complex
