#include "chroma_denoise/chroma_denoise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "film_simulation/log_capture.hpp"

namespace talvane::chroma_denoise {
namespace {

using film_simulation::testing::LogCapture;

TEST(ChromaDenoiseSettings, RadiusSplitsIntoCellsAndBoxRadius) {
  struct Case {
    bool enabled;
    float strength, radius, threshold;
    std::uint32_t scale;
    std::optional<DerivedSettings> expected;
  };
  const Case cases[] = {
      {true, 1.0f, 8.0f, 25.0f, 1, DerivedSettings{2, 4, 25.0f, 1.0f}},
      // a = round(12.5) = 13, whose next power of two 16 is capped at 8; 100 / 8 = 12.5 -> 13.
      {true, 1.0f, 100.0f, 25.0f, 1, DerivedSettings{8, 13, 25.0f, 1.0f}},
      {true, 1.0f, 100.0f, 25.0f, 2, DerivedSettings{8, 6, 25.0f, 1.0f}},  // W = 50
      {true, 1.0f, 32.0f, 25.0f, 1, DerivedSettings{4, 8, 25.0f, 1.0f}},
      {true, 1.0f, 0.0f, 25.0f, 1, DerivedSettings{2, 1, 25.0f, 1.0f}},  // W is at least 1
      {true, 2.0f, 32.0f, 10.0f, 1, DerivedSettings{4, 8, 40.0f, 1.0f}},
      {true, 0.5f, 32.0f, 10.0f, 1, DerivedSettings{4, 8, 2.5f, 0.5f}},
      {false, 1.0f, 32.0f, 25.0f, 1, std::nullopt},
      {true, 0.0f, 32.0f, 25.0f, 1, std::nullopt},
      {true, -1.0f, 32.0f, 25.0f, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    settings::ChromaDenoiseParams p;
    p.enabled = c.enabled;
    p.strength = c.strength;
    p.radius = c.radius;
    p.threshold = c.threshold;
    const auto d = derive_settings(p, c.scale);
    ASSERT_EQ(d.has_value(), c.expected.has_value()) << c.radius << " " << c.strength;
    if (!d) continue;
    EXPECT_EQ(d->subsample, c.expected->subsample) << c.radius << " / " << c.scale;
    EXPECT_EQ(d->box_radius, c.expected->box_radius) << c.radius << " / " << c.scale;
    EXPECT_FLOAT_EQ(d->threshold, c.expected->threshold);
    EXPECT_FLOAT_EQ(d->wet, c.expected->wet);
  }
}

// Samples of a noise law variance = slope x mean + intercept, `per_bin` at each of
// `levels` means spread evenly, each bin's variances the true one plus 0, 1, ... steps.
std::vector<NoiseSample> law_samples(float slope, float intercept, int levels, int per_bin, float step) {
  std::vector<NoiseSample> out;
  for (int i = 0; i < per_bin; ++i)
    for (int l = 0; l < levels; ++l) {
      const float mean = 0.05f + 0.9f * static_cast<float>(l) / static_cast<float>(levels - 1);
      // Out of order within a bin, so the decile has to be selected.
      const int rank = (i * 5) % per_bin;
      out.push_back({mean, slope * mean + intercept + step * static_cast<float>(rank), 1024.0f});
    }
  return out;
}

TEST(NoiseFit, DegenerateSamplesFallBackToTheModel) {
  std::vector<NoiseSample> one_mean(40, NoiseSample{0.3f, 0.01f, 900.0f});
  std::vector<NoiseSample> empty_tiles = law_samples(0.002f, 1e-5f, 16, 4, 0.0f);
  for (auto& s : empty_tiles) s.count = 0.0f;
  std::vector<NoiseSample> fifteen = law_samples(0.002f, 1e-5f, 15, 1, 0.0f);
  // Plenty of samples but only three bins with four or more of them.
  std::vector<NoiseSample> three_bins = law_samples(0.002f, 1e-5f, 3, 8, 0.0f);
  struct Case {
    const char* name;
    std::vector<NoiseSample> samples;
    const char* warning;
  };
  const Case cases[] = {
      {"none", {}, "noise fit degenerate"},
      {"tiles without pixels", empty_tiles, "noise fit degenerate"},
      {"fifteen samples", fifteen, "noise fit degenerate"},
      {"one mean", one_mean, "noise fit degenerate"},
      {"three bins", three_bins, "only 3 populated bins"},
  };
  for (const Case& c : cases) {
    LogCapture log("talvane::chroma_denoise");
    const NoiseModel m = fit_noise_model(c.samples);
    EXPECT_EQ(m, (NoiseModel{1e-4f, 1e-8f})) << c.name;
    EXPECT_NE(log.text().find(c.warning), std::string::npos) << c.name << ": " << log.text();
  }
}

TEST(NoiseFit, LowerDecileOfEachBinThroughALine) {
  // 21 samples a bin: rank round(2.0) = 2, so every bin reads its truth plus two steps.
  const float step = 1e-5f;
  const NoiseModel m = fit_noise_model(law_samples(0.002f, 1e-4f, 16, 21, step));
  EXPECT_NEAR(m.slope, 0.002f, 1e-6f);
  EXPECT_NEAR(m.intercept, 1e-4f + 2 * step, 1e-6f);

  // 4 samples a bin: rank round(0.3) = 0, the lowest.
  const NoiseModel low = fit_noise_model(law_samples(0.002f, 1e-4f, 16, 4, step));
  EXPECT_NEAR(low.intercept, 1e-4f, 1e-6f);

  // Variance falling with the level: no positive slope, the mean variance as intercept.
  const NoiseModel flat = fit_noise_model(law_samples(-0.001f, 0.002f, 16, 4, 0.0f));
  EXPECT_EQ(flat.slope, 1e-6f);
  EXPECT_NEAR(flat.intercept, 0.002f - 0.001f * 0.5f, 1e-6f);
}

HostFrame noisy_ramp(std::size_t width, std::size_t height, float slope, float intercept, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> unit(0.0f, 1.0f);
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      // One level per 32-pixel column of tiles, so that every tile is flat but noisy.
      const float level = 0.05f + 0.8f * static_cast<float>(x / 32) / static_cast<float>((width - 1) / 32);
      const float sd = std::sqrt(slope * level + intercept);
      for (std::size_t c = 0; c < 3; ++c) f.at(y, x, c) = level + sd * unit(rng);
    }
  return f;
}

TEST(NoiseEstimate, MeasuresTheNoiseLawOfAPicture) {
  const NoiseModel m = estimate_noise_on_host(noisy_ramp(512, 512, 0.004f, 1e-4f, 7));
  // The lower decile reads somewhat below the true variance.
  EXPECT_NEAR(m.slope, 0.004f, 0.001f);
  EXPECT_LT(m.intercept, 3e-4f);

  // Two rows: no pixel has four neighbours.
  LogCapture log("talvane::chroma_denoise");
  EXPECT_EQ(estimate_noise_on_host(noisy_ramp(512, 2, 0.004f, 1e-4f, 7)), kFallbackModel);
  EXPECT_NE(log.text().find("noise fit degenerate"), std::string::npos);
}

TEST(Stabiliser, NormalisedAndInvertible) {
  const NoiseModel models[] = {{0.002f, 1e-5f}, {1e-4f, 1e-8f}, {0.0f, -1.0f}};
  for (const NoiseModel& model : models) {
    const Stabiliser s = Stabiliser::coefficients(model);
    EXPECT_NEAR(s.forward(1.0f), 1.0f, 1e-5f) << model.slope;
    for (float x : {0.001f, 0.1f, 0.5f, 2.0f}) EXPECT_NEAR(s.inverse(s.forward(x)), x, 2e-4f * (1 + x)) << x;
    EXPECT_EQ(s.inverse(0.0f), 0.0f);
  }
}

TEST(HoldLuminance, KeepsTheSourceLuminanceAboveTheFloor) {
  const Rgb got = hold_luminance({0.2f, 0.4f, 0.6f}, {0.1f, 0.1f, 0.1f});
  EXPECT_NEAR(0.25f * got.r + 0.5f * got.g + 0.25f * got.b, 0.4f, 1e-6f);
  EXPECT_FLOAT_EQ(got.r, got.b);
  const Rgb dark = hold_luminance({0.2f, 0.4f, 0.6f}, {1e-13f, 0.0f, 0.0f});
  EXPECT_EQ(dark.r, 1e-13f);
  const Rgb black = hold_luminance({0.0f, 0.0f, 0.0f}, {0.3f, 0.2f, 0.1f});
  EXPECT_EQ(black.r, 0.3f);
}

// A grey card with colour noise only (every pixel's luminance 0.3), and a bar of colour.
HostFrame chroma_noise_card(std::size_t width, std::size_t height) {
  std::mt19937 rng(3);
  std::normal_distribution<float> unit(0.0f, 0.02f);
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const bool bar = x >= 64 && x < 96;
      const float co = unit(rng) + (bar ? 0.1f : 0.0f);
      const float cg = unit(rng);
      const float luma = bar ? 0.5f : 0.3f;
      const float t = luma - cg;
      f.at(y, x, 0) = t + co;
      f.at(y, x, 1) = luma + cg;
      f.at(y, x, 2) = t - co;
    }
  return f;
}

double chroma_spread(const HostFrame& f, std::size_t x0, std::size_t x1) {
  double sum = 0, sum2 = 0, n = 0;
  for (std::size_t y = 8; y + 8 < f.height(); ++y)
    for (std::size_t x = x0; x < x1; ++x) {
      const double co = 0.5 * f.at(y, x, 0) - 0.5 * f.at(y, x, 2);
      sum += co;
      sum2 += co * co;
      ++n;
    }
  return std::sqrt(sum2 / n - (sum / n) * (sum / n));
}

TEST(ChromaDenoise, RemovesColourNoiseAndKeepsLuminanceAndColour) {
  const HostFrame card = chroma_noise_card(160, 96);
  const Stabiliser st = Stabiliser::coefficients({0.002f, 1e-5f});
  settings::ChromaDenoiseParams p;
  p.enabled = true;
  p.radius = 16.0f;
  const HostFrame out = chroma_denoise_on_host(*derive_settings(p, 1), st, card);
  ASSERT_EQ(out.width(), card.width());
  ASSERT_EQ(out.height(), card.height());

  EXPECT_LT(chroma_spread(out, 8, 48), 0.3 * chroma_spread(card, 8, 48));
  double bar_co = 0;
  for (std::size_t y = 8; y < 88; ++y) bar_co += 0.5 * out.at(y, 80, 0) - 0.5 * out.at(y, 80, 2);
  EXPECT_NEAR(bar_co / 80, 0.1, 0.02) << "the bar keeps its colour";
  for (std::size_t y = 0; y < card.height(); ++y)
    for (std::size_t x = 0; x < card.width(); x += 7) {
      const float want = 0.25f * card.at(y, x, 0) + 0.5f * card.at(y, x, 1) + 0.25f * card.at(y, x, 2);
      const float got = 0.25f * out.at(y, x, 0) + 0.5f * out.at(y, x, 1) + 0.25f * out.at(y, x, 2);
      ASSERT_NEAR(got, want, 1e-5f) << x << "," << y;
    }

  // A strength of 0.1 with the same t (threshold x strength^2) mixes in a tenth.
  p.strength = 0.1f;
  p.threshold = 2500.0f;
  const HostFrame mild = chroma_denoise_on_host(*derive_settings(p, 1), st, card);
  for (std::size_t i = 0; i < card.value_count(); i += 13) {
    const float src = card.values()[i];
    ASSERT_NEAR(mild.values()[i], src + 0.1f * (out.values()[i] - src), 1e-5f) << i;
  }

  // The same floats on every run, whatever the scheduling.
  const HostFrame again = chroma_denoise_on_host(*derive_settings(p, 1), st, card);
  EXPECT_TRUE(std::equal(again.values().begin(), again.values().end(), mild.values().begin()));
}

}  // namespace
}  // namespace talvane::chroma_denoise
