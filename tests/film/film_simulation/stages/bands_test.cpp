/*
 * Checks the arithmetic behind the selective and colorize bands without running a stage. A ramp
 * turns one coordinate of a colour into a value, a qualifier gives the weight, and a band's
 * contribution is the product of the two. The later tests build on that: whether a band can
 * reverse the order of colours along an axis, how band lists enter a fingerprint, and how summed
 * contributions are stored in a 64 x 64 x 64 grid and read back by interpolation. Most tests are
 * tables of cases whose label is printed on failure.
 */
#include "film_simulation/stages/bands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "film_simulation/core/fingerprint.hpp"

namespace talvane::film_simulation {
namespace {

using spectral::Vec3;
using stages::ColorizeBand;
using stages::Ramp;
using stages::SelectiveBand;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Selects everything at full opacity.
Qualifier everything() { return Qualifier{}; }

// A ramp is written as axis, d0, v0, d1, v1 and read with lightness, chroma and hue, of which it
// uses the one its axis names. The position between the anchors goes through a smoothstep: for
// 0.2..0.8 read at 0.5 it is 0.3 / 0.6 = 0.5, which smoothstep leaves at 0.5, giving 2 + 0.5 x 2 =
// 3.
TEST(Ramp, ValueAlongItsDriver) {
  struct Case {
    const char* what;
    Ramp ramp;
    float l, c, h;
    float value;
  };
  // A hue is first moved by whole turns to lie near the middle of the anchors. For -10..10 the
  // middle is 0, so 355 becomes -5, a quarter of the way along. Anchors 350..10 are not taken
  // across the wrap: they descend through 180, so hue 5 lies past d1 and gives v1.
  const Case cases[] = {
      {"equal anchors give v0", {Axis::Lightness, 0.5f, 2.0f, 0.5f, 4.0f}, 0.9f, 0, 0, 2.0f},
      {"anchors closer than 1e-6 give v0", {Axis::Lightness, 0.5f, 2.0f, 0.5000001f, 4.0f}, 0.9f, 0, 0, 2.0f},
      {"midway", {Axis::Lightness, 0.2f, 2.0f, 0.8f, 4.0f}, 0.5f, 0, 0, 3.0f},
      {"before the first anchor", {Axis::Lightness, 0.2f, 2.0f, 0.8f, 4.0f}, 0.0f, 0, 0, 2.0f},
      {"after the second anchor", {Axis::Lightness, 0.2f, 2.0f, 0.8f, 4.0f}, 1.0f, 0, 0, 4.0f},
      {"a smoothstep between", {Axis::Lightness, 0.0f, 0.0f, 1.0f, 1.0f}, 0.25f, 0, 0, smoothstep(0.25f)},
      {"descending anchors, at d0", {Axis::Lightness, 0.8f, 2.0f, 0.2f, 4.0f}, 0.8f, 0, 0, 2.0f},
      {"descending anchors, past d1", {Axis::Lightness, 0.8f, 2.0f, 0.2f, 4.0f}, 0.0f, 0, 0, 4.0f},
      {"chroma driver", {Axis::Chroma, 0.0f, 0.0f, 0.2f, 1.0f}, 0.9f, 0.1f, 0, 0.5f},
      {"hue 0 read as 360, midway of 350..370", {Axis::Hue, 350.0f, 2.0f, 370.0f, 4.0f}, 0.5f, 0.1f, 0.0f, 3.0f},
      {"hue 0 beyond d0 of 350..10", {Axis::Hue, 350.0f, 2.0f, 10.0f, 4.0f}, 0.5f, 0.1f, 0.0f, 2.0f},
      {"hue 5 beyond d1 of 350..10", {Axis::Hue, 350.0f, 2.0f, 10.0f, 4.0f}, 0.5f, 0.1f, 5.0f, 4.0f},
      {"hue 355 in -10..10 read as -5", {Axis::Hue, -10.0f, 0.0f, 10.0f, 1.0f}, 0.5f, 0.1f, 355.0f,
       smoothstep(0.25f)},
  };
  // The chroma case also passes lightness 0.9, so reading the wrong coordinate would give 1
  // instead of 0.5.
  for (const auto& c : cases) EXPECT_NEAR(c.ramp.at(c.l, c.c, c.h), c.value, 1e-5f) << c.what;
}

TEST(SelectiveBandAdjustment, WeightedByTheQualifier) {
  SelectiveBand band;
  band.qualifier = everything();
  // Both anchors of each ramp hold the same value, so the results depend on the weight alone and
  // not on the colour passed in.
  band.hue = {Axis::Hue, 0, 30.0f, 360, 30.0f};
  band.chroma = {Axis::Chroma, 0, -0.5f, 0.37f, -0.5f};
  band.lightness = {Axis::Lightness, 0, 0.1f, 1, 0.1f};
  struct Case {
    const char* what;
    float opacity;
    Vec3 result;
  };
  // Results are in the order hue, chroma, lightness. The NaN row matters because comparisons with
  // NaN are false: a guard that merely skips weights <= 0 would let it through and spoil all three
  // components.
  const Case cases[] = {
      {"full weight", 1.0f, {30.0f, -0.5f, 0.1f}},
      {"half weight", 0.5f, {15.0f, -0.25f, 0.05f}},
      {"zero weight adds nothing", 0.0f, {0, 0, 0}},
      {"negative weight adds nothing", -1.0f, {0, 0, 0}},
      {"NaN weight adds nothing", NaN, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    band.qualifier.opacity = c.opacity;
    const Vec3 r = selective_band_adjustment(band, 0.5f, 0.1f, 120.0f);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r[i], c.result[i]) << c.what << ", component " << i;
  }
}

// The vector is amount x weight x (cos, sin) of the target hue. At 180 degrees with half weight
// that is 0.05 x 0.5 x (-1, 0) = (-0.025, 0).
TEST(ColorizeBandVector, PointsAtTheTargetHue) {
  struct Case {
    const char* what;
    float target, opacity, l;
    std::array<float, 2> delta;
  };
  const Case cases[] = {
      {"target 0", 0.0f, 1.0f, 0.5f, {0.05f, 0.0f}},
      {"target 90", 90.0f, 1.0f, 0.5f, {0.0f, 0.05f}},
      {"target 180 at half weight", 180.0f, 0.5f, 0.5f, {-0.025f, 0.0f}},
      {"amount follows its ramp", 0.0f, 1.0f, 1.0f, {0.1f, 0.0f}},
      {"no weight", 90.0f, 0.0f, 0.5f, {0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    ColorizeBand band;
    band.qualifier = everything();
    band.qualifier.opacity = c.opacity;
    band.target_hue_deg = c.target;
    // The amount doubles between lightness 0.5 and 1, so the case at lightness 1 shows that the
    // ramp is read at the pixel's own lightness.
    band.amount = {Axis::Lightness, 0.5f, 0.05f, 1.0f, 0.1f};
    const auto d = colorize_band_vector(band, c.l, 0.02f, -0.01f);
    EXPECT_NEAR(d[0], c.delta[0], 1e-7f) << c.what;
    EXPECT_NEAR(d[1], c.delta[1], 1e-7f) << c.what;
  }
}

// An axis folds when coordinate plus offset stops rising, so that two colours swap order. This
// needs an offset that changes with the same coordinate and falls faster than it rises, a slope
// below -1; an offset driven by another axis is constant along this one.
TEST(SelectiveBandFolds, OnlyAnAxisDrivenByItselfCanFold) {
  const auto band = [](Ramp hue, Ramp lightness) {
    SelectiveBand b;
    b.qualifier = everything();
    b.hue = hue;
    b.lightness = lightness;
    b.chroma = {Axis::Chroma, 0, -5.0f, 0.37f, 5.0f};  // steep, but chroma never folds
    return b;
  };
  const Ramp flat_hue{Axis::Hue, 0, 0, 360, 0};
  const Ramp flat_l{Axis::Lightness, 0, 0, 1, 0};
  // Lightness 0.2 moves to 0.7 and 0.8 moves to 0.3, so the order is reversed in between.
  const Ramp steep_down_l{Axis::Lightness, 0.2f, 0.5f, 0.8f, -0.5f};
  SelectiveBand narrow = band(flat_hue, steep_down_l);
  // The full-weight plateau runs from 0.9 to 1.0, beyond the ramp's last anchor at 0.8, so the
  // offset is constant there and nothing folds.
  narrow.qualifier.lightness = AxisWindow{Axis::Lightness, {0.0f, 0.9f, 1.0f, 1.0f}, 1, 1, true};
  SelectiveBand empty_plateau = band(flat_hue, steep_down_l);
  // The plateau is the single point 0.5. It lies in the steepest part of the ramp, but one point
  // has no neighbour to swap with.
  empty_plateau.qualifier.lightness = AxisWindow{Axis::Lightness, {0.0f, 0.5f, 0.5f, 1.0f}, 1, 1, true};
  struct Case {
    const char* what;
    SelectiveBand b;
    Axis axis;
    bool folds;
  };
  // The hue ramp from 40 to -40 sends 100 to 140 and 120 to 80, which folds. The gentle one falls
  // 10 over 20 degrees; even at the smoothstep's steepest, 1.5 times the average, its slope is
  // -0.75, so order holds.
  const Case cases[] = {
      {"chroma", band(flat_hue, flat_l), Axis::Chroma, false},
      {"a constant hue rotation keeps order", band({Axis::Hue, 0, 40, 360, 40}, flat_l), Axis::Hue, false},
      {"a constant rotation across the wrap", band({Axis::Hue, -10, 90, 10, 90}, flat_l), Axis::Hue, false},
      {"a rotation that turns back", band({Axis::Hue, 100, 40, 120, -40}, flat_l), Axis::Hue, true},
      {"a gentle rotation", band({Axis::Hue, 100, 5, 120, -5}, flat_l), Axis::Hue, false},
      {"a rotation driven by lightness", band({Axis::Lightness, 0.2f, 90, 0.3f, -90}, flat_l), Axis::Hue, false},
      {"a lightness offset falling faster than L rises", band(flat_hue, steep_down_l), Axis::Lightness, true},
      {"a gentle lightness offset", band(flat_hue, {Axis::Lightness, 0.2f, 0.1f, 0.8f, -0.1f}), Axis::Lightness,
       false},
      {"a lightness offset driven by chroma", band(flat_hue, {Axis::Chroma, 0.0f, 0.5f, 0.01f, -0.5f}),
       Axis::Lightness, false},
      {"sampled only over the band's own plateau", narrow, Axis::Lightness, false},
      {"a plateau of no width", empty_plateau, Axis::Lightness, false},
  };
  for (const auto& c : cases) EXPECT_EQ(selective_band_folds(c.b, c.axis), c.folds) << c.what;
}

TEST(BandsHash, ListLengthFirstAndTheStageFingerprintBuildsOnIt) {
  const auto finish = [](auto&& feed) {
    SipHasher13 h;
    feed(h);
    return h.finish();
  };
  // An empty list still feeds its length, as a 64-bit zero, so it does not hash like no input at
  // all.
  SipHasher13 count_only;
  count_only.write_u64(0);
  EXPECT_EQ(finish([](SipHasher13& h) { selective_bands_hash({}, h); }), count_only.finish());
  EXPECT_EQ(finish([](SipHasher13& h) { colorize_bands_hash({}, h); }), count_only.finish());

  stages::SelectiveSettings s;
  s.enabled = true;
  s.bands.resize(2);
  s.bands[1].hue.v1 = 12.0f;
  // The enabled flag goes in as one byte ahead of the list. Changing this order or width changes
  // the fingerprint.
  EXPECT_EQ(fingerprint(s), finish([&](SipHasher13& h) {
              h.write_u8(1);
              selective_bands_hash(s.bands, h);
            }));
  stages::ColorizeSettings c;
  c.bands.resize(3);
  c.bands[2].target_hue_deg = 10.0f;
  // The enabled flag was left at its default, so the leading byte is 0 here.
  EXPECT_EQ(fingerprint(c), finish([&](SipHasher13& h) {
              h.write_u8(0);
              colorize_bands_hash(c.bands, h);
            }));
}

TEST(BandField, GridPointsAndTrilinearRead) {
  const Vec3 first = band_field_point(0, 0, 0);
  const Vec3 last = band_field_point(63, 63, 63);
  EXPECT_FLOAT_EQ(first[0], -0.01f);
  EXPECT_FLOAT_EQ(first[1], -0.36f);
  EXPECT_FLOAT_EQ(first[2], -0.36f);
  EXPECT_NEAR(last[0], 1.08f, 1e-6f);
  EXPECT_NEAR(last[1], 0.31f, 1e-6f);
  EXPECT_NEAR(last[2], 0.31f, 1e-6f);

  // Trilinear reads reproduce a field that is linear in each coordinate, so a mix-up of
  // the axes or of the cell layout shows.
  const auto linear = [](const Vec3& lab) { return std::array<float, 2>{lab[0] + 2 * lab[1] + 4 * lab[2], -lab[1]}; };
  const auto same = [](const Vec3& lab) { return lab; };
  // The arguments are two values per cell, one band, the mapping of the cell's point, and the
  // function that adds a band. That function must add to its output, not assign, because the bands
  // share the cell.
  const std::vector<float> cells = *fill_band_field(2, 1, same, [&](std::size_t, const Vec3& lab, std::span<float> out) {
    const auto v = linear(lab);
    out[0] += v[0];
    out[1] += v[1];
  });
  ASSERT_EQ(cells.size(), 64u * 64u * 64u * 2u);
  const Vec3 points[] = {{0.5f, 0.0f, 0.0f}, {0.123f, -0.2f, 0.17f}, {1.0f, 0.3f, -0.35f}};
  for (const Vec3& p : points) {
    const auto read = read_band_field<2>(cells, p);
    EXPECT_NEAR(read[0], linear(p)[0], 1e-5f) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_NEAR(read[1], linear(p)[1], 1e-5f);
  }
  // Beyond the grid the border cells are read; a coordinate that is not finite reads 0.
  EXPECT_NEAR(read_band_field<2>(cells, {2.0f, 0.0f, 0.0f})[0], linear({1.08f, 0.0f, 0.0f})[0], 1e-5f);
  // The coordinate -1 is held at the border -0.36, and the second channel stores its negative,
  // hence 0.36.
  EXPECT_NEAR(read_band_field<2>(cells, {0.5f, -1.0f, 0.0f})[1], 0.36f, 1e-6f);
  for (const Vec3& p : {Vec3{NaN, 0, 0}, Vec3{0.5f, std::numeric_limits<float>::infinity(), 0}}) {
    const auto read = read_band_field<2>(cells, p);
    EXPECT_EQ(read[0], 0.0f);
    EXPECT_EQ(read[1], 0.0f);
  }
}

// The bands are summed one after another, in list order, and a cancel raised while one
// is added is noticed before the next: no later band is started and no field is given.
TEST(FillBandField, BandAfterBandAndACancelBetweenThem) {
  // Band i adds (i + 1) times the point's lightness, the point taken as twice the cell's.
  const auto doubled = [](const Vec3& lab) { return Vec3{2.0f * lab[0], lab[1], lab[2]}; };
  const auto by_band = [](std::size_t band, const Vec3& p, std::span<float> out) {
    out[0] += static_cast<float>(band + 1) * p[0];
  };
  const auto cells = fill_band_field(1, 3, doubled, by_band);
  ASSERT_TRUE(cells);
  const Vec3 point = band_field_point(5, 7, 40);
  // The first coordinate varies fastest and the third slowest, so cell (5, 7, 40) is at index
  // 164293. The factor 12 is (1 + 2 + 3) for the three bands times 2 for the doubled lightness.
  EXPECT_FLOAT_EQ((*cells)[(40 * 64 + 7) * 64 + 5], 12.0f * point[0]);

  // Atomics allow the callback to run on several threads at once.
  std::atomic<bool> cancel{false};
  std::atomic<std::size_t> last_band{0};
  const auto cancelled = fill_band_field(
      1, 5, doubled,
      [&](std::size_t band, const Vec3&, std::span<float>) {
        last_band = std::max<std::size_t>(last_band, band);
        // The flag goes up while band 1 is being added, so cells of that band may still follow,
        // but band 2 must not begin.
        if (band == 1) cancel = true;
      },
      &cancel);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(last_band, 1u) << "band 2 was never started";
}

}  // namespace
}  // namespace talvane::film_simulation
