// Grain on the device against the model's arithmetic on the host: the draw (the curve
// bracket at and beyond its ends, a law of no variance, the host's random source), its
// independence of the dispatch, the luma share, the conserved acutance and its totals,
// and the grain alone laid over its base whatever the pool hands out.
#include "gpu/grain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "film_simulation/film/grain.hpp"
#include "film_simulation/film/grain_random.hpp"
#include "gpu/blur.hpp"
#include "gpu/gpu_fixture.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Four curve points per channel and three sub-layers; channel 2's last sub-layer has no
// particles' variance (its ceiling equals u x its density): its variance is that of the
// two others.
fs::DeviceGrainModel small_model() {
  fs::DeviceGrainModel m;
  m.points = 4;
  m.sublayers = 3;
  m.sign = 1.0f;
  for (std::size_t c = 0; c < 3; ++c) {
    for (float x : {0.0f, 0.5f, 1.5f, 3.0f}) m.xs.push_back(x + 0.1f * static_cast<float>(c));
    for (std::size_t s = 0; s < 3; ++s)
      for (float y : {0.0f, 0.3f, 0.9f, 1.4f}) m.ys.push_back(y * (1.0f - 0.25f * static_cast<float>(s)));
    for (std::size_t s = 0; s < 3; ++s) {
      m.floor[c][s] = 0.01f * static_cast<float>(s + 1);
      m.ceiling[c][s] = 1.6f;
      m.inv_particles[c][s] = 0.002f * static_cast<float>(c + 1);
    }
    m.uniformity[c] = 0.9f;
    m.stream[c] = static_cast<std::uint32_t>(c);
    m.density_min[c] = 0.03f;
  }
  m.inv_particles[2][2] = 0.0f;
  return m;
}

struct Law {
  float mean = 0.0f;
  float variance = 0.0f;
};

// The law at clean density d on channel c, through the host's bracket.
Law law_at(const fs::DeviceGrainModel& m, std::size_t c, float d) {
  const std::span<const float> xs(m.xs.data() + c * m.points, m.points);
  const fs::Bracket b = fs::bracket_of(xs, m.sign * d);
  Law law;
  for (std::size_t s = 0; s < m.sublayers; ++s) {
    const std::span<const float> ys(m.ys.data() + (c * m.sublayers + s) * m.points, m.points);
    const float y = b.read(ys) + m.floor[c][s];
    law.mean += y;
    law.variance += y * (m.ceiling[c][s] - m.uniformity[c] * y) * m.inv_particles[c][s];
  }
  return law;
}

// Clean densities below, on and above the curves, in between, and NaN (read as below).
std::vector<float> clean_values(std::size_t w, std::size_t h) {
  std::vector<float> v = random_values(w * h * 3, -0.5f, 3.5f, 17);
  v[0] = -1.0f;
  v[1] = 0.5f + 0.1f;
  v[2] = 9.0f;
  v[3] = kNaN;
  return v;
}

class Grain : public Gpu {
 protected:
  std::vector<float> grained(std::size_t w, std::size_t h, const std::vector<float>& clean,
                             const fs::DeviceGrainModel& model, const fs::GrainPassOptions& options,
                             Precision precision = Precision::Full) {
    auto out = apply_grain_on_device(gpu(), *upload(w, h, clean, precision), model, options);
    EXPECT_TRUE(out) << out.error();
    return out ? download(**out) : std::vector<float>{};
  }
};

// Without spread, luma or acutance: max(mean + sqrt(variance) z, 0) less the minimum,
// with the host's normal variates.
TEST_F(Grain, TheDrawFollowsTheLawWithTheHostsVariates) {
  const std::size_t w = 21, h = 7;
  const auto model = small_model();
  const auto clean = clean_values(w, h);
  const auto got = grained(w, h, clean, model, {});
  ASSERT_EQ(got.size(), clean.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::size_t p = i / 3, c = i % 3;
    const Law law = law_at(model, c, std::isnan(clean[i]) ? -1.0f : clean[i]);
    const float z = fs::normal_at(model.stream[c], static_cast<std::uint32_t>(p % w), static_cast<std::uint32_t>(p / w));
    const float want = std::max(law.mean + std::sqrt(std::max(law.variance, 0.0f)) * z, 0.0f) - model.density_min[c];
    ASSERT_NEAR(got[i], want, 2e-5f) << "value " << i;
  }
  // A law without variance draws its mean exactly.
  fs::DeviceGrainModel still = model;
  for (auto& row : still.inv_particles) row = {0.0f, 0.0f, 0.0f, 0.0f};
  const auto flat = grained(w, h, clean, still, {});
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const std::size_t c = i % 3;
    ASSERT_EQ(flat[i] + still.density_min[c], law_at(still, c, std::isnan(clean[i]) ? -1.0f : clean[i]).mean) << i;
  }
}

// A pixel's grain depends on its position only: the same columns of a narrow and a wide
// frame (other workgroup counts, other lanes) carry the same bits, spread and sharpened.
TEST_F(Grain, TheGrainIsTheSameForAnyDispatch) {
  const std::size_t h = 9;
  auto model = small_model();
  model.blur_radius = {0.8f, 0.8f, 1.2f};
  fs::GrainPassOptions options;
  options.luma_mix = 0.3f;
  std::vector<std::vector<float>> frames;
  for (std::size_t w : {13u, 77u}) {
    const auto got = grained(w, h, std::vector<float>(w * h * 3, 1.0f), model, options);
    std::vector<float> left;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < 4; ++x)  // away from the right border, which the blurs reflect
        for (std::size_t c = 0; c < 3; ++c) left.push_back(got[3 * (y * w + x) + c]);
    frames.push_back(left);
  }
  EXPECT_EQ(frames[0], frames[1]);
}

// A frame placed at (x0, y0) of a picture draws the picture's grain there: its pixels
// carry the bits of the same pixels of the whole frame, drawn and spread alike away
// from the region's borders.
TEST_F(Grain, ARegionDrawsThePicturesGrain) {
  const std::size_t w = 40, h = 30, x0 = 11, y0 = 7, rw = 20, rh = 15, margin = 4;
  auto model = small_model();
  model.blur_radius = {0.8f, 0.8f, 1.2f};
  fs::GrainPassOptions options;
  options.luma_mix = 0.3f;
  const auto clean = random_values(w * h * 3, 0.2f, 2.8f, 23);
  const auto whole = grained(w, h, clean, model, options);
  std::vector<float> part;
  for (std::size_t y = y0; y < y0 + rh; ++y)
    for (std::size_t x = x0; x < x0 + rw; ++x)
      for (std::size_t c = 0; c < 3; ++c) part.push_back(clean[3 * (y * w + x) + c]);
  options.origin = {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0)};
  const auto region = grained(rw, rh, part, model, options);
  ASSERT_EQ(region.size(), part.size());
  for (std::size_t y = margin; y < rh - margin; ++y)
    for (std::size_t x = margin; x < rw - margin; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_EQ(region[3 * (y * rw + x) + c], whole[3 * ((y0 + y) * w + x0 + x) + c]) << x << ", " << y << ", " << c;
}

// The luma pass blends each channel's normalised noise with the shared part and keeps
// its variance: against the same arithmetic over the drawn grain and its base.
TEST_F(Grain, TheLumaShareMixesNormalisedNoise) {
  const std::size_t w = 16, h = 5;
  const auto model = small_model();
  const auto clean = random_values(w * h * 3, 0.2f, 2.8f, 5);
  const auto plain = grained(w, h, clean, model, {});
  for (float t : {0.0f, 0.4f, 1.0f, 1.7f}) {
    fs::GrainPassOptions options;
    options.luma_mix = t;
    const auto got = grained(w, h, clean, model, options);
    const float s = std::clamp(t, 0.0f, 1.0f), k = s / std::sqrt(3.0f);
    const float norm = 1.0f / std::sqrt((1 - s) * (1 - s) + s * s + 2 * s * (1 - s) / std::sqrt(3.0f));
    for (std::size_t p = 0; p < w * h; ++p) {
      std::array<float, 3> sigma, n;
      for (std::size_t c = 0; c < 3; ++c) {
        sigma[c] = std::max(std::sqrt(std::max(law_at(model, c, clean[3 * p + c]).variance, 0.0f)), 1e-6f);
        n[c] = (plain[3 * p + c] + model.density_min[c] - (clean[3 * p + c] + model.density_min[c])) / sigma[c];
      }
      const float shared = (n[0] + n[1] + n[2]) * k;
      for (std::size_t c = 0; c < 3; ++c) {
        const float want = t > 0.0f ? clean[3 * p + c] + sigma[c] * ((1 - s) * n[c] + shared) * norm
                                    : plain[3 * p + c];
        ASSERT_NEAR(got[3 * p + c], want, 2e-5f) << "luma " << t << ", value " << 3 * p + c;
      }
    }
  }
}

// The acutance mask over the grain's local mean, rescaled so that each channel keeps
// the sum of its positive values; a frame whose last workgroup is partial; a frame
// without positive values keeps scale 1.
TEST_F(Grain, AcutanceKeepsEachChannelsTotal) {
  const std::size_t w = 19, h = 11;  // 209 pixels: the fourth workgroup holds 17
  const auto model = small_model();
  const auto clean = random_values(w * h * 3, 0.0f, 3.0f, 9);
  fs::GrainPassOptions options{.acutance_on = true, .acutance_radius = 1.5f, .acutance_amount = 0.6f};
  const auto got = grained(w, h, clean, model, options);
  std::vector<float> g = grained(w, h, clean, model, {});
  for (std::size_t i = 0; i < g.size(); ++i) g[i] += model.density_min[i % 3];
  auto local = gpu_gaussian_blur(gpu(), *upload(w, h, g), 1.5f);
  ASSERT_TRUE(local) << local.error();
  const auto l = download(**local);
  for (std::size_t c = 0; c < 3; ++c) {
    double before = 0.0, after = 0.0;
    std::vector<double> masked(w * h);
    for (std::size_t p = 0; p < w * h; ++p) {
      const double v = std::max(g[3 * p + c], 0.0f);
      masked[p] = v > 0.0 ? std::pow(std::max(v, 1e-6), 1.6) / std::pow(std::max<double>(l[3 * p + c], 1e-6), 0.6) : 0.0;
      before += v;
      after += masked[p];
    }
    double total = 0.0;
    for (std::size_t p = 0; p < w * h; ++p) {
      ASSERT_NEAR(got[3 * p + c], masked[p] * (before / after) - model.density_min[c], 1e-4) << c << ", " << p;
      total += got[3 * p + c] + model.density_min[c];
    }
    EXPECT_NEAR(total, before, 1e-3 * before) << c;
  }

  // A half frame runs the 16-bit passes, its totals included: each channel's total is
  // kept to the rounding of its half values.
  if (gpu().has_f16()) {
    EXPECT_NE(gpu().pipeline(Kernel::GrainTotals, Precision::Half).pipeline,
              gpu().pipeline(Kernel::GrainTotals, Precision::Full).pipeline);
    const auto half = grained(w, h, clean, model, options, Precision::Half);
    std::vector<float> half_clean = grained(w, h, clean, model, {}, Precision::Half);
    ASSERT_EQ(half.size(), got.size());
    for (std::size_t c = 0; c < 3; ++c) {
      double before = 0.0, after = 0.0;
      for (std::size_t p = 0; p < w * h; ++p) {
        before += std::max(half_clean[3 * p + c] + model.density_min[c], 0.0f);
        after += half[3 * p + c] + model.density_min[c];
        ASSERT_NEAR(half[3 * p + c], got[3 * p + c], 0.02f) << "half, " << c << ", " << p;
      }
      EXPECT_NEAR(after, before, 5e-3 * before) << "half, " << c;
    }
  }

  // Densities of 0 without variance: nothing is positive, every scale stays 1.
  fs::DeviceGrainModel none = model;
  for (std::size_t c = 0; c < 3; ++c) {
    none.floor[c] = {0.0f, 0.0f, 0.0f, 0.0f};
    none.inv_particles[c] = {0.0f, 0.0f, 0.0f, 0.0f};
  }
  for (float v : grained(w, h, std::vector<float>(w * h * 3, -1.0f), none, options)) ASSERT_EQ(v, -0.03f);
}

// The grain alone, blurred with its base and laid back over it: without acutance the
// result is grain + base - minimum even when the pool's free images hold NaN.
TEST_F(Grain, TheGrainAloneIsLaidOverItsBase) {
  const std::size_t w = 17, h = 6;
  const auto model = small_model();
  const auto clean = random_values(w * h * 3, 0.2f, 2.8f, 13);
  // Images of this size that go back to the pool full of NaN.
  for (int k = 0; k < 4; ++k) upload(w, h, std::vector<float>(w * h * 3, kNaN));
  fs::GrainPassOptions options{.grain_only = true};
  const auto plain = grained(w, h, clean, model, {});
  const auto got = grained(w, h, clean, model, options);
  ASSERT_EQ(got.size(), plain.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_TRUE(std::isfinite(got[i])) << i;
    ASSERT_NEAR(got[i], plain[i], 2e-6f) << i;  // (g - b) + b - minimum
  }

  // With acutance: grain + amount x (grain - its blur) over the base.
  options.acutance_on = true;
  options.acutance_radius = 1.2f;
  options.acutance_amount = 0.5f;
  const auto sharp = grained(w, h, clean, model, options);
  std::vector<float> noise(clean.size());
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = plain[i] - clean[i];
  auto blurred = gpu_gaussian_blur(gpu(), *upload(w, h, noise), 1.2f);
  ASSERT_TRUE(blurred) << blurred.error();
  const auto l = download(**blurred);
  for (std::size_t i = 0; i < sharp.size(); ++i)
    ASSERT_NEAR(sharp[i], noise[i] + 0.5f * (noise[i] - l[i]) + clean[i], 2e-5f) << i;
}

TEST_F(Grain, RefusesUnevenWideSpreadsAndMalformedModels) {
  const auto image = upload(8, 8, std::vector<float>(192, 1.0f));
  auto model = small_model();
  model.blur_radius = {8.0f, 7.9f, 8.0f};
  auto uneven = apply_grain_on_device(gpu(), *image, model, {});
  ASSERT_FALSE(uneven);
  EXPECT_NE(uneven.error().find("want different grids"), std::string::npos) << uneven.error();
  auto short_curves = small_model();
  short_curves.ys.pop_back();
  EXPECT_FALSE(apply_grain_on_device(gpu(), *image, short_curves, {}));
}

}  // namespace
}  // namespace talvane::gpu::testing
