/*
 * Tests film grain from its smallest parts up: the lookup on a curve's axis, the acutance's power,
 * one drawn sub-layer row, then whole density frames. The frame tests build interleaved
 * three-channel densities, many of them from a library film's own curves, send them through
 * apply_grain with a pool fitted to the frame, and judge each channel by its mean, standard
 * deviation or correlation. Those tolerances follow from the number of pixels, so a frame's size
 * and its bounds have to change together. Other tests ask for identical results instead: vector
 * against scalar code, one thread against eight, a crop against its whole frame.
 */
#include "film_simulation/film/grain.hpp"

#include <gtest/gtest.h>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "util/cpu_features.hpp"
#include "support/library_profile.hpp"

namespace talvane::film_simulation {
namespace {

// The result is dereferenced without a check, so id has to name a profile that the library holds,
// and the reference is good for as long as the library keeps that profile.
const film_data::Profile& library_film(const std::string& id) { return *talvane::testing::library_profile(id); }

// Grain with no spread: no particle size, no blur, no acutance.
GrainParams plain_params(const film_data::Profile& film, Statistics statistics, float pitch_um = 6.0f) {
  // The film supplies the granularity, minimum density, uniformity and sub-layer areas; the fields
  // not set below keep their defaults, which the tests rely on for amount and luma.
  const StockGrainParams stock = stock_grain_params(film);
  GrainParams p;
  p.pixel_pitch_um = pitch_um;
  p.rms_granularity = stock.rms_granularity;
  p.density_min = stock.density_min;
  p.uniformity = stock.uniformity;
  p.sublayer_area = stock.sublayer_area;
  p.statistics = statistics;
  return p;
}

GrainParams spread_params(const film_data::Profile& film, Statistics statistics) {
  GrainParams p = plain_params(film, statistics, 3.0f);
  p.particle_size_um = 16.0f;
  // Spreads are given in pixels: 5.34 / 3 = 1.78 px here and 4.2 / 3 = 1.4 px below. The divisor
  // repeats the pitch of 3 passed above, so the two have to change together.
  p.blur_px = 5.34f / 3.0f;
  p.acutance_px = 4.2f / 3.0f;
  p.acutance = 1.5f;
  p.acutance_on = true;
  return p;
}

// Every pixel at curve point i of each channel.
HostFrame flat_density(const film_data::Profile& film, std::size_t width, std::size_t height, std::size_t i) {
  // The frame starts without values, so the loops have to write every channel of every pixel.
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) f.at(y, x, c) = film.data.density_curves(i, c);
  return f;
}

// Densities along the whole curve from left to right, a little apart per channel.
HostFrame ramp_density(const film_data::Profile& film, std::size_t width, std::size_t height) {
  HostFrame f = HostFrame::uninitialised(width, height);
  // Each channel starts 3 curve points after the one before, and rows shift by 0 to 4 points. With
  // 256 points and a width of 97, x = 48 gives 48 * 256 / 97 = 126, and channel 2 in row 4 reads
  // point 126 + 6 + 4 = 136. At x = 96 the same sum is 263, which the minimum holds at the last
  // point, 255.
  const std::size_t n = film.data.density_curves.rows;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        f.at(y, x, c) = film.data.density_curves(std::min(n - 1, (x * n) / width + 3 * c + y % 5), c);
  return f;
}

Result<HostFrame> grain(const HostFrame& density, const film_data::Profile& film, const GrainParams& p) {
  BufferPool pool;
  // The pool takes height before width, the reverse of the HostFrame constructors, and has to
  // match the frame or apply_grain returns an error.
  pool.fit(density.height(), density.width(), true);
  return apply_grain(density, film, p, pool);
}

struct ChannelStats {
  double mean = 0.0;
  double sd = 0.0;
};

// Population mean and standard deviation of one channel, found by stepping through the interleaved
// values three at a time. The sums are doubles so that tens of thousands of floats do not lose the
// small variance.
ChannelStats stats_of(const HostFrame& f, std::size_t c) {
  double sum = 0.0, sum2 = 0.0;
  const auto n = static_cast<double>(f.pixel_count());
  for (std::size_t i = c; i < f.value_count(); i += 3) {
    sum += f.values()[i];
    sum2 += static_cast<double>(f.values()[i]) * f.values()[i];
  }
  const double mean = sum / n;
  // On a nearly constant channel rounding can bring the difference slightly below zero; the
  // maximum keeps the square root from returning NaN.
  return {mean, std::sqrt(std::max(sum2 / n - mean * mean, 0.0))};
}

// Pearson correlation of two channels over the same pixels: their mean product about the means,
// divided by both deviations. Both channels have to vary, as a constant one would make this 0 / 0.
double correlation(const HostFrame& f, std::size_t a, std::size_t b) {
  const ChannelStats sa = stats_of(f, a), sb = stats_of(f, b);
  double sum = 0.0;
  for (std::size_t i = 0; i < f.pixel_count(); ++i)
    sum += (f.values()[3 * i + a] - sa.mean) * (f.values()[3 * i + b] - sb.mean);
  return sum / static_cast<double>(f.pixel_count()) / (sa.sd * sb.sd);
}

// Both ends of the axis are inclusive: a query at the first point is Below and one at the last is
// Above. An inner point belongs to the segment that starts there, so 1.0 gives lo 1 and t 0. For
// 3.0 the segment from 2 to 4 gives t 0.5, which reads 40 + 0.5 * 40 = 60.
TEST(GrainBracket, PositionOnAnAscendingAxis) {
  const std::vector<float> axis{0.0f, 1.0f, 2.0f, 4.0f};
  const std::vector<float> ys{10.0f, 20.0f, 40.0f, 80.0f};
  struct Case {
    float x;
    Bracket::Kind kind;
    std::size_t lo;
    float t;
    float read;
  };
  const Case cases[] = {
      {-1.0f, Bracket::Kind::Below, 0, 0.0f, 10.0f}, {0.0f, Bracket::Kind::Below, 0, 0.0f, 10.0f},
      {0.5f, Bracket::Kind::Between, 0, 0.5f, 15.0f}, {1.0f, Bracket::Kind::Between, 1, 0.0f, 20.0f},
      {3.0f, Bracket::Kind::Between, 2, 0.5f, 60.0f}, {4.0f, Bracket::Kind::Above, 0, 0.0f, 80.0f},
      {9.0f, Bracket::Kind::Above, 0, 0.0f, 80.0f},
  };
  for (const Case& c : cases) {
    const Bracket b = bracket_of(axis, c.x);
    EXPECT_EQ(b.kind, c.kind) << c.x;
    // Off the ends just the kind and the value read are fixed; lo and t in the table are fillers
    // there.
    if (b.kind == Bracket::Kind::Between) {
      EXPECT_EQ(b.lo, c.lo) << c.x;
      EXPECT_FLOAT_EQ(b.t, c.t) << c.x;
    }
    EXPECT_FLOAT_EQ(b.read(ys), c.read) << c.x;
  }
  // An axis of one point has no segment, so a query on either side of it has to land on an end.
  const std::vector<float> one{2.0f};
  EXPECT_EQ(bracket_of(one, 1.0f).kind, Bracket::Kind::Below);
  EXPECT_EQ(bracket_of(one, 3.0f).kind, Bracket::Kind::Above);
}

// From any hint, near or far, on axes with repeated values and flat runs, a query gets
// bisection's answer to the bit, and the hint moves to its segment.
TEST(GrainBracket, NearTheLastSegmentAsBisectionFindsIt) {
  std::vector<float> fine(50);
  // Squared indices make the steps uneven: the first is about 0.005 wide and the last about 0.51,
  // so a guess based on even spacing would miss.
  for (std::size_t i = 0; i < fine.size(); ++i) fine[i] = -1.0f + 0.037f * static_cast<float>(i * i) / 7.0f;
  std::vector<float> flat{0.0f, 0.5f};
  for (int i = 0; i < 12; ++i) flat.push_back(1.0f);  // a run longer than the walk
  flat.insert(flat.end(), {1.5f, 2.0f, 2.0f, 3.0f});
  const std::vector<std::vector<float>> axes{fine, flat, {0.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 2.0f}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t a = 0; a < axes.size(); ++a) {
    const std::vector<float>& axis = axes[a];
    // The hint carries over from one query to the next, so the NaN also tests that the queries
    // after it still find their segment.
    std::vector<float> queries{axis.front(), axis.back(), axis.front() - 1.0f, axis.back() + 1.0f, nan};
    for (std::size_t i = 0; i < axis.size(); ++i) queries.push_back(axis[i]);
    for (int i = 0; i <= 300; ++i) {
      const float lo = axis.front() - 0.1f, hi = axis.back() + 0.1f;
      // 7919 leaves 93 when divided by 301, and 93 and 301 share no factor, so the 301 queries
      // visit each step of the range once while leaping about. Each leap is followed by a step of
      // the slow walk, which makes the hint alternate between far and near.
      queries.push_back(lo + (hi - lo) * static_cast<float>((i * 7919) % 301) / 300.0f);  // jumps
      queries.push_back(lo + (hi - lo) * static_cast<float>(i) / 300.0f);                 // a slow walk
    }
    // The limit lets a start lie beyond the last segment: an axis of two points gets hints 0 and
    // 3. Such a stale hint must neither change the answer nor read outside the axis.
    for (std::size_t start = 0; start < axis.size() + 2; start += 3) {
      std::size_t hint = start;
      for (const float x : queries) {
        const Bracket near = bracket_near(axis, x, hint), bisected = bracket_of(axis, x);
        ASSERT_EQ(near.kind, bisected.kind) << a << " at " << x;
        ASSERT_EQ(near.lo, bisected.lo) << a << " at " << x;
        // NaN is unequal to itself, so the two results are first compared on being NaN, and by
        // value just when they are numbers.
        ASSERT_EQ(std::isnan(near.t), std::isnan(bisected.t)) << a << " at " << x;
        if (!std::isnan(near.t)) ASSERT_EQ(near.t, bisected.t) << a << " at " << x;
        // The hint has a required value just for queries inside the axis; off the ends or at NaN
        // it is left open.
        if (bisected.kind == Bracket::Kind::Between) ASSERT_EQ(hint, bisected.lo) << a << " at " << x;
      }
    }
  }
}

// A sub-layer's drawn density has the sub-layer's density as its mean and the law's
// variance, in each regime of the Poisson sampler.
// The acutance's power against the library's, and its vector path against its scalar
// one, over densities and local means from far below the floor to far above the curve,
// with the edge values each path must treat alike.
TEST(GrainAcutance, PowerWithinAFewUlpsAndTheSameOnEitherPath) {
  std::vector<float> values;
  // Steps of 1.37 % give about 1340 densities, spread evenly over the powers of ten instead of
  // crowding at the top.
  for (float v = 1e-7f; v < 8.0f; v *= 1.0137f) values.push_back(v);
  for (float v : {0.0f, -0.0f, -0.3f, 1e-6f, 3e-38f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity()})
    values.push_back(v);
  const std::vector<float> means = {1e-9f, 1e-6f, 0.004f, 0.2f, 0.9f, 1.0f, 1.7f, 3.3f, 6.5f, -1.0f};
  for (float a : {0.05f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f}) {
    // The worst errors start again for each exponent, so a failure names the exponent it belongs
    // to.
    int near = 0, nearest = 0;
    for (float l : means) {
      // Channel 1 of interleaved pixels; the other two keep their values.
      std::vector<float> pixels(3 * values.size(), 0.25f);
      for (std::size_t i = 0; i < values.size(); ++i) pixels[3 * i + 1] = values[i];
      // acutance_row works in place, so each path gets its own copy of the same pixels.
      std::vector<float> row_scalar = pixels, row_vector = pixels;
      const std::vector<float> local(values.size(), l);
      acutance_row(row_scalar.data(), 1, local.data(), values.size(), a, false);
      // The last argument chooses the path; on a processor without AVX2 both calls take the scalar
      // one.
      acutance_row(row_vector.data(), 1, local.data(), values.size(), a, has_avx2());
      for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        const float scalar = row_scalar[3 * i + 1];
        // Comparing bits is stricter than comparing floats: it tells -0 from 0, and it lets two
        // equal NaN patterns match.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(scalar), std::bit_cast<std::uint32_t>(row_vector[3 * i + 1]))
            << v << " over " << l << " a " << a;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(scalar), std::bit_cast<std::uint32_t>(acutance_value(v, l, a)));
        for (std::size_t other : {3 * i, 3 * i + 2}) {
          EXPECT_EQ(row_scalar[other], 0.25f);
          EXPECT_EQ(row_vector[other], 0.25f);
        }
        // A density that is NaN, zero or negative has to come out as exactly 0, and the power
        // formula below does not apply to it.
        if (std::isnan(v) || !(v > 0.0f)) {
          EXPECT_EQ(scalar, 0.0f) << v;
          continue;
        }
        // The law is v^(1 + a) / l^a with both values held at 1e-6 or more. For v = 0.4, l = 0.2
        // and a = 1 it gives 0.16 / 0.2 = 0.8: a density twice its surroundings is doubled. The
        // mean of -1 counts as 1e-6.
        const double exact = std::pow(static_cast<double>(std::max(v, 1e-6f)), 1.0 + a) /
                             std::pow(static_cast<double>(std::max(l, 1e-6f)), static_cast<double>(a));
        // Infinity, and results near the limits of a float's range, have no useful error in ulps.
        if (!std::isfinite(v) || exact > 1e30 || exact < 1e-30) continue;
        const float expected = static_cast<float>(exact);
        // Positive floats that are neighbours have consecutive bit patterns, so the difference of
        // the patterns as integers counts the ulps between them.
        const auto ulps = std::abs(std::bit_cast<std::int32_t>(scalar) - std::bit_cast<std::int32_t>(expected));
        // Densities and local means of a picture lie within a factor of 16 of each other;
        // far beyond it the exponent's own rounding is all that bounds the error.
        const float ratio = std::max(v, 1e-6f) / std::max(l, 1e-6f);
        // Ratios within a factor of 2 count towards both bounds, 4 ulps here and 10 in the wider
        // band.
        if (ratio > 0.5f && ratio < 2.0f) nearest = std::max(nearest, ulps);
        if (ratio > 1.0f / 16.0f && ratio < 16.0f)
          near = std::max(near, ulps);
        else
          EXPECT_NEAR(scalar / exact, 1.0, 1e-5) << v << " over " << l << " a " << a;
      }
    }
    EXPECT_LE(near, 10) << "a " << a;
    EXPECT_LE(nearest, 4) << "a " << a;
  }
  // A NaN local mean stays NaN, as the powers' quotient would.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two NaN inputs differ: a NaN density gives 0 in the loop above, while a NaN mean under a
  // valid density has to show.
  EXPECT_TRUE(std::isnan(acutance_value(0.5f, nan, 1.5f)));
}

// Draws a flat layer row by row and compares its moments with the law. The density is 0.8 plus a
// floor of 0.03, the ceiling is 2, and the mean count is particles * 0.83 / 2: 12 particles give
// 4.98, 300 give 124.5 and 3000 give 1245. Those counts decide which sampling method a case
// reaches, so changing a density or the ceiling can move a case to another method.
TEST(GrainRow, MomentsOfTheDrawnDensity) {
  struct Case {
    float particles;
    Statistics statistics;
  };
  const Case cases[] = {
      {12.0f, Statistics::Exact},    // means near 5: multiplication method
      {300.0f, Statistics::Exact},   // near 125: rejection
      {300.0f, Statistics::Fast},    // near 125: normal approximation
      {3000.0f, Statistics::Exact},  // near 1250: normal approximation
  };
  constexpr std::size_t w = 1000, h = 120;
  const Plane layer{h, w, PlaneValues(w * h, 0.8f)};
  Plane out{h, w, PlaneValues(w * h, 0.0f)};
  for (const Case& c : cases) {
    const LayerDraw draw{0.03f, 2.0f, c.particles, 0.97f, 11, 0.0f, c.statistics};
    // The output plane is shared by all the cases, so grain_row has to overwrite its row; adding
    // to it would carry one case into the next.
    for (std::size_t y = 0; y < h; ++y) grain_row(y, PlaneView::of(layer), out.values.data() + y * w, draw);
    double sum = 0.0, sum2 = 0.0;
    for (float v : out.values) {
      sum += v;
      sum2 += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(w * h);
    const double mean = sum / n, variance = sum2 / n - mean * mean;
    const double d = 0.83;
    // For 12 particles this is 0.83 * (2 - 0.97 * 0.83) / 12, about 0.083.
    const double expected_variance = d * (2.0 - 0.97 * 0.999999 * d) / c.particles;
    // Five standard errors of the mean: for 12 particles sqrt(0.083 / 120000) is about 0.0008, so
    // the mean may be off by about 0.004.
    EXPECT_NEAR(mean, d, 5.0 * std::sqrt(expected_variance / n)) << c.particles;
    EXPECT_NEAR(variance / expected_variance, 1.0, 0.03) << c.particles;
  }
}

// Without spread, every statistics gives each channel the summed sub-layer density as
// its mean and the law's standard deviation, for a negative and a reversal film.
TEST(ApplyGrain, FlatFieldsHaveTheLawsMoments) {
  for (const char* id : {"kodak_portra_400", "fujifilm_provia_100f"}) {
    const film_data::Profile& film = library_film(id);
    const auto& layers = film.data.density_curves_layers;
    // The frame and the expected values have to read the same curve point, since the sub-layer
    // densities are looked up at this index below.
    const std::size_t point = 150;
    const HostFrame density = flat_density(film, 300, 200, point);
    for (Statistics statistics : {Statistics::Exact, Statistics::Fast, Statistics::Gaussian}) {
      const GrainParams p = plain_params(film, statistics);
      // Fitted from the same parameters that the render gets, so the expected variance uses the
      // render's own particle counts, floors and ceilings.
      auto model = fit_particle_model(layers, p);
      ASSERT_TRUE(model);
      auto out = grain(density, film, p);
      ASSERT_TRUE(out) << out.error();
      for (std::size_t c = 0; c < 3; ++c) {
        double mean = 0.0, variance = 0.0;
        for (std::size_t s = 0; s < 3; ++s) {
          // The floor takes part in the variance, because its particles are drawn too, but not in
          // the mean, because the output has the minimum density taken off. The sub-layers are
          // drawn independently, so their variances add.
          const double d = layers(point, s, c) + model->floor[s][c];
          mean += layers(point, s, c);
          variance += d * (model->ceiling[s][c] - p.uniformity[c] * d) / model->particles[s][c];
        }
        const ChannelStats got = stats_of(*out, c);
        // 60000 is the pixel count of the 300 by 200 frame; the bound is five standard errors.
        EXPECT_NEAR(got.mean, mean, 5.0 * std::sqrt(variance / 60000.0)) << id << " channel " << c;
        EXPECT_NEAR(got.sd / std::sqrt(variance), 1.0, 0.03) << id << " channel " << c;
      }
    }
  }
}

// Film at its minimum density: counts around the floors, and an output near 0 once the
// minimum density is taken off.
TEST(ApplyGrain, ZeroDensityGrainsAroundTheMinimum) {
  const film_data::Profile& film = library_film("kodak_gold_200");
  const HostFrame density = HostFrame::zeros(200, 100);
  auto out = grain(density, film, plain_params(film, Statistics::Exact));
  ASSERT_TRUE(out) << out.error();
  for (std::size_t c = 0; c < 3; ++c) {
    const ChannelStats s = stats_of(*out, c);
    EXPECT_NEAR(s.mean, 0.0, 2e-3) << c;
    EXPECT_GT(s.sd, 0.0) << c;
  }
  // A pixel that draws no particle at all ends at minus the minimum density, which bounds the
  // output from below; 1e-6 allows for rounding.
  for (float v : out->values()) ASSERT_GE(v, -0.03f - 1e-6f);
}

// luma 0: independent channels; luma 1: one pattern in all three; each channel keeps its
// amplitude.
TEST(ApplyGrain, LumaSharesTheGrainBetweenChannels) {
  const film_data::Profile& film = library_film("kodak_portra_400");
  const HostFrame density = flat_density(film, 300, 200, 150);
  for (Statistics statistics : {Statistics::Gaussian, Statistics::Exact}) {
    // The first render keeps the default luma, and the near-zero correlation below expects that to
    // mean independent channels.
    GrainParams p = plain_params(film, statistics);
    auto independent = grain(density, film, p);
    p.luma = 1.0f;
    auto shared = grain(density, film, p);
    p.luma = 0.5f;
    auto half = grain(density, film, p);
    ASSERT_TRUE(independent && shared && half);
    for (auto [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{0, 2}}) {
      // Over 60000 pixels the correlation of independent channels scatters by about 1 /
      // sqrt(60000) = 0.004, so 0.02 is about five times that.
      EXPECT_NEAR(correlation(*independent, a, b), 0.0, 0.02);
      EXPECT_GT(correlation(*shared, a, b), 0.999);
      const double r = correlation(*half, a, b);
      EXPECT_GT(r, 0.3);
      EXPECT_LT(r, 0.9);
    }
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_NEAR(stats_of(*shared, c).sd / stats_of(*independent, c).sd, 1.0, 0.03) << c;
      EXPECT_NEAR(stats_of(*half, c).sd / stats_of(*independent, c).sd, 1.0, 0.03) << c;
    }
  }
}

// The acutance sharpens an edge with the whole field, and only the grain with GrainOnly.
TEST(ApplyGrain, TextureChoosesWhatTheAcutanceSharpens) {
  const film_data::Profile& film = library_film("kodak_portra_400");
  constexpr std::size_t w = 80, h = 40;
  HostFrame density = HostFrame::uninitialised(w, h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) density.at(y, x, c) = film.data.density_curves(x < w / 2 ? 90 : 170, c);
  GrainParams p = plain_params(film, Statistics::Gaussian);
  // Grain a thousand times weaker leaves the edge's overshoot as the one visible change, so the
  // tight bounds below can measure it.
  p.amount = 0.001f;  // a million times the particles: almost no grain
  p.acutance_on = true;
  p.acutance_px = 2.0f;
  p.acutance = 1.5f;
  for (Texture texture : {Texture::WholeField, Texture::GrainOnly}) {
    p.texture = texture;
    auto out = grain(density, film, p);
    ASSERT_TRUE(out) << out.error();
    for (std::size_t c = 0; c < 3; ++c) {
      const float dark = density.at(0, 0, c), bright = density.at(0, w - 1, c);
      float highest = -1.0f;
      // The middle row lies 20 pixels from the top, ten times the acutance's 2 px, so the frame's
      // border does not affect it.
      for (std::size_t x = 0; x < w; ++x) highest = std::max(highest, out->at(h / 2, x, c));
      // Sharpening pushes the bright side of an edge past its own level: with a step of 1.0 the
      // highest value has to exceed the bright density by more than 0.05. With GrainOnly the edge
      // has to stay within 0.01.
      if (texture == Texture::WholeField)
        EXPECT_GT(highest, bright + 0.05f * (bright - dark)) << c;
      else
        EXPECT_LT(highest, bright + 0.01f) << c;
    }
  }
}

// The grain must not depend on how rows are shared among threads or on the order they run in. Both
// textures and both a zero and a partial luma are covered, with every spread switched on, so the
// blurs are tested as well as the draws.
TEST(ApplyGrain, SameFrameOnOneAndEightThreadsAndFromRunToRun) {
  const film_data::Profile& film = library_film("kodak_vision3_500t");
  const HostFrame density = ramp_density(film, 97, 61);
  for (Statistics statistics : {Statistics::Exact, Statistics::Fast, Statistics::Gaussian}) {
    for (float luma : {0.0f, 0.4f}) {
      GrainParams p = spread_params(film, statistics);
      p.luma = luma;
      p.texture = luma > 0.0f ? Texture::GrainOnly : Texture::WholeField;
      const auto render = [&](int threads) {
        // The limit holds while this object lives, so it has to stay in scope until the arena has
        // finished.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
        tbb::task_arena arena(threads);
        std::vector<float> values;
        arena.execute([&] {
          auto out = grain(density, film, p);
          EXPECT_TRUE(out) << out.error();
          if (out) values.assign(out->values().begin(), out->values().end());
        });
        return values;
      };
      const std::vector<float> one = render(1);
      EXPECT_EQ(one, render(8)) << static_cast<int>(statistics) << " luma " << luma;
      EXPECT_EQ(one, render(8)) << static_cast<int>(statistics) << " luma " << luma;
      const std::vector<float> clean(density.values().begin(), density.values().end());
      // Two renders that both left the density untouched would also be equal, so this shows that
      // grain was applied.
      EXPECT_NE(one, clean);
    }
  }
}

// Without spread a pixel's Gaussian grain is its own: the same whether its row draws it
// among eight or alone at the row's end, inside the curve or off either end.
TEST(ApplyGrain, GaussianPixelIndependentOfItsPlaceInTheRow) {
  const film_data::Profile& film = library_film("kodak_portra_400");
  HostFrame density = ramp_density(film, 24, 3);
  for (std::size_t c = 0; c < 3; ++c) {
    density.at(1, 10, c) = -100.0f;
    density.at(1, 12, c) = 100.0f;
  }
  // The crop takes columns 9 to 13, which include both densities off the curve. The whole row has
  // 24 pixels, enough to draw by eights, while the crop's 5 are too few for one group.
  constexpr std::size_t kX0 = 9, kWidth = 5;
  HostFrame crop = HostFrame::uninitialised(kWidth, density.height());
  for (std::size_t y = 0; y < crop.height(); ++y)
    for (std::size_t x = 0; x < kWidth; ++x)
      for (std::size_t c = 0; c < 3; ++c) crop.at(y, x, c) = density.at(y, kX0 + x, c);
  GrainParams p = plain_params(film, Statistics::Gaussian);
  auto whole = grain(density, film, p);
  ASSERT_TRUE(whole) << whole.error();
  // Places the crop in the frame: its column 1 has to draw the noise of column 10. Without the
  // origin it would draw that of column 1.
  p.origin_x = kX0;
  auto part = grain(crop, film, p);
  ASSERT_TRUE(part) << part.error();
  for (std::size_t y = 0; y < crop.height(); ++y)
    for (std::size_t x = 0; x < kWidth; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(part->at(y, x, c)), std::bit_cast<std::uint32_t>(whole->at(y, kX0 + x, c)))
            << y << " " << x << " " << c;
}

TEST(ApplyGrain, FailsOnAPoolOfAnotherSize) {
  const film_data::Profile& film = library_film("kodak_gold_200");
  BufferPool pool;
  // Ten rows of 11 against a frame 12 wide and 10 high: the heights agree, so the width alone has
  // to cause the error.
  pool.fit(10, 11, true);
  auto out = apply_grain(HostFrame::zeros(12, 10), film, plain_params(film, Statistics::Exact), pool);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Output buffer size mismatch");
}

// A NaN density (an upstream fault) stays in its pixel; the Poisson sampler does not
// spin on it.
TEST(ApplyGrain, NanDensityStaysInItsPixel) {
  const film_data::Profile& film = library_film("kodak_gold_200");
  HostFrame density = flat_density(film, 20, 10, 120);
  density.at(4, 5, 1) = std::numeric_limits<float>::quiet_NaN();
  for (Statistics statistics : {Statistics::Exact, Statistics::Fast}) {
    // The parameters have no spread, because a blur would carry the NaN to its neighbours.
    auto out = grain(density, film, plain_params(film, statistics));
    ASSERT_TRUE(out) << out.error();
    // The NaN sits at index (4 * 20 + 5) * 3 + 1 = 256; the other two channels of that pixel have
    // to stay finite as well.
    for (std::size_t i = 0; i < out->value_count(); ++i)
      if (i != (4 * 20 + 5) * 3 + 1) {
        ASSERT_TRUE(std::isfinite(out->values()[i])) << i;
      }
  }
}

TEST(ApplyGrain, TapLinePerSubLayer) {
  const film_data::Profile& film = library_film("kodak_gold_200");
  ::setenv("TALVANE_TAP", "", 1);
  ::testing::internal::CaptureStderr();
  auto out = grain(flat_density(film, 8, 8, 120), film, spread_params(film, Statistics::Fast));
  const std::string text = ::testing::internal::GetCapturedStderr();
  ::unsetenv("TALVANE_TAP");
  // Checked after the variable is unset, since a failed ASSERT leaves the test at once and would
  // leave the tap on for later tests.
  ASSERT_TRUE(out);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("GRAIN layer: particles/px ", at)) != std::string::npos; ++at) ++lines;
  // Three sub-layers in each of three channels give nine lines.
  EXPECT_EQ(lines, 9u) << text;
  EXPECT_NE(text.find("  od/particle "), std::string::npos);
  EXPECT_NE(text.find(" px\n"), std::string::npos);
}

}  // namespace
}  // namespace talvane::film_simulation
