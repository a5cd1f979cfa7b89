// The print's spectral integral on the device against the host's: the print-exposure
// bake read back through the table at its nodes (the lattice, a band silenced by a NaN,
// nothing lit, the refused shapes), and the exact print of a frame of dyes pixel by pixel
// against the host's spectral steps at both precisions.
#include "gpu/spectral_bake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "film_simulation/film/spectral_ops.hpp"
#include "gpu/gpu_fixture.hpp"
#include "spectral/transmittance.hpp"
#include "util/half.hpp"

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

// The host's exact print of w x h dye triples: the spectral density, the light through it
// and its integral (the host's own steps), then the preflash, the exposure and log10.
std::vector<float> host_print(const fs::SpectralBakeInputs& in, std::size_t w, std::size_t h,
                              const std::vector<float>& dyes, const std::array<float, 3>& preflash, float exposure) {
  const fs::DyeModel model{{81, 3, in.channel_density}, in.base_density, in.base_factor};
  std::vector<float> spectra(w * h * 81);
  fs::cmy_to_spectral({h, w, 3, dyes}, model, {h, w, 81, spectra});
  fs::density_to_light({h, w, 81, spectra}, in.illuminant, {h, w, 81, spectra});
  std::vector<float> out = fs::integrate_spectra({h, w, 81, spectra}, {81, 3, in.response}, in.scale);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float v = (out[i] + preflash[i % 3]) * exposure;
    out[i] = v > 0.0f ? std::log10(v) : -10.0f;
  }
  return out;
}

// Dye amounts over the table's range and past it (densities of 4 and more take the power
// branch of the transmittance), none, and a pixel so dense that nothing is lit.
std::vector<float> dye_frame(std::size_t count) {
  std::vector<float> v = random_values(count, 0.0f, 3.5f, 11);
  for (std::size_t c = 0; c < 3; ++c) {
    v[c] = 0.0f;
    v[3 + c] = 6.0f;
    v[6 + c] = 1e4f;
  }
  return v;
}

class ExactPrint : public Gpu {};

// Every pixel's log exposure is the host's within the last bits of the integral's sum,
// with the preflash and the exposure applied; a half frame comes back at half precision.
// A band whose lamp or densities hold a NaN adds nothing, as the host's light step drops
// it; a pixel that receives no light (and no preflash) is -10.
TEST_F(ExactPrint, EveryPixelIsTheHostsPrint) {
  constexpr std::size_t w = 13, h = 7;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto in = random_inputs();
  in.illuminant[10] = nan;
  in.channel_density[3 * 40 + 1] = nan;
  const auto dyes = dye_frame(w * h * 3);
  struct Case {
    const char* what;
    std::array<float, 3> preflash;
    float exposure;
  };
  for (const Case& c : {Case{"plain", {}, 1.0f}, Case{"preflash and exposure", {0.004f, 0.0f, 0.01f}, 2.5f},
                        Case{"no exposure", {0.004f, 0.0f, 0.01f}, 0.0f}}) {
    for (Precision precision : {Precision::Full, Precision::Half}) {
      if (precision == Precision::Half && !gpu().has_f16()) continue;
      const bool half = precision == Precision::Half;
      const char* at = half ? "half" : "full";
      // A half frame holds its dyes rounded to half precision.
      std::vector<float> held = dyes;
      if (half) round_through_half(std::span<float>(held));
      const auto want = host_print(in, w, h, held, c.preflash, c.exposure);
      auto image = upload(w, h, dyes, precision);
      ASSERT_TRUE(image);
      auto printed = project_print(gpu(), *image, in, c.preflash, c.exposure);
      ASSERT_TRUE(printed) << printed.error();
      EXPECT_EQ((*printed)->precision(), precision);
      const auto got = download(**printed);
      ASSERT_EQ(got.size(), want.size());
      // The half print is rounded once more: 2^-11 of its value.
      const float tolerance = half ? 1e-3f : 2e-5f;
      for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], tolerance * std::max(1.0f, std::fabs(want[i])))
            << c.what << ", " << at << ", value " << i;
      if (c.exposure == 0.0f) {
        for (float v : got) ASSERT_EQ(v, -10.0f) << c.what << ", " << at;
      }
    }
  }
  // The densest pixel lets no light through: -10 without a preflash, the preflash's own
  // log exposure with one.
  for (const auto& preflash : {std::array<float, 3>{}, std::array<float, 3>{0.01f, 0.02f, 0.04f}}) {
    auto printed = project_print(gpu(), *upload(w, h, dyes), in, preflash, 1.0f);
    ASSERT_TRUE(printed) << printed.error();
    const auto got = download(**printed);
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_EQ(got[6 + c], preflash[c] > 0.0f ? std::log10(preflash[c]) : -10.0f) << c;
  }
}

// The integral alone, before the preflash and the exposure: scale x the sums; and the
// shapes the bake refuses are refused here too, before anything is dispatched.
TEST_F(ExactPrint, TheIntegralAndItsRefusedShapes) {
  constexpr std::size_t w = 9, h = 2;
  const auto in = random_inputs();
  const auto dyes = dye_frame(w * h * 3);
  auto sums = spectral_integrate(gpu(), *upload(w, h, dyes), in);
  ASSERT_TRUE(sums) << sums.error();
  const auto got = download(**sums);
  const auto want = host_print(in, w, h, dyes, {}, 1.0f);
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i] > 0.0f ? std::log10(got[i]) : -10.0f, want[i], 2e-5f * std::max(1.0f, std::fabs(want[i])))
        << "value " << i;

  auto bad = random_inputs();
  bad.channel_density.resize(18);
  const auto image = upload(w, h, dyes);
  const std::uint64_t dispatches = gpu().counters().dispatches.load();
  auto refused = project_print(gpu(), *image, bad, {}, 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "channel density must be [81, 3], got [6, 3]");
  EXPECT_EQ(gpu().counters().dispatches.load(), dispatches);
}

}  // namespace
}  // namespace talvane::gpu::testing
