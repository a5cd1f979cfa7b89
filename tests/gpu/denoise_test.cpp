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

}  // namespace
}  // namespace talvane::gpu::testing
