// Chroma denoise on the device against the host: cell sides that do and do not divide the
// frame, box radii wider than the grid, the wet amount's ends, and pictures whose
// luminance falls to 0 (where the luminance is not held).
#include "gpu/denoise.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gpu/gpu_fixture.hpp"

namespace talvane::gpu::testing {
namespace {

namespace cd = chroma_denoise;

// A colour gradient with chroma noise and a black corner.
std::vector<float> noisy(std::size_t w, std::size_t h, unsigned seed) {
  const std::vector<float> noise = random_values(w * h * 3, -0.03f, 0.03f, seed);
  std::vector<float> v(w * h * 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = (y * w + x) * 3;
      const bool black = x < 3 && y < 3;
      const float base[] = {0.1f + 0.6f * x / w, 0.3f, 0.5f - 0.4f * y / h};
      for (std::size_t c = 0; c < 3; ++c) v[i + c] = black ? 0.0f : std::fmax(base[c] + noise[i + c], 0.0f);
    }
  return v;
}

cd::DerivedSettings derived(std::uint32_t s, std::uint32_t r, float t, float wet) {
  cd::DerivedSettings d;
  d.subsample = s;
  d.box_radius = r;
  d.threshold = t;
  d.wet = wet;
  return d;
}

class DenoiseOnDevice : public Gpu {};

TEST_F(DenoiseOnDevice, MatchesTheHost) {
  struct Case {
    const char* name;
    std::size_t width, height;
    cd::DerivedSettings settings;
  };
  const Case cases[] = {
      {"cells that divide the frame", 32, 24, derived(2, 1, 0.01f, 1.0f)},
      {"edge cells repeating pixels", 37, 23, derived(4, 2, 0.02f, 1.0f)},
      {"a radius wider than the grid", 19, 13, derived(8, 3, 0.01f, 0.6f)},
      {"a dry mix", 20, 16, derived(2, 1, 0.01f, 0.0f)},
  };
  const cd::Stabiliser st = cd::Stabiliser::coefficients({2e-3f, 1e-5f});
  for (const Case& c : cases) {
    const std::vector<float> values = noisy(c.width, c.height, 11);
    const HostFrame expected =
        cd::chroma_denoise_on_host(c.settings, st, HostFrame::from_values(c.width, c.height, values));
    const auto source = upload(c.width, c.height, values);
    ASSERT_TRUE(source);
    auto out = chroma_denoise_on_device(gpu(), *source, c.settings, st);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    ASSERT_EQ((*out)->width(), c.width);
    ASSERT_EQ((*out)->height(), c.height);
    const std::vector<float> got = download(**out);
    const auto want = expected.values();
    ASSERT_EQ(got.size(), want.size()) << c.name;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i], want[i], 1e-4f) << c.name << " at " << i;
      if (std::fabs(want[i] - values[i]) > 1e-3f) ++changed;
    }
    if (c.settings.wet > 0.0f) {
      EXPECT_GT(changed, 0u) << c.name << ": the case denoises something";
    } else {
      EXPECT_EQ(got, values) << c.name;
    }
  }
}

// Tiles of the noise estimate against the host's: whole and partial tiles, the frame's
// edge rows and columns left out, a flat tile (no Laplacian), and the fitted model.
TEST_F(DenoiseOnDevice, NoiseEstimateMatchesTheHost) {
  const std::size_t w = 200, h = 150;  // 7 x 5 tiles, the last column and row partial
  const std::vector<float> noise = random_values(w * h * 3, -1.0f, 1.0f, 5);
  std::vector<float> v(w * h * 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t i = (y * w + x) * 3 + c;
        const float level = 0.02f + 0.9f * x / w;
        v[i] = x < 33 && y < 33 ? 0.25f : level + std::sqrt(2e-3f * level + 1e-5f) * noise[i];
      }
  const HostFrame frame = HostFrame::from_values(w, h, v);
  const auto source = upload(w, h, v);
  ASSERT_TRUE(source);
  auto got = measure_noise_on_device(gpu(), *source);
  ASSERT_TRUE(got) << got.error();
  const auto want = cd::measure_noise_on_host(frame);
  ASSERT_EQ(got->size(), want.size());
  for (std::size_t t = 0; t < want.size(); ++t) {
    EXPECT_EQ((*got)[t].count, want[t].count) << "tile " << t;
    EXPECT_NEAR((*got)[t].mean, want[t].mean, 1e-5f * want[t].mean) << "tile " << t;
    EXPECT_NEAR((*got)[t].variance, want[t].variance, 1e-4f * want[t].variance) << "tile " << t;
  }
  EXPECT_EQ((*got)[0].variance, 0.0f) << "a flat tile has no Laplacian";
  EXPECT_EQ((*got)[6].count, 7.0f * 31.0f) << "a partial tile leaves out the frame's edge";

  auto model = estimate_noise_on_device(gpu(), *source);
  ASSERT_TRUE(model) << model.error();
  const cd::NoiseModel host = cd::estimate_noise_on_host(frame);
  ASSERT_NE(host, cd::kFallbackModel) << "the picture carries a fit";
  EXPECT_NEAR(model->slope, host.slope, 1e-3f * std::fabs(host.slope));
  EXPECT_NEAR(model->intercept, host.intercept, 1e-3f * std::fabs(host.slope));
}

}  // namespace
}  // namespace talvane::gpu::testing
