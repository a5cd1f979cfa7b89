/*
 * Tests halation and scatter in film, first as weights and Gaussian terms, then as filters over
 * whole frames. Bounce weights and a radius in pixels become halation terms, a plan joins them
 * with each channel's direct and halo shares, and apply_halation runs the result on scratch planes
 * from a pool. The frame tests mostly use a single bright pixel, whose spread can be compared with
 * the same mixture of Gaussians worked out directly. The fast and the full path are held to
 * different bounds, since the fast one trades accuracy for coarser grids.
 */
#include "film_simulation/film/halation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "film_data/profile.hpp"
#include "film_simulation/film_fixture.hpp"
#include "film_simulation/core/buffer_pool.hpp"

namespace talvane::film_simulation {
namespace {

using HalationSettings = HalationParams;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A still stock without antihalation layer: the strongest halation.
constexpr HalationBaseline kNoLayerStill{{0.30f, 0.10f, 0.015f}, {65.0f, 65.0f, 65.0f}};


// A dark frame with one bright pixel in the middle of every channel.
HostFrame point_of_light(std::size_t size, float energy) {
  // An odd size puts the bright pixel exactly in the middle: 121 gives index 60, with 60 pixels on
  // either side.
  HostFrame f = testing::flat_frame(size, size, 0.0f, 0.0f, 0.0f);
  for (std::size_t c = 0; c < 3; ++c) f.at(size / 2, size / 2, c) = energy;
  return f;
}

// Total light of one channel, which tells spreading, where the sum stays, from gain or loss.
double channel_sum(const HostFrame& f, std::size_t c) {
  double sum = 0.0;
  for (std::size_t y = 0; y < f.height(); ++y)
    for (std::size_t x = 0; x < f.width(); ++x) sum += f.at(y, x, c);
  return sum;
}

// The mixture's density at distance (dy, dx) from a unit impulse.
double mixture_at(const std::vector<GaussianTerm>& terms, double dy, double dx) {
  double v = 0.0;
  for (const GaussianTerm& t : terms) {
    // Each term is a two-dimensional Gaussian whose integral is its weight. With sigma 5 and
    // weight 1 the peak is 1 / (2 * pi * 25), about 0.0064.
    const double s2 = double{t.sigma} * t.sigma;
    v += t.weight * std::exp(-(dy * dy + dx * dx) / (2.0 * s2)) / (2.0 * std::numbers::pi * s2);
  }
  return v;
}

HostFrame halate(const HostFrame& in, const HalationSettings& s, const HalationBaseline& baseline, bool fast,
                 float pitch) {
  BufferPool pool;
  pool.fit(in.height(), in.width(), true);
  // The scratch planes and apply_halation get the same choice in opposite senses, fast here and
  // full below, so the two have to be kept in step.
  ScratchPlanes scratch(pool, fast);
  return apply_halation(in, s, baseline, !fast, scratch, pitch);
}

TEST(HalationBounces, DefaultWeightsAndSigmas) {
  const HalationSettings s;
  const std::vector<float> w = bounce_weights(s.halation_n_bounces, s.halation_bounce_decay);
  ASSERT_EQ(w.size(), 3u);
  // The decay of 0.5 gives 1, 0.5 and 0.25, which sum to 1.75; dividing by that sum gives 4/7, 2/7
  // and 1/7.
  EXPECT_FLOAT_EQ(w[0], 4.0f / 7.0f);
  EXPECT_FLOAT_EQ(w[1], 2.0f / 7.0f);
  EXPECT_FLOAT_EQ(w[2], 1.0f / 7.0f);

  // A still stock at 6 um a pixel: b = 65 / 6 pixels; bounce k has variance (k + 1) b^2.
  const float b = 65.0f * (1.0f / 6.0f);
  EXPECT_NEAR(b, 10.8333f, 1e-4f);
  // The three sigmas come to about 10.83, 15.32 and 18.76 pixels: each bounce adds one more
  // variance of b squared.
  const std::vector<GaussianTerm> t = halation_terms(w, b);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_FLOAT_EQ(t[0].sigma, b);
  EXPECT_FLOAT_EQ(t[1].sigma, std::sqrt(2.0f) * b);
  EXPECT_FLOAT_EQ(t[2].sigma, std::sqrt(3.0f) * b);
  EXPECT_EQ(t[2].weight, w[2]);

  // Decay 0 leaves the first bounce alone (0^0 = 1); the others keep a zero weight.
  EXPECT_EQ(bounce_weights(3, 0.0f), (std::vector<float>{1.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(bounce_weights(0, 0.5f).empty());
  // A size of nothing still gives a positive sigma.
  EXPECT_EQ(halation_terms(w, 0.0f)[1].sigma, 1e-6f);
}

TEST(HalationBounces, AnyCountFromSettingsIsBounded) {
  for (const std::uint32_t n : {kMaxHalationBounces, kMaxHalationBounces + 1, 1000u,
                                std::numeric_limits<std::uint32_t>::max()}) {
    const std::vector<float> w = bounce_weights(n, 1.0f);
    ASSERT_EQ(w.size(), kMaxHalationBounces) << n;
    // With a decay of 1 all the weights are equal, so the last one shows that they were normalised
    // over the bounded count and not over the count asked for.
    EXPECT_FLOAT_EQ(w.back(), 1.0f / static_cast<float>(kMaxHalationBounces)) << n;
  }
  HalationSettings s;
  s.halation_n_bounces = std::numeric_limits<std::uint32_t>::max();
  // The plan has to obey the same bound, since its terms are what the filters work through.
  const auto plan = halation_plan(s, kNoLayerStill, 6.0f);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->terms.size(), kMaxHalationBounces);
}

TEST(HalationBaseline, ByAntihalationLayerAndUse) {
  struct Case {
    film_data::Antihalation layer;
    film_data::ProfileUse use;
    std::array<float, 3> strength;
    float radius;
  };
  using film_data::Antihalation, film_data::ProfileUse;
  // The layer sets the strength and the use sets the radius, so the two cases without a layer
  // differ just in 65 against 50.
  for (const Case c : {Case{Antihalation::Strong, ProfileUse::Still, {0.015f, 0.005f, 0.0f}, 65.0f},
                       {Antihalation::Weak, ProfileUse::Still, {0.08f, 0.02f, 0.0f}, 65.0f},
                       {Antihalation::No, ProfileUse::Still, {0.3f, 0.1f, 0.015f}, 65.0f},
                       {Antihalation::No, ProfileUse::Cine, {0.3f, 0.1f, 0.015f}, 50.0f}}) {
    film_data::Profile film = testing::test_film();
    film.info.antihalation = c.layer;
    film.info.use = c.use;
    const HalationBaseline b = stock_halation_baseline(film);
    EXPECT_EQ(b.strength, c.strength);
    EXPECT_EQ(b.radius_um, (std::array<float, 3>{c.radius, c.radius, c.radius}));
  }
}

// With a strength a, renormalising keeps 1 / (1 + a) direct and puts a / (1 + a) into the halo, so
// the shares sum to 1: for 0.3 they are 0.769 and 0.231. Without it the direct share stays 1 and
// the halo adds a on top. A negative amount counts as no halation, not as a subtraction.
TEST(HalationPlan, DirectAndHaloShares) {
  struct Case {
    const char* what;
    HalationBaseline baseline;
    float amount;
    bool renormalize;
    std::array<float, 3> direct, halo;
  };
  const HalationBaseline strong{{0.015f, 0.005f, 0.0f}, {50, 50, 50}};
  const Case cases[] = {
      {"no layer, renormalised", kNoLayerStill, 1.0f, true,
       {1 / 1.3f, 1 / 1.1f, 1 / 1.015f}, {0.3f / 1.3f, 0.1f / 1.1f, 0.015f / 1.015f}},
      {"no layer, as it is", kNoLayerStill, 1.0f, false, {1, 1, 1}, {0.3f, 0.1f, 0.015f}},
      {"strong layer: blue untouched", strong, 1.0f, true, {1 / 1.015f, 1 / 1.005f, 1}, {0.015f / 1.015f, 0.005f / 1.005f, 0}},
      {"negative amount: nothing", kNoLayerStill, -1.0f, true, {1, 1, 1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    HalationSettings s;
    s.halation_amount = c.amount;
    s.halation_renormalize = c.renormalize;
    const auto plan = halation_plan(s, c.baseline, 6.0f);
    ASSERT_TRUE(plan) << c.what;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(plan->direct[i], c.direct[i]) << c.what << " channel " << i;
      EXPECT_FLOAT_EQ(plan->halo[i], c.halo[i]) << c.what << " channel " << i;
    }
  }
  HalationSettings s;
  // A plan has one list of terms for all three channels, so it exists just when their radii agree.
  EXPECT_FALSE(halation_plan(s, {kNoLayerStill.strength, {65, 65, 50}}, 6.0f)) << "radii differ";
  EXPECT_FALSE(halation_plan(s, {kNoLayerStill.strength, {kNaN, kNaN, kNaN}}, 6.0f)) << "NaN radii";
  s.halation_n_bounces = 0;
  EXPECT_FALSE(halation_plan(s, kNoLayerStill, 6.0f)) << "no bounces";
}

TEST(ScatterTerms, CoreAndTailPerChannel) {
  const HalationSettings s;
  const float k = 1.0f / 6.0f;
  // At 6 um a pixel the red core gets weight 1 - 0.78 = 0.22 and sigma 2.2 / 6 = 0.37 px. The
  // tail's 0.78 is split between two Gaussians here and among three in the full version below,
  // each with its own factor on the tail size.
  const auto fast = scatter_terms(s, 0, false, k);
  ASSERT_TRUE(fast);
  ASSERT_EQ(fast->size(), 3u);
  EXPECT_FLOAT_EQ((*fast)[0].weight, 1.0f - 0.78f);
  EXPECT_FLOAT_EQ((*fast)[0].sigma, 2.2f * k);
  EXPECT_FLOAT_EQ((*fast)[1].weight, 0.78f * 0.6235f);
  EXPECT_FLOAT_EQ((*fast)[2].sigma, 9.3f * k * 2.5177f);
  const auto full = scatter_terms(s, 2, true, k);
  ASSERT_TRUE(full);
  ASSERT_EQ(full->size(), 4u);
  EXPECT_FLOAT_EQ((*full)[3].weight, 0.67f * 0.1870f);
  EXPECT_FLOAT_EQ((*full)[3].sigma, 9.1f * k * 2.7684f);

  HalationSettings t;
  // Each channel holds a different edge case: red has no core weight, green no tail weight, and
  // blue a NaN core beside a tail of size zero.
  t.scatter_tail_weight = {1.0f, 0.0f, 0.5f};
  t.scatter_core_um = {2.0f, 2.0f, kNaN};
  t.scatter_tail_um = {9.0f, 9.0f, 0.0f};
  EXPECT_EQ(scatter_terms(t, 0, false, k)->size(), 2u) << "tail weight 1: no core";
  EXPECT_EQ(scatter_terms(t, 1, false, k)->size(), 1u) << "tail weight 0: core alone";
  const auto nan_core = scatter_terms(t, 2, false, k);
  ASSERT_TRUE(nan_core) << "a NaN size counts as positive";
  EXPECT_EQ((*nan_core)[0].sigma, 1e-6f);
  // The floor of 1e-6 applies to the size before the tail's factor, so this sigma ends slightly
  // below the floor.
  EXPECT_EQ((*nan_core)[1].sigma, 1e-6f * 0.9401f);

  t.scatter_core_um[1] = 0.0f;
  t.scatter_tail_um[1] = 0.0f;
  EXPECT_FALSE(scatter_terms(t, 1, false, k)) << "no core and no tail";
  // A plan needs terms for every channel, so one channel without any leaves no plan at all.
  EXPECT_FALSE(scatter_plan(t, false, 6.0f)) << "one channel without scatter";
  EXPECT_TRUE(scatter_plan(s, false, 6.0f));
  HalationSettings off;
  off.scatter_amount = 0.0f;
  EXPECT_FALSE(scatter_plan(off, false, 6.0f));
}

TEST(ApplyHalation, PointOfLightSpreadsIntoTheBounces) {
  // 65 um at 13 um a pixel: b = 5 pixels, bounce sigmas 5, 7.07, 8.66.
  HalationSettings s;
  s.scatter_amount = 0.0f;
  const float pitch = 13.0f;
  // The border is 60 pixels from the source, almost seven of the widest sigma of 8.66, so next to
  // no light is lost over the edge.
  const std::size_t n = 121, mid = n / 2;
  const float energy = 1000.0f;
  const std::vector<GaussianTerm> terms = halation_terms(bounce_weights(3, 0.5f), 5.0f);
  for (const bool fast : {false, true}) {
    const HostFrame out = halate(point_of_light(n, energy), s, kNoLayerStill, fast, pitch);
    for (std::size_t c = 0; c < 3; ++c) {
      const double a = kNoLayerStill.strength[c];
      // Renormalised: the light of the channel is kept, only spread (the recursive
      // filter's edges and the coarse grids cost a little).
      EXPECT_NEAR(channel_sum(out, c), energy, energy * (fast ? 2e-3 : 1e-4)) << "fast " << fast << " channel " << c;
      // The fast path is held to its total alone; the profile below is checked on the full path.
      if (fast) continue;
      // Around the source the channel holds a / (1 + a) of the light in the bounce
      // mixture, up to the recursive filter's error of a few percent of the peak.
      const double halo = energy * a / (1.0 + a);
      // In red the halo holds 1000 * 0.3 / 1.3 = 231 and the mixture peaks near 0.00485, so the
      // peak is about 1.12 and the tolerance 0.056.
      const double peak = halo * mixture_at(terms, 0.0, 0.0);
      for (const std::size_t d : {0u, 3u, 7u, 14u, 21u}) {
        // The direct light stays in the source pixel, so it is added at distance 0 and nowhere
        // else.
        const double expected = halo * mixture_at(terms, static_cast<double>(d), 0.0) + (d == 0 ? energy - halo : 0.0);
        EXPECT_NEAR(out.at(mid, mid + d, c), expected, 0.05 * peak) << "channel " << c << " distance " << d;
        EXPECT_NEAR(out.at(mid + d, mid, c), out.at(mid, mid + d, c), 1e-3 * peak) << "rows and columns alike";
      }
    }
  }
  // Without renormalisation the halo is added on top: the red light grows by 30 %.
  s.halation_renormalize = false;
  const HostFrame added = halate(point_of_light(n, energy), s, kNoLayerStill, false, pitch);
  EXPECT_NEAR(channel_sum(added, 0), 1.3 * energy, 1e-4 * energy);
}

TEST(ApplyHalation, SettingsThatLeaveChannelsAlone) {
  const HostFrame in = point_of_light(33, 50.0f);
  struct Case {
    const char* what;
    HalationSettings settings;
    HalationBaseline baseline;
    std::array<bool, 3> unchanged;
  };
  HalationSettings nothing;
  nothing.scatter_amount = 0.0f;
  nothing.halation_n_bounces = 0;
  HalationSettings halo_only;
  halo_only.scatter_amount = 0.0f;
  HalationSettings negative = halo_only;
  negative.halation_amount = -1.0f;
  // One channel without scatter sizes rules out a plan for the whole frame, yet red and blue still
  // have to scatter while green passes through.
  HalationSettings scatter_only;
  scatter_only.halation_n_bounces = 0;
  scatter_only.scatter_core_um[1] = 0.0f;
  scatter_only.scatter_tail_um[1] = 0.0f;
  const Case cases[] = {
      {"no scatter, no bounces", nothing, kNoLayerStill, {true, true, true}},
      {"strong layer: blue has no strength", halo_only, {{0.015f, 0.005f, 0.0f}, {65, 65, 65}}, {false, false, true}},
      {"negative amount", negative, kNoLayerStill, {true, true, true}},
      {"green without scatter sizes", scatter_only, kNoLayerStill, {false, true, false}},
  };
  for (const Case& c : cases) {
    const HostFrame out = halate(in, c.settings, c.baseline, true, 6.0f);
    for (std::size_t ch = 0; ch < 3; ++ch) {
      bool same = true;
      // Exact equality is meant: a channel with nothing to do must keep its values, and even a
      // filter too narrow to see could change the last bits.
      for (std::size_t i = ch; i < in.value_count(); i += 3) same = same && out.values()[i] == in.values()[i];
      EXPECT_EQ(same, c.unchanged[ch]) << c.what << " channel " << ch;
    }
  }
}

TEST(ApplyHalation, EachChannelTakesItsOwnRadius) {
  const HostFrame in = point_of_light(65, 100.0f);
  // Unequal radii allow no shared plan, so the channels have to be handled one by one. Each must
  // then match, value for value, the same channel of a frame whose radii are all its own.
  const HalationBaseline mixed{kNoLayerStill.strength, {65.0f, 40.0f, 20.0f}};
  const HostFrame out = halate(in, HalationSettings{}, mixed, true, 6.0f);
  for (std::size_t c = 0; c < 3; ++c) {
    const float r = mixed.radius_um[c];
    const HostFrame alone = halate(in, HalationSettings{}, {kNoLayerStill.strength, {r, r, r}}, true, 6.0f);
    for (std::size_t i = c; i < in.value_count(); i += 3) ASSERT_EQ(out.values()[i], alone.values()[i]) << c;
  }
}

TEST(ApplyHalation, ScatterMixesTheSpreadByItsAmount) {
  // A flat field scatters into itself; with amount 0.5 a point keeps half of its light
  // unscattered and the field's total stays.
  HalationSettings s;
  s.halation_n_bounces = 0;
  const HostFrame flat = halate(testing::flat_frame(40, 30, 0.2f, 1.0f, 7.0f), s, kNoLayerStill, true, 2.0f);
  // A level that holds right up to the border shows that the weights sum to 1 and that the filters
  // do not darken the edges. The bounds are relative: 2e-6 on 0.2 and 7e-6 on 7.
  for (std::size_t i = 0; i < flat.value_count(); i += 3) {
    ASSERT_NEAR(flat.values()[i], 0.2f, 2e-6f);
    ASSERT_NEAR(flat.values()[i + 2], 7.0f, 7e-6f);
  }
  s.scatter_amount = 0.5f;
  const HostFrame in = point_of_light(61, 1.0f);
  const HostFrame out = halate(in, s, kNoLayerStill, false, 4.0f);
  // The factor 0.25 is one pixel over the pitch of 4 um passed above, and the full set of terms
  // matches the render, which is not the fast one.
  const std::vector<GaussianTerm> terms = *scatter_terms(s, 1, true, 0.25f);
  // Half the light stays in the pixel, and the other half adds the mixture's value at its centre;
  // the tolerance is 5 % of that scattered part.
  EXPECT_NEAR(out.at(30, 30, 1), 0.5 + 0.5 * mixture_at(terms, 0, 0), 0.05 * 0.5 * mixture_at(terms, 0, 0));
  EXPECT_NEAR(channel_sum(out, 1), 1.0, 1e-3);
}

}  // namespace
}  // namespace talvane::film_simulation
