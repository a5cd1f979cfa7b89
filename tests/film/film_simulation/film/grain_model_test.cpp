/*
 * Checks how a film stock's granularity figures and layered density curves become a particle
 * model. A table lookup by stock name gives the figures; the curves' maxima divide each channel
 * among three sub-layers; the fit then chooses particle areas and counts that reproduce the
 * stock's granularity. The tests recompute the variance from the fitted model and compare it with
 * the target, so the fit is judged by its outcome as well as by its scaling. Curves are indexed by
 * point, sub-layer and channel, and a wrong shape comes back as an error value.
 */
#include "film_simulation/film/grain_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "support/library_profile.hpp"

namespace talvane::film_simulation {
namespace {

// Only the stock name is filled in, which is enough because the table lookup is keyed on it; the
// curves stay empty.
film_data::Profile film_named(const std::string& stock) {
  film_data::Profile p;
  p.info.stock = stock;
  return p;
}

film_data::Profile library_film(const char* id) { return *talvane::testing::library_profile(id); }

// Carries the stock's figures into the fit's parameters. A size_um of 0 asks for a fit without
// particle blur.
GrainParams params_for(const StockGrainParams& stock, float pitch_um, float amount, float size_um) {
  GrainParams p;
  p.rms_granularity = stock.rms_granularity;
  p.density_min = stock.density_min;
  p.uniformity = stock.uniformity;
  p.sublayer_area = stock.sublayer_area;
  p.pixel_pitch_um = pitch_um;
  p.amount = amount;
  p.particle_size_um = size_um;
  return p;
}

// The law's variance of channel c at curve point i under the model.
double law_variance(const ParticleModel& m, const film_data::Array3D& curves, const GrainParams& p, std::size_t i,
                    std::size_t c) {
  // Each sub-layer adds d (ceiling - uniformity x d) / particles, where d includes the floor. With
  // d 0.5, ceiling 1, uniformity 0.97 and 100 particles that is 0.5 x 0.515 / 100 = 0.002575. The
  // variance peaks at mid density and falls again towards the ceiling, so the largest value has to
  // be searched for along the curve.
  double v = 0.0;
  for (std::size_t s = 0; s < 3; ++s) {
    const double d = curves(i, s, c) + m.floor[s][c];
    v += d * (m.ceiling[s][c] - p.uniformity[c] * d) / m.particles[s][c];
  }
  return v;
}

TEST(StockGrainParams, TableRowsAndDefaults) {
  struct Case {
    const char* stock;
    Triple rms, dmin, uniformity, area;
  };
  // Defaults shared by the rows. A stock may replace some fields and keep the others:
  // kodak_portra_160 changes only the granularity, and an unknown name gets every default.
  const Triple dmin{0.03f, 0.03f, 0.03f}, uniform{0.97f, 0.97f, 0.97f}, area{1.0f, 0.4f, 0.25f};
  const Case cases[] = {
      {"no_such_stock", {7, 7, 12}, dmin, uniform, area},
      {"kodak_portra_160", {3.5f, 3.5f, 3.5f}, dmin, uniform, area},
      {"kodak_vision3_500t", {9, 13, 30}, {0.12f, 0.10f, 0.35f}, {0.93f, 0.97f, 0.99f}, {1.0f, 0.3f, 0.25f}},
      {"kodak_vision3_200t", {7, 8, 17}, {0.03f, 0.03f, 0.12f}, uniform, area},
      {"kodak_vision3_250d", {10, 11, 18}, {0.10f, 0.11f, 0.12f}, {0.97f, 0.94f, 0.97f}, area},
      {"Kodak_Vision3_500T", {7, 7, 12}, dmin, uniform, area},  // ids match exactly
  };
  for (const Case& c : cases) {
    const StockGrainParams s = stock_grain_params(film_named(c.stock));
    EXPECT_EQ(s.rms_granularity, c.rms) << c.stock;
    EXPECT_EQ(s.density_min, c.dmin) << c.stock;
    EXPECT_EQ(s.uniformity, c.uniformity) << c.stock;
    EXPECT_EQ(s.sublayer_area, c.area) << c.stock;
  }
}

TEST(LayerShares, SharesFloorsAndCeilings) {
  // Two points; channel 1's sub-layer 2 has a NaN sample, which the maximum leaves out.
  film_data::Array3D curves{2, 3, 3, std::vector<float>(18, 0.0f)};
  // The channel varies fastest, then the sub-layer, then the point: set(1, 2, 1) writes index (1 x
  // 3 + 2) x 3 + 1 = 16.
  const auto set = [&](std::size_t i, std::size_t s, std::size_t c, float v) { curves.values[(i * 3 + s) * 3 + c] = v; };
  for (std::size_t c = 0; c < 3; ++c) {
    set(1, 0, c, 1.0f);
    set(1, 1, c, 0.6f);
    set(1, 2, c, 0.4f);
  }
  set(0, 2, 1, 0.8f);
  set(1, 2, 1, std::numeric_limits<float>::quiet_NaN());
  // A different minimum for each channel, so that floors taken from the wrong channel would show.
  const Triple dmin{0.1f, 0.2f, 0.3f};
  auto shares = layer_shares(curves, dmin);
  ASSERT_TRUE(shares) << shares.error();
  for (std::size_t c = 0; c < 3; ++c) {
    float total = 0.0f, floors = 0.0f;
    for (std::size_t s = 0; s < 3; ++s) {
      total += shares->shares[s][c];
      floors += shares->floor[s][c];
    }
    EXPECT_NEAR(total, 1.0f, 1e-6f) << c;
    EXPECT_NEAR(floors, dmin[c], 1e-6f) << c;
  }
  EXPECT_FLOAT_EQ(shares->shares[0][0], 0.5f);
  // Channel 1's maxima are 1.0, 0.6 and 0.8, the last one from point 0 because the NaN at point 1
  // is skipped. The share is 0.8 / 2.4 = 1/3, and the ceiling adds that share of the 0.2 minimum:
  // 0.8 + 0.0667 = 0.8667.
  EXPECT_FLOAT_EQ(shares->shares[2][1], 0.8f / 2.4f);
  EXPECT_FLOAT_EQ(shares->ceiling[2][1], 0.8f + 0.2f * (0.8f / 2.4f));
}

TEST(LayerShares, SizedPerSubLayerAndChannel) {
  const film_data::Array3D curves{4, 2, 3, std::vector<float>(24, 1.0f)};
  auto shares = layer_shares(curves, {0.03f, 0.03f, 0.03f});
  ASSERT_FALSE(shares);
  EXPECT_EQ(shares.error(),
            "the particle model is sized per sub-layer and per channel, and this talvane has 2 of one and 3 of the other");
  GrainParams p;
  auto model = fit_particle_model(curves, p);
  ASSERT_FALSE(model);
  // The fit hands on the message of the layer shares unchanged, so callers see one wording for a
  // wrong shape.
  EXPECT_EQ(model.error(), shares.error());
}

// Without a particle size the fit makes the law's largest variance along each curve the
// stock's granularity, scaled from the 48 um aperture of the figure to the pixel.
TEST(FitParticleModel, ReproducesTheGranularityAtTheLargestVariance) {
  for (const char* id : {"kodak_portra_400", "kodak_vision3_500t", "fujifilm_velvia_100"}) {
    const film_data::Profile film = library_film(id);
    const auto& curves = film.data.density_curves_layers;
    const StockGrainParams stock = stock_grain_params(film);
    for (float amount : {1.0f, 1.7f}) {
      const GrainParams p = params_for(stock, 6.0f, amount, 0.0f);
      auto model = fit_particle_model(curves, p);
      ASSERT_TRUE(model) << model.error();
      for (std::size_t c = 0; c < 3; ++c) {
        double largest = 0.0;
        // fmax returns the other operand when one is NaN, so a curve point without a value cannot
        // displace the maximum found so far.
        for (std::size_t i = 0; i < curves.dim0; ++i) largest = std::fmax(largest, law_variance(*model, curves, p, i, c));
        const double rms = stock.rms_granularity[c] / 1000.0;
        // The figure is a thousandth of a density, and variance goes inversely with area. For a
        // figure of 7 at 6 um the factor is 1809.56 / 36 = 50.27, giving 4.9e-5 x 50.27 = 0.00246;
        // an amount of 1.7 multiplies that by 2.89.
        const double expected = rms * rms * (M_PI * 24.0 * 24.0) / (6.0 * 6.0) * amount * amount;
        EXPECT_NEAR(largest / expected, 1.0, 1e-4) << id << " channel " << c << " amount " << amount;
      }
      EXPECT_FALSE(particle_radius(*model, p, 3)) << id;
    }
  }
}

TEST(FitParticleModel, ParticleSizeRefinesTheScaleToItsFixedPoint) {
  const film_data::Profile film = library_film("kodak_portra_400");
  const auto& curves = film.data.density_curves_layers;
  const StockGrainParams stock = stock_grain_params(film);
  const GrainParams plain = params_for(stock, 6.0f, 1.0f, 0.0f);
  const GrainParams sized = params_for(stock, 6.0f, 1.0f, 16.0f);
  auto k0 = fit_particle_model(curves, plain);
  auto k = fit_particle_model(curves, sized);
  ASSERT_TRUE(k0 && k);
  const float area_term = 16.0f * 16.0f / 3.1415927f;
  for (std::size_t c = 0; c < 3; ++c) {
    // Blurring by the particles lowers the variance, so the fit needs larger particles.
    EXPECT_GT(k->area[0][c], k0->area[0][c]) << c;
    // K G(K) is the target (the granularity, or 0.9 of saturation) once settled.
    const float scale = k->area[0][c] / stock.sublayer_area[0];
    // The balance is checked at the curve point where the unblurred variance is largest, so that
    // point is found with the model fitted without a size.
    std::size_t best = 0;
    double best_v = -1.0;
    for (std::size_t i = 0; i < curves.dim0; ++i)
      if (const double v = law_variance(*k0, curves, plain, i, c); v > best_v) best_v = v, best = i;
    double g = 0.0, saturation = 0.0;
    for (std::size_t s = 0; s < 3; ++s) {
      const double d = curves(best, s, c) + k0->floor[s][c];
      // Count times area does not depend on the fitted scale, so dividing by the pixel's 36 um^2
      // gives back the sub-layer's share.
      const double share = (k0->particles[s][c] * k0->area[s][c]) / 36.0;
      const double v = d * (k0->ceiling[s][c] - stock.uniformity[c] * d) * stock.sublayer_area[s] / share;
      g += 144.0 * v / (scale * area_term * stock.sublayer_area[s] + 144.0);
      // The limit that scale x g approaches as the scale grows: the blur takes away what larger
      // particles add. A target above it could not be reached, hence the cap at 0.9 of it below.
      saturation += 144.0 * v / (area_term * stock.sublayer_area[s]);
    }
    const double rms = stock.rms_granularity[c] / 1000.0;
    const double target = std::fmin(rms * rms * 1809.5574, 0.9 * saturation);
    EXPECT_NEAR(scale * g / target, 1.0, 1e-3) << c;
  }
  const auto radius = particle_radius(*k, sized, 3);
  ASSERT_TRUE(radius);
  EXPECT_GT(*radius, 0.1f);
}

TEST(FitParticleModel, CountsScaleWithAmountAndPitch) {
  const film_data::Profile film = library_film("kodak_gold_200");
  const auto& curves = film.data.density_curves_layers;
  const StockGrainParams stock = stock_grain_params(film);
  // A gtest ASSERT returns void and cannot be used in a lambda that returns a model, so success is
  // checked with EXPECT.
  const auto fit = [&](float pitch, float amount, float size) {
    auto m = fit_particle_model(curves, params_for(stock, pitch, amount, size));
    EXPECT_TRUE(m);
    return *m;
  };
  for (float size : {0.0f, 16.0f}) {
    const ParticleModel base = fit(4.0f, 1.0f, size);
    const ParticleModel doubled = fit(4.0f, 2.0f, size);
    const ParticleModel none = fit(4.0f, 0.0f, size);
    const ParticleModel thousandth = fit(4.0f, 0.001f, size);
    const ParticleModel half_pitch = fit(2.0f, 1.0f, 0.0f);
    for (std::size_t s = 0; s < 3; ++s)
      for (std::size_t c = 0; c < 3; ++c) {
        // Variance grows with the square of the amount and is inverse to the count, so twice the
        // amount means a quarter of the particles. The particle area is fitted independently of
        // the amount and must match exactly.
        EXPECT_FLOAT_EQ(doubled.particles[s][c] * 4.0f, base.particles[s][c]) << s << c;
        EXPECT_EQ(doubled.area[s][c], base.area[s][c]);
        // The squared amount is held at 1e-6 or more, so an amount of 0 gives the finite counts of
        // 0.001 and not a division by zero.
        EXPECT_FLOAT_EQ(none.particles[s][c], thousandth.particles[s][c]) << s << c;  // 0.001^2 = 1e-6
        // Half the pitch leaves a quarter of the pixel area and so a quarter of the particles. The
        // half-pitch model is fitted without a size, so only the unsized base is comparable.
        if (size == 0.0f) {
          EXPECT_FLOAT_EQ(half_pitch.particles[s][c] * 4.0f, base.particles[s][c]) << s << c;
        }
      }
  }
}

TEST(ParticleRadius, CeilingWeightedRmsAboveATenthOfAPixel) {
  ParticleModel m;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t s = 0; s < 3; ++s) {
      m.ceiling[s][c] = 1.0f;
      m.area[s][c] = 3.1415927f * (c == 1 ? 4.0f : 1.0f);  // radius 2 (channel 1) or 1 x size / pitch
    }
  GrainParams p;
  p.pixel_pitch_um = 2.0f;
  p.particle_size_um = 1.0f;
  // At size / pitch = 0.5 the channel radii are 0.5, 1 and 0.5 pixels. The result is the largest
  // of them; an rms over the channels would give 0.71.
  EXPECT_NEAR(*particle_radius(m, p, 3), 1.0f, 1e-6f);
  p.particle_size_um = 0.1f;  // channel radii 0.05 and 0.1
  // The largest radius only equals a tenth of a pixel here, and the limit has to be exceeded.
  EXPECT_FALSE(particle_radius(m, p, 3));
  p.particle_size_um = -1.0f;
  EXPECT_FALSE(particle_radius(m, p, 3));
}

}  // namespace
}  // namespace talvane::film_simulation
