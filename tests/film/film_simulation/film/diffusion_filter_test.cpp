/*
 * Checks the diffusion filter from its scalar curves up to whole frames. Settings become an
 * optional point-spread function: a deflected share p_s plus, for each channel, a list of weighted
 * Gaussians whose sigmas are in pixels. The early tests pin how strength, family, lobe sizes and
 * warmth shape that description; the later ones run it over frames and compare the result with the
 * same Gaussians evaluated directly. Light kept is (1 - p_s) + p_s x the weight sum, and the frame
 * tests derive their expected values from it. Scratch buffers must be fitted to the frame's size
 * before a spread is run.
 */
#include "film_simulation/film/diffusion_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "film_simulation/film_fixture.hpp"
#include "film_simulation/core/buffer_pool.hpp"

namespace talvane::film_simulation {
namespace {

using DiffusionSettings = DiffusionParams;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Only these three fields are set, so the tests that use it also depend on the defaults of the
// intensities, the warmth and spatial_scale.
DiffusionSettings enabled(DiffusionFamily family = DiffusionFamily::BlackProMist, float strength = 0.5f) {
  DiffusionSettings s;
  s.enabled = true;
  s.family = family;
  s.strength = strength;
  return s;
}

float weight_sum(const std::vector<GaussianTerm>& terms) {
  float sum = 0.0f;
  for (const GaussianTerm& t : terms) sum += t.weight;
  return sum;
}

// Values are interleaved by channel, so channel c starts at index c and recurs every third value.
// The sum is a double because a float total over some 90000 pixels would lose the small
// differences being tested.
double channel_sum(const HostFrame& f, std::size_t c) {
  double sum = 0.0;
  for (std::size_t i = c; i < f.value_count(); i += 3) sum += f.values()[i];
  return sum;
}

// Density at d pixels from a point of unit light. Dividing by 2 pi sigma^2 makes each Gaussian
// integrate to its weight over the plane, so the result compares directly with a pixel's value.
double mixture_at(const std::vector<GaussianTerm>& terms, double d) {
  double v = 0.0;
  for (const GaussianTerm& t : terms) {
    const double s2 = double{t.sigma} * t.sigma;
    v += t.weight * std::exp(-d * d / (2.0 * s2)) / (2.0 * std::numbers::pi * s2);
  }
  return v;
}

HostFrame spread(const Psf& psf, const HostFrame& in, bool fast) {
  BufferPool pool;
  // The pool takes height before width, the reverse of flat_frame, and must be fitted before the
  // scratch planes are drawn from it.
  pool.fit(in.height(), in.width(), true);
  ScratchPlanes scratch(pool, fast);
  return apply_psf(psf, in, scratch);
}

TEST(DiffusionDeflection, LinearInLog2BetweenTheNodes) {
  struct Case {
    float strength, t;
  };
  // Nodes sit at powers of two and the value is interpolated in log2 of the strength: sqrt(0.5) is
  // halfway from 0.5 to 1, so it gives (0.35 + 0.55) / 2 = 0.45. Below 0.125 and above 2 the end
  // values hold, which also covers a strength of 0, whose logarithm is not finite.
  for (const Case c : {Case{0.0f, 0.10f}, {0.01f, 0.10f}, {0.125f, 0.10f}, {0.25f, 0.20f}, {0.5f, 0.35f},
                       {std::sqrt(0.5f), 0.45f}, {1.0f, 0.55f}, {std::sqrt(2.0f), 0.65f}, {2.0f, 0.75f},
                       {16.0f, 0.75f}})
    EXPECT_NEAR(deflection(c.strength), c.t, 1e-6f) << c.strength;
}

TEST(DiffusionPsf, DeflectedShareOfEachFamily) {
  struct Case {
    DiffusionFamily family;
    float strength, p_s;
  };
  // The share is the deflection at that strength times a factor of the family. At strength 1 the
  // deflection is 0.55, so ProMist gives 1.05 x 0.55 = 0.5775. At 2 it gives 1.05 x 0.75 = 0.7875,
  // and strength 100 gives the same because the deflection no longer rises.
  for (const Case c : {Case{DiffusionFamily::Glimmerglass, 1.0f, 0.3575f},
                       {DiffusionFamily::BlackProMist, 1.0f, 0.4125f},
                       {DiffusionFamily::ProMist, 1.0f, 0.5775f},
                       {DiffusionFamily::CineBloom, 1.0f, 0.55f},
                       {DiffusionFamily::BlackProMist, 0.5f, 0.75f * 0.35f},
                       {DiffusionFamily::Glimmerglass, 0.1f, 0.65f * 0.10f},
                       {DiffusionFamily::ProMist, 2.0f, 0.7875f},
                       {DiffusionFamily::ProMist, 100.0f, 0.7875f}}) {
    const auto psf = diffusion_psf(enabled(c.family, c.strength), false, 5.0f);
    ASSERT_TRUE(psf);
    EXPECT_NEAR(psf->p_s, c.p_s, 1e-6f) << static_cast<int>(c.family) << " at " << c.strength;
  }
}

TEST(DiffusionPsf, SettingsThatGiveNoSpread) {
  struct Case {
    const char* what;
    DiffusionSettings s;
  };
  DiffusionSettings off = enabled();
  off.enabled = false;
  DiffusionSettings no_strength = enabled(DiffusionFamily::BlackProMist, 0.0f);
  DiffusionSettings nan_strength = enabled(DiffusionFamily::BlackProMist, kNaN);
  DiffusionSettings no_scale = enabled();
  no_scale.spatial_scale = 0.0f;
  DiffusionSettings dark = enabled();
  // Two lobes at zero and the third at NaN: a NaN intensity has to count as no energy, or it would
  // spread through the normalised weights into every pixel.
  dark.core_intensity = dark.halo_intensity = 0.0f;
  dark.bloom_intensity = kNaN;
  for (const Case& c : {Case{"off", off}, {"strength 0", no_strength}, {"NaN strength", nan_strength},
                        {"scale 0", no_scale}, {"no lobe energy", dark}})
    EXPECT_FALSE(diffusion_psf(c.s, false, 5.0f)) << c.what;
}

TEST(DiffusionLobes, DefaultBlackProMistRadiiAndWeights) {
  const FamilyCharacter& f = family_character(DiffusionFamily::BlackProMist);
  // Radii run geometrically from size / spread to size x spread: a core of 16 um with spread 1.5
  // gives 10.67 and 24. The bloom's four steps have the ratio 6.25^(1/3) = 1.842, and its weights
  // fall as radius^-1.5, a factor of 2.5 a step, before they are scaled to sum to 1.
  const LobeSamples core = lobe_samples({LobeWeighting::Equal, 0, 2, f.core_size_um, 1.5f}, 1.0f);
  const LobeSamples halo = lobe_samples({LobeWeighting::Equal, 0, 3, f.halo_size_um, 2.0f}, 1.0f);
  const LobeSamples bloom = lobe_samples({LobeWeighting::Power, f.bloom_exponent, 4, f.bloom_size_um, 2.5f}, 1.0f);
  struct Expect {
    const LobeSamples& lobe;
    std::vector<float> radii, weights;
  };
  for (const Expect& e : {Expect{core, {10.6667f, 24.0f}, {0.5f, 0.5f}},
                          Expect{halo, {47.5f, 95.0f, 190.0f}, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}},
                          Expect{bloom, {152.0f, 279.986f, 515.739f, 950.0f}, {0.6157f, 0.2463f, 0.0985f, 0.0394f}}}) {
    ASSERT_EQ(e.lobe.radii_um.size(), e.radii.size());
    for (std::size_t i = 0; i < e.radii.size(); ++i) {
      // The radii range from about 10 to 950 um, so their tolerance is relative; the weights lie
      // below 1 and take an absolute one.
      EXPECT_NEAR(e.lobe.radii_um[i], e.radii[i], 1e-4f * e.radii[i]) << i;
      EXPECT_NEAR(e.lobe.weights[i], e.weights[i], 1e-4f) << i;
    }
  }
  // A size multiplier scales the radii; a single sample is the size itself.
  EXPECT_NEAR(lobe_samples({LobeWeighting::Equal, 0, 3, 95.0f, 2.0f}, 2.0f).radii_um[2], 380.0f, 1e-3f);
  EXPECT_EQ(lobe_samples({LobeWeighting::Equal, 0, 1, 95.0f, 2.0f}, 1.0f).radii_um, std::vector<float>{95.0f});
}

TEST(DiffusionLobes, HaloTintMovesRedOutAndBlueIn) {
  const std::vector<float> equal{1 / 3.0f, 1 / 3.0f, 1 / 3.0f};
  const auto tinted = tint_halo_weights(equal, 0.65f);  // BlackProMist with halo_warmth 0
  // Rows are channels, columns radii from inner to outer. The warmth tilts the weights about the
  // middle radius, which keeps its third: red's inner weight is (1 - 0.845) / 3 = 0.0517 and its
  // outer one (1 + 0.845) / 3 = 0.6150.
  const std::array<std::array<float, 3>, 3> expected{
      {{0.0517f, 0.3333f, 0.6150f}, {0.3008f, 0.3333f, 0.3658f}, {0.6475f, 0.3333f, 0.0192f}}};
  for (std::size_t c = 0; c < 3; ++c) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(tinted[c][i], expected[c][i], 1e-4f) << c << " " << i;
      sum += tinted[c][i];
    }
    // What the inner radius loses the outer one gains, so a tint changes where a channel's light
    // lands but not how much there is.
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << c;
  }
  // Warmth 0 (Glimmerglass): every channel keeps the lobe's weights.
  for (const auto& w : tint_halo_weights(equal, 0.0f)) EXPECT_EQ(w, equal);
  // A NaN warmth tilts nothing; a single weight is never tinted.
  for (const auto& w : tint_halo_weights(equal, kNaN)) EXPECT_EQ(w, equal);
  EXPECT_EQ(tint_halo_weights(std::vector<float>{1.0f}, 1.0f)[2], std::vector<float>{1.0f});

  // The settings' warmth adds to the family's and is held within +-1.5. Term 4 is the
  // halo's inner radius (after the core's 2 x 2 terms).
  const auto inner = [](std::size_t channel, float halo_warmth) {
    DiffusionSettings s = enabled();
    s.halo_warmth = halo_warmth;
    return diffusion_psf(s, false, 5.0f)->terms[channel][4].weight;
  };
  // Exact equality shows the limit at work: 10 and 100 both end at the same held warmth. A setting
  // of 0.5 added to the family's 0.65 gives 1.15, still inside the limit, so blue's inner weight
  // must be smaller there.
  EXPECT_EQ(inner(2, 10.0f), inner(2, 100.0f));
  EXPECT_GT(inner(2, 10.0f), inner(2, 0.5f));
  EXPECT_EQ(inner(0, -10.0f), inner(0, -100.0f));
  EXPECT_GT(inner(0, -10.0f), inner(0, -0.5f));
  const auto plain = diffusion_psf(enabled(DiffusionFamily::Glimmerglass), false, 5.0f);
  EXPECT_EQ(plain->terms[0][4].weight, plain->terms[2][4].weight);
}

TEST(DiffusionPsf, TermListsPerChannel) {
  const float pitch = 4.0f;
  for (const bool full : {false, true}) {
    const auto psf = diffusion_psf(enabled(), full, pitch);
    ASSERT_TRUE(psf);
    for (const auto& terms : psf->terms) {
      // The lobes have 2 + 3 + 4 = 9 radii, each expanded into three Gaussians for the full list
      // and two for the short one, hence 27 or 18.
      ASSERT_EQ(terms.size(), full ? 27u : 18u);
      EXPECT_NEAR(weight_sum(terms), full ? 0.9999f : 1.0f, 1e-5f);
    }
    // The first core term: radius 10.67 um over the pitch, times the first tail multiplier.
    EXPECT_NEAR(psf->terms[1][0].sigma, 16.0f / 1.5f / pitch * (full ? 0.5360f : 0.9401f), 1e-4f);
  }
  // Only the bloom lit: the core and halo terms carry nothing, the bloom all.
  DiffusionSettings bloom = enabled();
  bloom.core_intensity = 0.0f;
  bloom.halo_intensity = 0.0f;
  const auto psf = diffusion_psf(bloom, false, pitch);
  ASSERT_TRUE(psf);
  const std::vector<GaussianTerm>& red = psf->terms[0];
  // In the short list the first (2 + 3) x 2 = 10 terms belong to core and halo and the last 8 to
  // the bloom. Unlit terms stay in the list with weight 0, so these positions do not depend on the
  // intensities.
  EXPECT_EQ(weight_sum({red.begin(), red.begin() + 10}), 0.0f);
  EXPECT_NEAR(weight_sum({red.begin() + 10, red.end()}), 1.0f, 1e-6f);
  // spatial_scale multiplies every radius.
  DiffusionSettings wide = enabled();
  wide.spatial_scale = 2.0f;
  EXPECT_FLOAT_EQ(diffusion_psf(wide, false, pitch)->terms[2][17].sigma, 2.0f * diffusion_psf(enabled(), false, pitch)->terms[2][17].sigma);
}

TEST(ApplyPsf, PointOfLightSpreadsIntoTheFilterHalo) {
  // 60 um a pixel: bloom sigmas up to 950 / 60 x 2.77 = 44 pixels, the source 3.4 of them
  // from the edges.
  const float pitch = 60.0f;
  // An odd side puts the source on a true centre pixel, 150 pixels from each edge.
  const std::size_t n = 301, mid = n / 2;
  HostFrame in = testing::flat_frame(n, n, 0, 0, 0);
  for (std::size_t c = 0; c < 3; ++c) in.at(mid, mid, c) = 1.0f;
  for (const bool fast : {false, true}) {
    const auto psf = diffusion_psf(enabled(DiffusionFamily::BlackProMist, 1.0f), !fast, pitch);
    ASSERT_TRUE(psf);
    const HostFrame out = spread(*psf, in, fast);
    for (std::size_t c = 0; c < 3; ++c) {
      // Light kept: the undeflected share plus the deflected share times the mixture's sum.
      const double kept = (1.0 - psf->p_s) + psf->p_s * weight_sum(psf->terms[c]);
      EXPECT_NEAR(channel_sum(out, c), kept, fast ? 2e-3 : 1e-4) << "fast " << fast << " channel " << c;
      if (fast) continue;
      // Off the source, the deflected share in the mixture, up to the recursive filter's
      // error of a few percent of the nearby peak.
      const double near_peak = psf->p_s * mixture_at(psf->terms[c], 1.0);
      // Distance 0 is left out because the source pixel also holds the undeflected share, which
      // the mixture does not include.
      for (const std::size_t d : {1u, 2u, 4u, 10u, 25u, 50u}) {
        const double expected = psf->p_s * mixture_at(psf->terms[c], static_cast<double>(d));
        EXPECT_NEAR(out.at(mid, mid + d, c), expected, 0.03 * near_peak) << "channel " << c << " distance " << d;
      }
    }
    // The warm halo: at mid distances red outshines blue, near the source blue leads.
    EXPECT_GT(out.at(mid, mid + 8, 0), out.at(mid, mid + 8, 2));
    EXPECT_LT(out.at(mid, mid + 1, 0), out.at(mid, mid + 1, 2));
  }
}

TEST(ApplyPsf, UniformFrameStaysUniform) {
  const HostFrame in = testing::flat_frame(37, 23, 0.5f, 2.0f, 8.0f);
  for (const bool fast : {false, true}) {
    const auto psf = diffusion_psf(enabled(DiffusionFamily::CineBloom, 2.0f), !fast, 3.0f);
    const HostFrame out = spread(*psf, in, fast);
    for (std::size_t c = 0; c < 3; ++c) {
      // With CineBloom at strength 2 the share is 0.75, so a full mixture summing to 0.9999 keeps
      // about 0.25 + 0.75 x 0.9999 = 0.999925 of the light. That loss exceeds the 1e-5 tolerance,
      // so the expected value must include it. Border pixels are compared too, so light may not
      // drain away at the edges.
      const float expected = in.values()[c] * ((1.0f - psf->p_s) + psf->p_s * weight_sum(psf->terms[c]));
      for (std::size_t i = c; i < out.value_count(); i += 3) ASSERT_NEAR(out.values()[i], expected, 1e-5f * expected);
    }
  }
}

TEST(PrintDiffusion, LogExposuresThroughLinearLight) {
  BufferPool pool;
  pool.fit(20, 30, true);
  HostFrame in = testing::flat_frame(30, 20, -1.0f, 0.0f, 1.5f);
  // A marker for the untouched path: a round trip through linear light would bring this value back
  // as -10, so finding -40 again proves that no conversion ran.
  in.at(3, 4, 0) = -40.0f;  // far below the floor of 1e-10
  // No spread: the frame is handed back as it came.
  const std::vector<float> before(in.values().begin(), in.values().end());
  const HostFrame same = apply_print_diffusion(in.clone(), DiffusionSettings{}, false, 5.0f, pool);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), same.values().begin()));

  for (const bool full : {false, true}) {
    const HostFrame out = apply_print_diffusion(testing::flat_frame(30, 20, -1.0f, 0.0f, 1.5f), enabled(), full, 5.0f, pool);
    const auto psf = diffusion_psf(enabled(), full, 5.0f);
    for (std::size_t c = 0; c < 3; ++c) {
      const float x = std::array{-1.0f, 0.0f, 1.5f}[c];
      const float kept = (1.0f - psf->p_s) + psf->p_s * weight_sum(psf->terms[c]);
      // The floor is added after the spread, just before the logarithm, so the expected value must
      // add it at the same point to agree within 2e-6.
      const float expected = std::log10(std::pow(10.0f, x) * kept + 1e-10f);
      for (std::size_t i = c; i < out.value_count(); i += 3) ASSERT_NEAR(out.values()[i], expected, 2e-6f) << full;
    }
  }
  // Light far below the floor comes back as the floor's log.
  const HostFrame dark = apply_print_diffusion(testing::flat_frame(30, 20, -40.0f, -40.0f, -40.0f), enabled(), false, 5.0f, pool);
  EXPECT_NEAR(dark.at(3, 4, 0), -10.0f, 1e-4f);
}

}  // namespace
}  // namespace talvane::film_simulation
