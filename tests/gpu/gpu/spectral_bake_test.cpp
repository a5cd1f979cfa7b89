// The print-exposure bake on the device against the same integral on the host, read back
// through the table at its nodes: the lattice, a band silenced by a NaN, nothing lit, and
// the refused shapes.
#include "gpu/spectral_bake.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gpu/gpu_fixture.hpp"
#include "spectral/transmittance.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;

constexpr std::uint64_t kSide = 4;

fs::SpectralBakeInputs random_inputs() {
  fs::SpectralBakeInputs in;
  in.channel_density = random_values(81 * 3, 0.0f, 1.2f, 1);
  in.base_density = random_values(81, 0.0f, 0.3f, 2);
  in.illuminant = random_values(81, 0.2f, 1.0f, 3);
  in.response = random_values(81 * 3, 0.0f, 0.05f, 4);
  in.base_factor = 0.4f;
  in.scale = 1.7f;
  return in;
}

// A linear 4-node header over the axis [0, 3].
fs::Lut3D header() {
  fs::Lut3D h;
  h.resolution = kSide;
  h.uniform_grid = true;
  h.input_max = {3.0f, 3.0f, 3.0f};
  h.inv_range = {1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f};
  return h;
}
const std::vector<float> kAxis{0.0f, 1.0f, 2.0f, 3.0f};

// log10 of the lit print exposure at dye amounts (c, m, y), -10 where none.
std::array<float, 3> host_point(const fs::SpectralBakeInputs& in, float c, float m, float y,
                                const std::array<float, 3>& preflash, float exposure) {
  std::array<float, 3> sum{};
  for (std::size_t wl = 0; wl < 81; ++wl) {
    const float d = c * in.channel_density[3 * wl] + m * in.channel_density[3 * wl + 1] +
                    y * in.channel_density[3 * wl + 2] + in.base_density[wl] * in.base_factor;
    const float lit = spectral::transmittance_from_density(d) * in.illuminant[wl];
    for (std::size_t k = 0; k < 3; ++k) sum[k] += lit * in.response[3 * wl + k];
  }
  std::array<float, 3> out;
  for (std::size_t k = 0; k < 3; ++k) {
    const float v = (sum[k] * in.scale + preflash[k]) * exposure;
    out[k] = v > 0.0f ? std::log10(v) : -10.0f;
  }
  return out;
}

class SpectralBake : public Gpu {
 protected:
  // The table's values at its 64 nodes, red fastest.
  std::vector<float> nodes(const fs::SpectralBakeInputs& in, const std::array<float, 3>& preflash, float exposure) {
    auto table = bake_spectral_lut(gpu(), header(), kAxis, in, preflash, exposure);
    EXPECT_TRUE(table) << table.error();
    if (!table) return {};
    std::vector<float> points;
    for (std::uint64_t i = 0; i < kSide * kSide * kSide; ++i)
      for (std::uint64_t v : {i % kSide, (i / kSide) % kSide, i / (kSide * kSide)}) points.push_back(kAxis[v]);
    auto out = apply_lut3d(gpu(), *upload(kSide * kSide * kSide, 1, points), **table, true);
    EXPECT_TRUE(out) << out.error();
    return out ? download(**out) : std::vector<float>{};
  }
};

TEST_F(SpectralBake, TheLatticeHoldsTheHostsIntegral) {
  const auto in = random_inputs();
  const std::array<float, 3> preflash{0.001f, 0.0f, 0.002f};
  const auto got = nodes(in, preflash, 2.5f);
  ASSERT_EQ(got.size(), 3 * kSide * kSide * kSide);
  for (std::uint64_t i = 0; i < kSide * kSide * kSide; ++i) {
    const auto want = host_point(in, kAxis[i % kSide], kAxis[(i / kSide) % kSide], kAxis[i / (kSide * kSide)],
                                 preflash, 2.5f);
    for (std::size_t k = 0; k < 3; ++k) ASSERT_NEAR(got[3 * i + k], want[k], 1e-4f) << "node " << i << ", " << k;
  }
}

// A NaN in a band's lamp or densities silences the band: the table of the inputs with
// that band at zero. Nothing lit stores -10.
TEST_F(SpectralBake, ANaNBandContributesNothingAndDarknessIsMinusTen) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto in = random_inputs();
  in.illuminant[10] = nan;
  in.channel_density[3 * 40 + 1] = nan;
  auto silenced = random_inputs();
  for (std::size_t wl : {10u, 40u}) {
    silenced.illuminant[wl] = silenced.base_density[wl] = 0.0f;
    for (std::size_t c = 0; c < 3; ++c) silenced.channel_density[3 * wl + c] = silenced.response[3 * wl + c] = 0.0f;
  }
  const auto got = nodes(in, {}, 1.0f);
  EXPECT_EQ(got, nodes(silenced, {}, 1.0f));
  for (float v : got) ASSERT_TRUE(std::isfinite(v));

  auto dark = random_inputs();
  dark.response.assign(81 * 3, 0.0f);
  for (float v : nodes(dark, {}, 1.0f)) ASSERT_EQ(v, -10.0f);
}

TEST_F(SpectralBake, RefusedShapes) {
  struct Case {
    const char* what;
    void (*edit)(fs::SpectralBakeInputs&);
    const char* message;
  };
  const Case cases[] = {
      {"6 x 3 densities", [](fs::SpectralBakeInputs& in) { in.channel_density.resize(18); },
       "channel density must be [81, 3], got [6, 3]"},
      {"a short response", [](fs::SpectralBakeInputs& in) { in.response.resize(240); },
       "response must be [81, 3], got [80, 3]"},
      {"an 80-band base", [](fs::SpectralBakeInputs& in) { in.base_density.pop_back(); }, "a spectrum must have 81 bands"},
      {"an 82-band lamp", [](fs::SpectralBakeInputs& in) { in.illuminant.push_back(1.0f); },
       "a spectrum must have 81 bands"},
  };
  for (const Case& c : cases) {
    auto in = random_inputs();
    c.edit(in);
    auto table = bake_spectral_lut(gpu(), header(), kAxis, in, {}, 1.0f);
    ASSERT_FALSE(table) << c.what;
    EXPECT_EQ(table.error(), c.message) << c.what;
  }
  const std::vector<float> five{0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
  auto table = bake_spectral_lut(gpu(), header(), five, random_inputs(), {}, 1.0f);
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error(), "a 5-point grid for a 4-wide table");
}

}  // namespace
}  // namespace talvane::gpu::testing
