#include "film_simulation/scan/negative_inversion.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "film_simulation/film/couplers.hpp"
#include "film_simulation/scan/calibrations.hpp"
#include "film_simulation/stages/spectral_stage.hpp"

namespace talvane::film_simulation {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A ramp from -2 to +2 relative to mid-grey, 1/16 apart; mid-grey is sample 32.
constexpr CalibrationRamp RAMP{-2.0f, 0.0625f};

float ramp_y(std::size_t j) { return RAMP.start + RAMP.step * static_cast<float>(j); }

using Response = std::function<float(std::size_t j)>;  // scan value of ramp sample j

// A plain negative: density rises linearly with exposure, so the scan falls.
float plain(std::size_t j) { return std::pow(10.0f, -(0.3f + 0.7f * (ramp_y(j) + 2.0f))); }

// A negative whose scan rises again above +1: two runs.
float folded(std::size_t j) {
  const float y = ramp_y(j);
  const float density = y <= 1.0f ? 0.3f + 0.7f * (y + 2.0f) : 0.3f + 2.1f - 0.7f * (y - 1.0f);
  return std::pow(10.0f, -density);
}

HostFrame scan_of(const Response& r, const Response& g, const Response& b) {
  HostFrame f = HostFrame::zeros(CalibrationRamp::SAMPLES, 1);
  for (std::size_t j = 0; j < CalibrationRamp::SAMPLES; ++j) {
    f.at(0, j, 0) = r(j);
    f.at(0, j, 1) = g(j);
    f.at(0, j, 2) = b(j);
  }
  return f;
}

NegativeInversion invert(const HostFrame& scan, NegativeInversionSettings s = {}) {
  Result<NegativeInversion> inv = invert_scanned_ramp("test_film", RAMP, scan, s, 7);
  EXPECT_TRUE(inv.has_value()) << inv.error();
  return inv.value_or(NegativeInversion{});
}

std::array<float, 3> transfer(const NegativeInversion& inv, std::array<float, 3> pixel) {
  inv.apply(pixel);
  return pixel;
}

std::array<float, 3> scanned_at(std::size_t j) { return {plain(j), plain(j), plain(j)}; }

TEST(NegativeInversionCurves, InterpSortedReadsEndsExactHitsAndBetween) {
  const std::vector<CalibrationPoint> pts{{-1.0f, 10.0f}, {0.0f, 20.0f}, {2.0f, 40.0f}};
  struct Case {
    float x;
    float y;
  };
  for (const Case c : {Case{-5.0f, 10.0f}, Case{-1.0f, 10.0f}, Case{0.0f, 20.0f}, Case{1.0f, 30.0f},
                       Case{-0.5f, 15.0f}, Case{2.0f, 40.0f}, Case{9.0f, 40.0f}})
    EXPECT_FLOAT_EQ(interp_sorted(pts, c.x), c.y) << c.x;
  const std::vector<CalibrationPoint> one{{3.0f, 5.0f}};
  EXPECT_EQ(interp_sorted(one, -1.0f), 5.0f);
  EXPECT_EQ(interp_sorted(one, 7.0f), 5.0f);
  EXPECT_DEATH(interp_sorted(pts, NaN), "scans are finite");
}

TEST(NegativeInversionCurves, AtPicksTheBranchNearestTheHint) {
  // Two runs covering [0, 1]: one rising from y 0 to 1, one rising from 3 to 4.
  const InversionCurve two{{{{0.0f, 0.0f}, {1.0f, 1.0f}}, {{0.0f, 3.0f}, {1.0f, 4.0f}}}, {}};
  EXPECT_FLOAT_EQ(two.at(0.5f, 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(two.at(0.5f, 3.2f), 3.5f);
  EXPECT_FLOAT_EQ(two.at(0.5f, 2.0f), 0.5f);  // equally near: the earlier run

  // Left of every run: the first y of the run that starts nearest.
  const InversionCurve apart{{{{2.0f, 5.0f}, {3.0f, 6.0f}}, {{1.0f, 7.0f}, {1.5f, 8.0f}}}, {}};
  EXPECT_FLOAT_EQ(apart.at(0.0f, 5.0f), 7.0f);
  EXPECT_FLOAT_EQ(apart.at(9.0f, 7.0f), 6.0f);

  // A span covering x holds the hint within its exposures; an inside candidate beats any
  // outside one.
  const InversionCurve spanned{{{{2.0f, 5.0f}, {3.0f, 6.0f}}}, {{0.0f, 1.0f, -1.0f, 1.0f}}};
  EXPECT_FLOAT_EQ(spanned.at(0.5f, 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(spanned.at(0.5f, 4.0f), 1.0f);
  EXPECT_FLOAT_EQ(spanned.at(1.5f, 0.0f), 5.0f);

  // A single-valued curve ignores the hint.
  const InversionCurve single{{{{0.0f, 0.0f}, {1.0f, 2.0f}}}, {}};
  EXPECT_FLOAT_EQ(single.at(0.25f, 100.0f), 0.5f);

  const InversionCurve empty{{}, {{0.0f, 1.0f, 0.0f, 1.0f}}};
  EXPECT_DEATH(empty.at(5.0f, 0.0f), "a calibrated channel keeps at least one run");
  const InversionCurve disordered{{{{1.0f, 0.0f}, {0.0f, 1.0f}}, {{0.0f, 0.0f}, {1.0f, 1.0f}}}, {}};
  EXPECT_DEATH(disordered.at(0.5f, 0.0f), "min > max, or either was NaN");
}

TEST(NegativeInversionCurves, PositiveCurvePieces) {
  // The ramp's pieces meet with equal value and slope at both knots.
  for (const float knot : {-0.90309f, 0.60206f}) {
    const float h = 1e-3f;
    EXPECT_NEAR(shadow_ramp_curve(knot - h), shadow_ramp_curve(knot) - h * (knot < 0 ? 1.0f : 0.0f), 2e-6f);
    EXPECT_NEAR(shadow_ramp_curve(knot + h), shadow_ramp_curve(knot) + h * (knot < 0 ? 1.0f : 0.0f), 2e-6f);
  }
  EXPECT_NEAR(shadow_ramp_curve(-0.90309f), -0.632163f, 1e-6f);
  EXPECT_EQ(shadow_ramp_curve(5.0f), 0.120412f);
  EXPECT_NEAR(shadow_ramp_curve(-3.0f), -3.0f + 0.90309f - 0.632163f, 1e-6f);

  // Without the ramp the positive is a power law of slope `contrast` in log-log; with it
  // the slope gains 0.35 deep in the shadows.
  EXPECT_NEAR(std::log10(positive_curve(1.5f, 0.0f, -2.0f) / positive_curve(1.5f, 0.0f, -1.0f)), -1.5f, 1e-5f);
  EXPECT_NEAR(std::log10(positive_curve(1.5f, 0.35f, -3.0f) / positive_curve(1.5f, 0.35f, -2.0f)), -1.85f, 1e-5f);
  EXPECT_NEAR(positive_curve(1.5f, 0.35f, 1.0f) / positive_curve(1.5f, 0.0f, 1.0f), std::pow(10.0f, 0.35f * 0.120412f),
              1e-5f);

  EXPECT_EQ(soft_shoulder(0.5f), 0.5f);
  EXPECT_EQ(soft_shoulder(0.8f), 0.8f);
  EXPECT_NEAR(soft_shoulder(0.9f), 0.8f + 0.2f * 0.5f / 1.5f, 1e-6f);
  EXPECT_LT(soft_shoulder(1e6f), 1.0f);
}

TEST(NegativeInversionCalibration, ReferenceIsTheWidestSingleValuedChannelLaterOnTies) {
  EXPECT_EQ(invert(scan_of(plain, plain, plain)).reference, 2u);
  EXPECT_EQ(invert(scan_of(plain, plain, folded)).reference, 1u);
  // Channel 1 loses its first ten samples, so its range is narrower than channel 0's.
  const auto clipped = [](std::size_t j) { return j < 10 ? 0.0f : plain(j); };
  EXPECT_EQ(invert(scan_of(plain, clipped, folded)).reference, 0u);
}

TEST(NegativeInversionCalibration, FoldIsResolvedAgainstTheReferenceExposure) {
  const NegativeInversion inv = invert(scan_of(plain, plain, folded));
  ASSERT_EQ(inv.curves[2].runs.size(), 2u);
  for (const InversionRun& run : inv.curves[2].runs) EXPECT_LT(run.front().x, run.back().x);
  // At +1.5 the folded channel scans as it does at +0.5; the reference settles it.
  const std::size_t j = 56;  // y = 1.5
  ASSERT_FLOAT_EQ(ramp_y(j), 1.5f);
  const std::array<float, 3> y = inv.log_exposures({plain(j), plain(j), folded(j)});
  EXPECT_FLOAT_EQ(y[1], 1.5f);
  EXPECT_NEAR(y[2], 1.5f, 1e-5f);
  const std::array<float, 3> low = inv.log_exposures({plain(40), plain(40), folded(40)});
  EXPECT_NEAR(low[2], 0.5f, 1e-5f);
}

TEST(NegativeInversionCalibration, FlatStretchesBecomeSpansOnlyWhereARunOverlapsThem) {
  // Flat for the first ten samples (no run passes through that value), then falling.
  const auto flat_start = [](std::size_t j) { return plain(std::max<std::size_t>(j, 9)); };
  NegativeInversion inv = invert(scan_of(flat_start, plain, plain));
  EXPECT_TRUE(inv.curves[0].spans.empty());
  ASSERT_EQ(inv.curves[0].runs.size(), 1u);
  // The dropped stretch takes no part in the base: the flat scan is the base exposure,
  // which comes out at the flare level.
  EXPECT_FLOAT_EQ(transfer(inv, scanned_at(9))[0], 0.0f);

  // Falling to sample 40, then a steep step back up to a stretch that drifts by less than
  // 0.04 step per sample inside the first run's range: the step is a run of two points and
  // the stretch a kept span.
  const auto stepped = [](std::size_t j) {
    if (j <= 40) return plain(j);
    return std::pow(10.0f, -1.0f + 0.001f * static_cast<float>(j - 41));
  };
  inv = invert(scan_of(plain, stepped, plain));
  const InversionCurve& c = inv.curves[1];
  ASSERT_EQ(c.runs.size(), 2u);
  EXPECT_EQ(c.runs[0].size(), 41u);
  EXPECT_EQ(c.runs[1].size(), 2u);
  ASSERT_EQ(c.spans.size(), 1u);
  EXPECT_FLOAT_EQ(c.spans[0].y_lo, ramp_y(41));
  EXPECT_FLOAT_EQ(c.spans[0].y_hi, ramp_y(64));
  EXPECT_NEAR(c.spans[0].x_lo, -1.0f, 1e-6f);
  EXPECT_NEAR(c.spans[0].x_hi, -1.0f + 0.023f, 1e-5f);
}

TEST(NegativeInversionCalibration, FailuresNameTheStockAndTheFirstFailingChannel) {
  const auto zero = [](std::size_t) { return 0.0f; };
  const auto three = [](std::size_t j) { return j < 3 ? plain(j) : NaN; };
  const auto above_midgray = [](std::size_t j) { return j < 34 ? -1.0f : plain(j); };
  struct Case {
    HostFrame scan;
    std::string message;
  };
  Case cases[] = {
      {scan_of(plain, zero, zero), "'test_film' channel 1 does not respond as a negative; nothing to invert"},
      {scan_of(three, plain, plain), "'test_film' channel 0 does not respond as a negative; nothing to invert"},
      {scan_of(folded, folded, folded),
       "'test_film' has no single-valued channel under this light; nothing to resolve a fold against"},
      {scan_of(plain, above_midgray, plain),
       "'test_film' channel 1: the toe reaches midgray; the film's base and midgray scans are not separable"},
  };
  for (const Case& c : cases) {
    const Result<NegativeInversion> inv = invert_scanned_ramp("test_film", RAMP, c.scan, {}, 0);
    ASSERT_FALSE(inv.has_value()) << c.message;
    EXPECT_EQ(inv.error(), c.message);
  }
}

TEST(NegativeInversionTransfer, MidGreyBaseAndFlare) {
  struct Case {
    float contrast;
    float flare_setting;
    float flare;
  };
  for (const Case c : {Case{1.5f, 0.0f, 0.0f}, Case{0.8f, 0.01f, 0.01f}, Case{2.5f, 0.05f, 0.01f},
                       Case{1.5f, -0.5f, 0.0f}}) {
    NegativeInversionSettings s;
    s.negative_contrast = c.contrast;
    s.negative_flare = c.flare_setting;
    const NegativeInversion inv = invert(scan_of(plain, plain, plain), s);
    EXPECT_EQ(inv.flare, c.flare);
    const std::array<float, 3> grey = transfer(inv, scanned_at(32));
    const std::array<float, 3> base = transfer(inv, scanned_at(0));
    for (std::size_t ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(grey[ch], 0.184f * (1.0f - c.flare) + c.flare, 1e-6f) << c.contrast;
      EXPECT_NEAR(base[ch], c.flare, 1e-7f) << c.contrast;
    }
  }
}

TEST(NegativeInversionTransfer, ExposureOffsetShoulderAndUnreadableValues) {
  NegativeInversionSettings s;
  s.negative_exposure_ev = 1.0f;
  const NegativeInversion brighter = invert(scan_of(plain, plain, plain), s);
  EXPECT_FLOAT_EQ(brighter.exposure, 0.30103f);
  // Mid-grey maps to M = P(E) before the shoulder.
  const float m = positive_curve(1.5f, 0.35f, 0.30103f);
  EXPECT_FLOAT_EQ(brighter.midgray_level, m);
  EXPECT_NEAR(transfer(brighter, scanned_at(32))[1], soft_shoulder(m), 1e-6f);

  // Zero, negative and NaN scans read as 1e-6, beyond the run's densest end: they give
  // the end's exposure, the brightest positive, below 1.
  const NegativeInversion inv = invert(scan_of(plain, plain, plain));
  const std::array<float, 3> floor = transfer(inv, {1e-6f, 1e-6f, 1e-6f});
  EXPECT_EQ(transfer(inv, {0.0f, -3.0f, NaN}), floor);
  EXPECT_EQ(floor, transfer(inv, scanned_at(64)));
  EXPECT_GT(floor[0], 0.8f);
  EXPECT_LT(floor[0], 1.0f);
  // Beyond the thinnest end: the base exposure.
  EXPECT_EQ(transfer(inv, {1.0f, 1.0f, 1.0f}), transfer(inv, scanned_at(0)));

  // A group of pixels is transferred pixel by pixel.
  std::vector<float> group{plain(0), plain(0), plain(0), plain(32), plain(32), plain(32)};
  inv.apply(group);
  EXPECT_NEAR(group[0], 0.0f, 1e-7f);
  EXPECT_NEAR(group[5], 0.184f, 1e-6f);
}

TEST(NegativeInversionCalibration, RampCoversEveryCurveFromBelowItsStart) {
  const std::vector<float> axis{-3.0f, -1.0f, 1.0f};
  const CalibrationRamp r = calibration_ramp(axis, {-1.5f, -1.0f, -0.5f});
  EXPECT_FLOAT_EQ(r.start, -3.0f + 0.5f - 0.3f);
  EXPECT_FLOAT_EQ(r.start + 64.0f * r.step, 1.0f + 1.5f);

  const HostFrame f = ramp_frame(1, 65, {-1.5f, -1.0f, -0.5f}, r.start, r.step);
  EXPECT_FLOAT_EQ(f.at(0, 0, 0), -1.5f + r.start);
  EXPECT_FLOAT_EQ(f.at(0, 64, 2), -0.5f + r.start + r.step * 64.0f);
  const HostFrame g = channel_frame(2, 3, {0.1f, 0.2f, 0.3f});
  EXPECT_EQ(g.at(1, 2, 0), 0.1f);
  EXPECT_EQ(g.at(1, 2, 2), 0.3f);
}

TEST(NegativeInversionCalibration, FingerprintSeparatesEveryInput) {
  const InversionInputs base{1, "D50", std::nullopt, false, 0, std::nullopt, {}};
  std::vector<InversionInputs> variants(9, base);
  variants[0].film_fingerprint = 2;
  variants[1].scan_illuminant = "D55";
  variants[2].exposure_illuminant = "";
  variants[3].adaptation = true;
  variants[4].input_mode = 1;
  variants[5].couplers_fingerprint = 0;
  variants[6].settings.negative_contrast = 1.6f;
  variants[7].settings.negative_shadow_ramp = false;
  variants[8].settings.negative_flare = 0.001f;
  std::vector<std::uint64_t> seen{inversion_fingerprint(base)};
  for (const InversionInputs& v : variants) seen.push_back(inversion_fingerprint(v));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  // The terminator keeps the scan light's bytes from running into the exposure light's.
  InversionInputs a = base, b = base;
  a.scan_illuminant = "D5";
  a.exposure_illuminant = "0";
  b.exposure_illuminant = "50";
  EXPECT_NE(inversion_fingerprint(a), inversion_fingerprint(b));
  EXPECT_EQ(inversion_fingerprint(base), inversion_fingerprint(InversionInputs(base)));
}

// Through the film and the scanner: a calibration inverts the film's own mid-grey patch,
// scanned the same way, to 0.184 in every channel. Every negative of the library
// calibrates without couplers; with them, Gold 200 (whose blue channel folds back, so its
// fold is resolved against the reference) and Portra 400.
TEST(NegativeInversionCalibration, LibraryNegativesInvertTheirMidGreyScanToMidGrey) {
  using stages::InputCompression;
  const auto check = [](std::string_view id, bool with_couplers) {
    const Result<film_data::Profile> film = film_data::load_profile(id);
    ASSERT_TRUE(film.has_value()) << film.error();
    const DirModel couplers(CouplerMatrix::for_profile(*film).matrix, film->data.density_curves, film->data.log_exposure, false,
                            {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 1.0f);
    const std::optional<CalibrationCouplers> dir =
        with_couplers ? std::optional(CalibrationCouplers{&couplers, 99}) : std::nullopt;
    const Result<NegativeInversion> inv = calibrate_negative_inversion(
        *film, "D50", std::nullopt, true, InputCompression::TowardLocus, dir, NegativeInversionSettings{});
    ASSERT_TRUE(inv.has_value()) << id << ": " << inv.error();
    const Result<std::array<float, 3>> grey = midgray_scan(*film, "D50", std::nullopt, true,
                                                           InputCompression::TowardLocus,
                                                           with_couplers ? &couplers : nullptr);
    ASSERT_TRUE(grey.has_value()) << grey.error();
    std::array<float, 3> out = *grey;
    inv->apply(out);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(out[c], 0.184f, 2e-3f) << id << " channel " << c;
  };
  for (const film_data::StockEntry& entry : film_data::FILM_STOCKS)
    if (!film_data::is_slide_film(entry.id)) check(entry.id, false);
  check("kodak_gold_200", true);
  check("kodak_portra_400", true);

  const Result<film_data::Profile> gold = film_data::load_profile("kodak_gold_200");
  ASSERT_TRUE(gold.has_value());
  // The errors of the mid-grey exposure and of the scan come back unchanged.
  const auto midgray_error = midgray_log_exposure(*gold, "X1", false, InputCompression::Off);
  ASSERT_FALSE(midgray_error.has_value());
  EXPECT_EQ(calibrate_negative_inversion(*gold, "D50", "X1", false, InputCompression::Off, std::nullopt, {}).error(),
            midgray_error.error());
  const auto scan_error = midgray_scan(*gold, "X2", std::nullopt, false, InputCompression::Off, nullptr);
  ASSERT_FALSE(scan_error.has_value());
  EXPECT_EQ(calibrate_negative_inversion(*gold, "X2", std::nullopt, false, InputCompression::Off, std::nullopt, {}).error(),
            scan_error.error());
}

}  // namespace
}  // namespace talvane::film_simulation
