/*
 * Follows a density frame through the scanner: densities and a viewing light give XYZ, print
 * levels adjust luminance, and tone curve, gamut compression and sRGB encoding give display
 * values. The early tests take these steps one at a time with values that can be worked out by
 * hand. The ScannerHost tests then compare the lookup-table route of convert_on_host with the
 * exact conversion, and check which settings the table's key depends on. ScanParams links the two
 * halves: build_scan_params resolves a run and its settings into the values that both routes use.
 */
#include "film_simulation/scan/scanner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "film_data/profile_loader.hpp"
#include "film_simulation/film/spectral_ops.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/scan/negative_inversion.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/tables/lut_bake.hpp"
#include "support/library_profile.hpp"

namespace talvane::film_simulation {
namespace {

using stages::ScannerSettings;

std::shared_ptr<const film_data::Profile> stock(std::string_view id) { return talvane::testing::library_profile(id); }

// A profile whose dyes and base have no density at all.
film_data::Profile clear_profile() {
  // Copied by value, so zeroing the densities leaves the shared library profile as it was.
  film_data::Profile p = *stock("kodak_supra_endura");
  std::fill(p.data.channel_density.values.begin(), p.data.channel_density.values.end(), 0.0f);
  std::fill(p.data.base_density.begin(), p.data.base_density.end(), 0.0f);
  return p;
}

// The fixed seed repeats the same frame on every run with a given standard library. The frame may
// start uninitialised because the loop writes each value before anything reads it.
HostFrame random_densities(std::size_t width, std::size_t height, float max, unsigned seed) {
  HostFrame f = HostFrame::uninitialised(width, height);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, max);
  for (float& v : f.values()) v = u(rng);
  return f;
}

TEST(ToneCurve, DefaultPowersArePurePowerCurvesThroughThePivot) {
  const ToneCurve t{0.18f, 0.25f, 1.3f, 1.0f, 1.0f};
  EXPECT_FLOAT_EQ(t.at(0.18f), 0.25f);
  // The exponent contrast × pivot_x / pivot_y makes the slope at the pivot equal to the contrast.
  // Here it is 0.936, and half the pivot input gives about 0.131.
  EXPECT_FLOAT_EQ(t.at(0.09f), 0.25f * std::pow(0.5f, 1.3f * 0.18f / 0.25f));
  // The upper part is the same power law measured from (1, 1). 0.59 lies halfway between the pivot
  // and 1, and the exponent 1.421 gives about 0.72.
  EXPECT_FLOAT_EQ(t.at(0.59f), 1.0f - 0.75f * std::pow(0.41f / 0.82f, 1.3f * 0.82f / 0.75f));
  for (float x : {-1.0f, 0.0f}) EXPECT_EQ(t.at(x), 0.0f) << x;
  for (float x : {1.0f, 3.0f}) EXPECT_EQ(t.at(x), 1.0f) << x;
}

TEST(ToneCurve, ToeAndShoulderMeetTheLineSmoothly) {
  const ToneCurve t{0.4f, 0.4f, 1.5f, 2.0f, 2.0f};
  // Toe: knee = 0.4 − 0.4 / 1.5, x_k = 2 · knee; the shoulder mirrors it about (1, 1).
  const float knee = 0.4f - 0.4f / 1.5f, xk = 2.0f * knee;
  // The joins fall at 0.267 and 0.6, where the line has reached 0.2 and 0.7. Toe 0.2 × (x /
  // 0.267)² has slope 2 × 0.2 / 0.267 = 1.5 there, and the shoulder matches with 2 × 0.3 / 0.4.
  const float shoulder_xk = 1.0f - 2.0f * (0.6f - 0.6f / 1.5f);
  for (float at : {xk, shoulder_xk}) {
    // Small enough that the curved side leaves the line by only about 3e-6, inside the 1e-5
    // tolerance; a much larger step would fail on a correct curve.
    const float e = 1e-3f;
    EXPECT_NEAR(t.at(at - e), t.at(at) - 1.5f * e, 1e-5f) << at;  // the line's slope on both sides
    EXPECT_NEAR(t.at(at + e), t.at(at) + 1.5f * e, 1e-5f) << at;
  }
  EXPECT_FLOAT_EQ(t.at(0.5f), 0.4f + 0.1f * 1.5f);  // on the straight segment
  EXPECT_EQ(t.at(0.0f), 0.0f);
  EXPECT_EQ(t.at(1.0f), 1.0f);
}

TEST(ScanParams, PivotExposureAndSources) {
  RunContext run;
  run.paper_profile = stock("kodak_supra_endura");
  run.film_profile = stock("kodak_gold_200");
  ScannerSettings s;
  s.slide_exposure_ev = 1.0f;
  ScanParams p = build_scan_params(run, s);
  EXPECT_NEAR(p.tone.pivot_x, 0.179f, 1e-3f);
  // With no offset the pivot maps to itself, so under default settings the tone step has nothing
  // to do and is reported as disabled.
  EXPECT_EQ(p.tone.pivot_y, p.tone.pivot_x);
  EXPECT_FALSE(p.tone_enabled);
  EXPECT_EQ(p.exposure_ev, 0.0f) << "a print takes no slide exposure";
  EXPECT_EQ(p.profile, run.paper_profile);
  // The gamut settings are packed into one word whose lowest bit is the on switch.
  EXPECT_EQ(p.gamut, 1u);

  // From here the film itself is scanned as a slide, so the profile source changes and the slide
  // exposure set above takes effect.
  run.reads_film = true;
  run.film_is_positive = true;
  p = build_scan_params(run, s);
  EXPECT_EQ(p.exposure_ev, 1.0f);
  EXPECT_EQ(p.profile, run.film_profile);

  // Ten stops either way would put the output pivot near 183 or 0.00017. It is held within 0.002
  // to 0.9, which leaves room for both the toe and the shoulder.
  for (auto [offset, pivot] : {std::pair{10.0f, 0.9f}, {-10.0f, 0.002f}}) {
    s.tone_pivot_offset_ev = offset;
    p = build_scan_params(run, s);
    EXPECT_EQ(p.tone.pivot_y, pivot) << offset;
    EXPECT_TRUE(p.tone_enabled);
  }
}

TEST(ScanIlluminant, UnparsableViewingLightReadsAsD50) {
  auto film = std::make_shared<film_data::Profile>(*stock("kodak_gold_200"));
  RunContext run;
  run.reads_film = true;
  // The run shares this object, so the edits to film->info below reach it without assigning the
  // profile again.
  run.film_profile = film;
  film->info.viewing_illuminant = "K75P";
  EXPECT_EQ(scan_illuminant_name(run), "K75P");
  film->info.viewing_illuminant = "nonsense";
  EXPECT_EQ(scan_illuminant_name(run), "D50");
}

TEST(Scanner, ClearDensityReadsAsTheAdaptedWhite) {
  const film_data::Profile clear = clear_profile();
  BufferPool pool;
  const HostFrame zeros = HostFrame::zeros(3, 2);
  // With no density the scanner sees the bare light. Its luminance must be 1 and, once adapted,
  // its RGB must be white, whatever the light's own colour.
  for (const char* light : {"D50", "TH-KG3-L", "BB3200"}) {
    auto xyz = densities_to_xyz(zeros, scanner_dyes(clear), light, pool);
    ASSERT_TRUE(xyz) << xyz.error();
    EXPECT_NEAR(xyz->at(1, 2, 1), 1.0f, 1e-5f) << light;
    auto rgb = scan_frame(zeros, clear, light, std::nullopt, nullptr, pool);
    ASSERT_TRUE(rgb) << rgb.error();
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(rgb->at(0, 0, c), 1.0f, 2e-3f) << light << " " << c;
  }
}

TEST(Scanner, UnknownLightIsAnErrorWithNoOutput) {
  BufferPool pool;
  auto rgb = scan_frame(HostFrame::zeros(1, 1), *stock("kodak_supra_endura"), "NOPE", std::nullopt, nullptr, pool);
  ASSERT_FALSE(rgb);
  auto white = illuminant_white_xyz("NOPE");
  ASSERT_FALSE(white);
  // The scan has to hand on the illuminant lookup's error text unchanged, so both messages are
  // compared instead of spelling one out here.
  EXPECT_EQ(rgb.error(), white.error());
}

TEST(Scanner, StripsGiveTheSameRowsAsSingleRows) {
  // 1000 columns: a strip holds 207 rows, so 300 rows take two strips.
  const film_data::Profile& paper = *stock("kodak_supra_endura");
  const HostFrame densities = random_densities(1000, 300, 3.0f, 7);
  BufferPool pool;
  // fit takes rows before columns, while HostFrame takes the width first.
  pool.fit(300, 1000, true);
  ASSERT_EQ(pool.spectral_strips().size(), 2u);
  auto whole = densities_to_xyz(densities, scanner_dyes(paper), "D50", pool);
  ASSERT_TRUE(whole);
  // The single rows use a pool of their own, so they cannot pick up strip buffers sized or filled
  // for the whole frame.
  BufferPool other;
  // The first and last row of each strip, 0 to 206 and 207 to 299, where an error in a strip's
  // offset would show. Values must match exactly, so how a frame is divided may not change the
  // arithmetic.
  for (std::size_t y : {0u, 206u, 207u, 299u}) {
    const HostFrame row = HostFrame::from_values(1000, 1, densities.row(y));
    auto single = densities_to_xyz(row, scanner_dyes(paper), "D50", other);
    ASSERT_TRUE(single);
    EXPECT_TRUE(std::ranges::equal(single->row(0), whole->row(y))) << "row " << y;
  }
}

TEST(Scanner, PrintLevelsMoveOnlyLuminance) {
  HostFrame xyz = HostFrame::from_values(3, 1, std::vector<float>{0.5f, 0.4f, 0.3f, 0.0f, 0.0f, 0.0f, 0.2f, 0.1f, 0.1f});
  // Luminance becomes 2 × Y - 0.3, and X and Z scale by the same ratio: Y goes from 0.4 to 0.5 and
  // X from 0.5 to 0.625. The last pixel would reach 0.2 - 0.3 = -0.1 and is clamped. Black has no
  // ratio to scale by, so it is its own case.
  apply_print_levels(xyz, {2.0f, -0.3f});
  EXPECT_NEAR(xyz.at(0, 0, 1), 0.5f, 1e-6f);
  EXPECT_NEAR(xyz.at(0, 0, 0) / xyz.at(0, 0, 1), 0.5f / 0.4f, 1e-5f);
  EXPECT_EQ(xyz.at(0, 1, 1), 0.0f) << "black stays black";
  EXPECT_EQ(xyz.at(0, 2, 0), 0.0f) << "a negative level clamps to black";
  EXPECT_EQ(xyz.at(0, 2, 1), 0.0f);
}

TEST(Scanner, EncodingClampsAndTakesNaNAsBlack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const HostFrame in = HostFrame::from_values(2, 1, std::vector<float>{-0.5f, 0.002f, 0.18f, 1.5f, nan, 1.0f});
  const HostFrame out = encode_srgb(in);
  EXPECT_EQ(out.at(0, 0, 0), 0.0f);
  // 0.002 lies below sRGB's switch point of about 0.0031, on the straight segment; 0.18 in the
  // next check takes the power segment.
  EXPECT_FLOAT_EQ(out.at(0, 0, 1), 12.92f * 0.002f);
  EXPECT_NEAR(out.at(0, 0, 2), 0.4614f, 1e-4f);
  EXPECT_EQ(out.at(0, 1, 0), 1.0f);
  EXPECT_EQ(out.at(0, 1, 1), 0.0f);
  EXPECT_FLOAT_EQ(out.at(0, 1, 2), 1.0f);
}

TEST(Scanner, GamutSwitchOffLeavesTheFrameBitForBit) {
  HostFrame f = HostFrame::from_values(1, 1, std::vector<float>{1.4f, -0.2f, 0.1f});
  // The other two fields are set while the lowest bit is clear, which shows that the switch alone
  // decides.
  compress_gamut(f, 0u | (1u << 8) | (1u << 16));
  EXPECT_EQ(f.at(0, 0, 0), 1.4f);
  EXPECT_EQ(f.at(0, 0, 1), -0.2f);
  compress_gamut(f, 1u);
  EXPECT_NE(f.at(0, 0, 1), -0.2f);
}

// Densities of a print: random values and a smooth ramp.
HostFrame print_densities() {
  HostFrame f = random_densities(64, 48, 3.0f, 11);
  // Replaces the random first row with a ramp from 0 to 3.15 in channel 0 and up to 3.78 in
  // channel 2, so the table is also read beyond the random maximum of 3.
  for (std::size_t x = 0; x < 64; ++x)
    for (std::size_t c = 0; c < 3; ++c) f.at(0, x, c) = 0.05f * float(x) * (1.0f + 0.1f * float(c));
  return f;
}

// The mean is a double because it first accumulates 9216 differences, where a float sum would lose
// low digits.
struct TableError {
  float max = 0.0f;
  double mean = 0.0;
};

TableError compare(const HostFrame& a, const HostFrame& b) {
  TableError e;
  // Both frames need the same size, since b is indexed by a's count. An empty pair would divide
  // zero by zero and give a NaN mean.
  for (std::size_t i = 0; i < a.value_count(); ++i) {
    const float d = std::abs(a.values()[i] - b.values()[i]);
    e.max = std::max(e.max, d);
    e.mean += d;
  }
  e.mean /= double(a.value_count());
  return e;
}

TEST(ScannerHost, TablePathMatchesTheExactPathWithinTheTableError) {
  RunContext run;
  run.paper_profile = stock("kodak_supra_endura");
  run.film_profile = stock("kodak_gold_200");
  const HostFrame densities = print_densities();
  BufferPool pool;
  ScannerSettings s;
  s.lut.enabled = false;
  // Built once and passed to each conversion below, so the differences measured come from the
  // route taken and not from other scan values.
  const ScanParams params = build_scan_params(run, s);
  LutCache tables(4);
  auto exact = stages::convert_on_host(tables, s, params, densities, pool);
  ASSERT_TRUE(exact) << exact.error();
  // Calling scan_convert directly ties the reference to the exact conversion; otherwise the table
  // could end up being compared with itself.
  auto direct = scan_convert(densities, *params.profile, params, pool);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(std::ranges::equal(exact->values(), direct->values())) << "table off is the exact conversion";

  // Display values (0 … 1). Measured: 36³ tetrahedral max 0.050 mean 0.0017, trilinear
  // max 0.052 mean 0.0022, 64³ tetrahedral max 0.030 mean 0.0006. The largest errors sit
  // on saturated blues (cyan and magenta near 3, yellow low), where the PQ axis is coarse
  // and gamut compression bends the result.
  struct Case {
    stages::LutResolution resolution;
    stages::LutInterpolation interpolation;
    float max_error;
    double mean_error;
  };
  for (const Case& c : {Case{stages::LutResolution::Medium, stages::LutInterpolation::Tetrahedral, 0.06f, 0.002},
                        Case{stages::LutResolution::Medium, stages::LutInterpolation::Trilinear, 0.06f, 0.0025},
                        Case{stages::LutResolution::Large, stages::LutInterpolation::Tetrahedral, 0.035f, 0.0008}}) {
    // The first two cases differ only in interpolation, which scanner_lut_key_hash leaves out, as
    // the next test shows.
    s.lut = {true, c.resolution, c.interpolation};
    auto table = stages::convert_on_host(tables, s, params, densities, pool);
    ASSERT_TRUE(table) << table.error();
    const TableError e = compare(*table, *exact);
    // Printed so the measured figures can be set against the limits, which sit a little above
    // them: 0.06 for a measured maximum of 0.050, for example.
    std::printf("scanner table %u³ %s: max %.5f mean %.6f\n", stages::lut_nodes(c.resolution),
                c.interpolation == stages::LutInterpolation::Tetrahedral ? "tetrahedral" : "trilinear", e.max, e.mean);
    EXPECT_LT(e.max, c.max_error);
    EXPECT_LT(e.mean, c.mean_error);
  }
}

TEST(ScannerHost, TableKeyIgnoresTheReadAndFollowsWhatTheTableHolds) {
  RunContext run;
  run.paper_profile = stock("kodak_supra_endura");
  ScannerSettings s;
  const ScanParams p = build_scan_params(run, s);
  const std::uint64_t base = stages::scanner_lut_key_hash(s, p);
  ScannerSettings t = s;
  // Interpolation and the on switch affect how a table is read, not what it holds, so changing
  // them must not cause a new bake.
  t.lut.interpolation = stages::LutInterpolation::Trilinear;
  t.lut.enabled = false;
  EXPECT_EQ(stages::scanner_lut_key_hash(t, p), base);
  struct Case {
    const char* what;
    void (*change)(ScannerSettings&, ScanParams&);
  };
  // Each entry changes one input that shapes the table's contents. Gains of 1, 1, 1 alter no
  // colour but still change the key, because having gains at all counts.
  const Case changes[] = {
      {"contrast", [](ScannerSettings& s, ScanParams&) { s.tone_contrast = 1.2f; }},
      {"gamut space", [](ScannerSettings& s, ScanParams&) { s.gamut.space = gamut::GamutSpace::Cam16Ucs; }},
      {"resolution", [](ScannerSettings& s, ScanParams&) { s.lut.resolution = stages::LutResolution::Large; }},
      {"levels", [](ScannerSettings&, ScanParams& p) { p.levels = PrintLevels{1.1f, 0.0f}; }},
      {"gains", [](ScannerSettings&, ScanParams& p) { p.gains = std::array<float, 3>{1, 1, 1}; }},
      {"stock", [](ScannerSettings&, ScanParams& p) { p.profile = stock("kodak_gold_200"); }},
  };
  for (const Case& c : changes) {
    // Fresh copies for each case keep the changes from adding up, so a differing key can be traced
    // to the one named input.
    ScannerSettings cs = s;
    ScanParams cp = p;
    c.change(cs, cp);
    EXPECT_NE(stages::scanner_lut_key_hash(cs, cp), base) << c.what;
  }
  // With an inversion the table stops at linear RGB: tone and gamut space do not re-bake.
  ScanParams inverted = p;
  // A default-constructed inversion is enough here: its being set is what switches the key to the
  // linear form.
  inverted.inversion = std::make_shared<const NegativeInversion>();
  const std::uint64_t linear = stages::scanner_lut_key_hash(s, inverted);
  EXPECT_NE(linear, base);
  ScannerSettings toned = s;
  toned.tone_contrast = 1.4f;
  toned.gamut.space = gamut::GamutSpace::Cam16Ucs;
  toned.negative_contrast = 2.0f;
  EXPECT_EQ(stages::scanner_lut_key_hash(toned, inverted), linear);
  // The gamut switch still counts in the linear form, although the choice of gamut space does not.
  toned.gamut.enabled = false;
  EXPECT_NE(stages::scanner_lut_key_hash(toned, inverted), linear);
}

}  // namespace
}  // namespace talvane::film_simulation
