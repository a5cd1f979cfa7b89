// Tables on the device outside the chain: the stand-alone table pass against the chain's
// table slot and the host, the runs composition picks, a composed table against the run
// it replaces, its cache, and print diffusion's two ends around the mixture blur.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "film_simulation/film/optical.hpp"
#include "gpu/blur.hpp"
#include "gpu/chain.hpp"
#include "gpu/compose.hpp"
#include "gpu/curves.hpp"
#include "gpu/gpu_fixture.hpp"
#include "gpu/lut3d.hpp"
#include "gpu/print_diffusion.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;
using fs::Step;
using spectral::Vec3;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

fs::Lut3D random_table(std::uint64_t n, bool uniform, float lo, float hi, unsigned seed) {
  fs::Lut3D t = fs::Lut3D::new_pq(n, {lo, lo, lo}, {hi, hi, hi});
  t.uniform_grid = uniform;
  t.data = random_values(3 * n * n * n, lo, hi, seed);
  return t;
}

Step table_step(std::shared_ptr<const fs::DeviceLut> table, std::uint64_t key, bool tetrahedral = true) {
  return Step{fs::TableStep{std::move(table), key,
                            tetrahedral ? fs::LutInterpolation::Tetrahedral
                                        : fs::LutInterpolation::Trilinear}};
}

class Tables : public Gpu {
 protected:
  std::shared_ptr<const GpuLut3D> table(const fs::Lut3D& t) {
    auto uploaded = upload_lut3d(gpu(), t);
    EXPECT_TRUE(uploaded) << uploaded.error();
    return uploaded ? *uploaded : nullptr;
  }
  std::vector<float> chain(const GpuImage& image, std::span<const Step> steps) {
    auto out = run_chain(gpu(), image, steps);
    EXPECT_TRUE(out) << out.error();
    return out ? download(**out) : std::vector<float>{};
  }
};

// The pass reads as the chain's slot reads, on both grids and both interpolations, NaN
// and out-of-box inputs included; half images come back at half precision.
TEST_F(Tables, TheTablePassReadsAsTheChainSlot) {
  std::vector<float> v = random_values(57 * 3, -0.3f, 2.3f, 21);
  v[4] = kNaN;
  for (bool uniform : {true, false})
    for (bool tetrahedral : {true, false}) {
      const fs::Lut3D host = random_table(5, uniform, 0.0f, 2.0f, uniform ? 3 : 4);
      const auto device = table(host);
      ASSERT_TRUE(device);
      for (Precision precision : {Precision::Full, Precision::Half}) {
        if (precision == Precision::Half && !gpu().has_f16()) continue;
        const auto image = upload(19, 3, v, precision);
        auto out = apply_lut3d(gpu(), *image, *device, tetrahedral);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ((*out)->precision(), precision);
        const Step steps[] = {table_step(device, 1, tetrahedral)};
        const auto got = download(**out);
        const auto want = chain(*image, steps);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
          ASSERT_TRUE(got[i] == want[i] || (std::isnan(got[i]) && std::isnan(want[i])))
              << (uniform ? "linear" : "PQ") << (tetrahedral ? " tetrahedral" : " trilinear") << ", value " << i;
        if (precision == Precision::Full && tetrahedral)
          for (std::size_t p = 0; p < 57; ++p) {
            if (p == 1) continue;  // the NaN pixel
            const Vec3 h = host.apply_pixel({v[3 * p], v[3 * p + 1], v[3 * p + 2]}, true);
            for (std::size_t c = 0; c < 3; ++c) ASSERT_NEAR(got[3 * p + c], h[c], 2e-5f) << p;
          }
      }
    }
}

// Which run composes: the longest from any table on, of equal ones the last; a boost, a
// curve read less a field, bands and tints end a run, and a run is two steps or more.
TEST_F(Tables, TheComposableRun) {
  const auto t = table(random_table(2, true, 0.0f, 1.0f, 1));
  ASSERT_TRUE(t);
  static const std::vector<float> x{0.0f, 1.0f}, y{0.0f, 2.0f};
  const fs::Sampled line(fs::StridedValues::of(x), fs::StridedValues::of(y));
  const auto curves = upload_curve_tables(gpu(), std::vector<fs::Sampled>(3, line));
  ASSERT_TRUE(curves) << curves.error();
  const Step table_a = table_step(t, 1), table_b = table_step(t, 2);
  const Step direct{fs::CurveStep{*curves, 3, fs::CurveInput::Direct}};
  const Step log10{fs::CurveStep{*curves, 4, fs::CurveInput::Log10}};
  const Step less{fs::CurveStep{*curves, 5, fs::CurveInput::Log10Less}};
  const Step scale{fs::ScaleStep{{2.0f, 1.0f, 0.5f}}};
  const Step boost{fs::BoostStep{*fs::boost_curve(1.0f, 0.3f, 4.0f, 8.0f)}};
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::size_t start, length;  // length 0: none
  };
  const Case cases[] = {
      {"table, boost, table, curves", {table_a, boost, table_b, direct}, 2, 2},
      {"table, curves less a field", {table_a, less}, 0, 0},
      {"a table alone", {scale, table_a}, 0, 0},
      {"two runs of two: the later", {table_a, scale, boost, table_b, log10}, 3, 2},
      {"the longer first run", {table_a, scale, table_b, boost, table_a, direct}, 0, 3},
      {"a run that starts after a curve", {direct, table_a, scale, log10, table_b}, 1, 4},
  };
  for (const Case& c : cases) {
    const auto run = find_composable_run(c.steps);
    if (c.length == 0) {
      EXPECT_FALSE(run) << c.what;
      EXPECT_FALSE(compose_lut(gpu(), c.steps)) << c.what;
      continue;
    }
    ASSERT_TRUE(run) << c.what;
    EXPECT_EQ(run->start, c.start) << c.what;
    EXPECT_EQ(run->length, c.length) << c.what;
  }
  // The key follows the content of the run: another scale, another key.
  const std::vector<Step> one{table_a, scale}, other{table_a, Step{fs::ScaleStep{{2.0f, 1.0f, 0.25f}}}};
  EXPECT_NE(find_composable_run(one)->key, find_composable_run(other)->key);
  EXPECT_EQ(find_composable_run(one)->key, find_composable_run(std::vector<Step>{table_a, scale})->key);
}

// The composed table spans the first table's box on a 121-point grid and gives the run's
// values at its lattice points; the steps around the run stay. The same run again is the
// cached table; a third run evicts the least recently used of the first two.
TEST_F(Tables, ComposedTablesReproduceTheRunAndAreCached) {
  const auto a = table(random_table(4, false, 0.0f, 2.0f, 31));
  const auto b = table(random_table(3, true, 0.0f, 2.0f, 32));
  ASSERT_TRUE(a && b);
  const Step scale{fs::ScaleStep{{0.5f, 1.5f, 1.0f}}};
  const std::vector<Step> run{table_step(a, 11), scale, table_step(b, 12)};
  std::vector<Step> steps{scale};
  steps.insert(steps.end(), run.begin(), run.end());
  const auto composed = compose_lut(gpu(), steps);
  ASSERT_TRUE(composed);
  ASSERT_EQ(composed->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<fs::ScaleStep>((*composed)[0].op));
  const auto& step = std::get<fs::TableStep>((*composed)[1].op);
  EXPECT_EQ(step.key, find_composable_run(steps)->key);
  const auto& made = device_table(*step.table);
  EXPECT_EQ(made.resolution(), 121.0f);
  EXPECT_TRUE(made.uniform_grid());
  EXPECT_EQ(made.input_min(), a->input_min());
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(made.inv_range()[c], a->inv_range()[c], 1e-6f);

  // Lattice points (k, 2k, 3k mod 121) of the axes, the corners included.
  const std::vector<float> axes = compose_grid_axes(a->input_min(), a->inv_range());
  ASSERT_EQ(axes.size(), 363u);
  EXPECT_EQ(axes[0], a->input_min()[0]);
  EXPECT_NEAR(axes[120], a->input_min()[0] + 1.0f / a->inv_range()[0], 1e-6f);
  std::vector<float> points;
  for (std::size_t k : {0u, 1u, 37u, 60u, 100u, 120u})
    for (std::size_t c = 0; c < 3; ++c) points.push_back(axes[c * 121 + (k * (c + 1)) % 121]);
  const auto lattice = upload(points.size() / 3, 1, points);
  const Step composed_only[] = {(*composed)[1]};
  const auto got = chain(*lattice, composed_only);
  const auto want = chain(*lattice, run);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 2e-5f) << "lattice value " << i;

  // Cached: the same table again; a third run evicts the least recently used (the first).
  const auto again = compose_lut(gpu(), steps);
  ASSERT_TRUE(again);
  EXPECT_EQ(std::get<fs::TableStep>((*again)[1].op).table, step.table);
  const std::vector<Step> second{table_step(b, 12), scale};
  const std::vector<Step> third{table_step(a, 11), table_step(a, 11)};
  const auto s2 = compose_lut(gpu(), second), s3 = compose_lut(gpu(), third);
  ASSERT_TRUE(s2 && s3);
  EXPECT_TRUE(gpu().composed_tables().contains(find_composable_run(second)->key));
  EXPECT_TRUE(gpu().composed_tables().contains(find_composable_run(third)->key));
  EXPECT_FALSE(gpu().composed_tables().contains(step.key));
  // The evicted table lives on in the steps that hold it.
  EXPECT_EQ(chain(*lattice, composed_only), got);
}

// The chain bake of the 16-bit set reads the same 32-bit lattice and writes the same
// 32-bit table as that of the 32-bit set: both hold the run's values at their nodes.
TEST_F(Tables, BothPrecisionsOfTheChainBakeHoldTheRun) {
  if (!gpu().has_f16()) GTEST_SKIP() << "the device has no 16-bit floats";
  ASSERT_NE(gpu().pipeline(Kernel::ChainBake, Precision::Half).pipeline,
            gpu().pipeline(Kernel::ChainBake, Precision::Full).pipeline);
  const auto a = table(random_table(4, false, 0.0f, 2.0f, 33));
  ASSERT_TRUE(a);
  const std::vector<Step> run{table_step(a, 13), Step{fs::ScaleStep{{0.5f, 1.5f, 1.0f}}}};
  constexpr std::uint32_t side = 9;
  std::vector<float> axes;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::uint32_t k = 0; k < side; ++k) axes.push_back(2.0f * static_cast<float>(k) / (side - 1));
  auto grid = upload_storage(gpu(), std::span<const float>(axes));
  ASSERT_TRUE(grid) << grid.error();
  // Every node once, red fastest.
  std::vector<float> points;
  for (std::uint32_t i = 0; i < side * side * side; ++i)
    for (std::uint32_t v : {i % side, (i / side) % side, i / (side * side)}) points.push_back(axes[v]);
  const auto lattice = upload(points.size() / 3, 1, points);
  const auto want = chain(*lattice, run);
  std::vector<float> full;
  for (Precision precision : {Precision::Full, Precision::Half}) {
    auto volume = gpu().create_volume(side, true);
    ASSERT_TRUE(volume) << volume.error();
    auto pq = upload_storage(gpu(), std::span<const float>{});
    ASSERT_TRUE(pq) << pq.error();
    const TableGrid box{.uniform_grid = true, .input_min = {0.0f, 0.0f, 0.0f}, .inv_range = {0.5f, 0.5f, 0.5f}};
    auto baked = std::make_shared<const GpuLut3D>(shared_context(), *volume, std::move(*pq), box);
    auto s = bake_chain(gpu(), **grid, side, run, *volume, precision);
    ASSERT_TRUE(s) << s.error();
    const Step read[] = {table_step(baked, 14)};
    const auto got = chain(*lattice, read);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-5f) << "node value " << i;
    if (precision == Precision::Full) full = got;
    else EXPECT_EQ(got, full);
  }
}

// Light of the log exposures, blurred by the mixture, mixed by the deflected share and
// logged again: the two end passes against the same arithmetic over the device's own
// mixture blur; light of none (and mixed light below 0) comes back at -10.
TEST_F(Tables, PrintDiffusionMixesLightAroundTheMixtureBlur) {
  const std::size_t w = 23, h = 17;
  std::vector<float> v = random_values(w * h * 3, -2.5f, 0.5f, 41);
  const auto image = upload(w, h, v);
  fs::ChannelMixture mixture;
  for (auto& list : mixture.terms) list = {{0.7f, 1.5f}, {0.3f, 9.0f}};
  mixture.deflected = 0.25f;
  auto out = print_diffusion(gpu(), *image, mixture);
  ASSERT_TRUE(out) << out.error();
  std::vector<float> light(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) light[i] = std::pow(10.0f, v[i]);
  auto scattered = blur_mixture(gpu(), *upload(w, h, light), mixture);
  ASSERT_TRUE(scattered) << scattered.error();
  const auto s = download(**scattered), got = download(**out);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double mixed = 0.75 * light[i] + 0.25 * s[i];
    const double want = std::log10(std::max(mixed, 0.0) + 1e-10);
    ASSERT_NEAR(got[i], want, 2e-5 * std::max(1.0, std::fabs(want))) << i;
  }
  auto dark = print_diffusion(gpu(), *upload(w, h, std::vector<float>(w * h * 3, -60.0f)), mixture);
  ASSERT_TRUE(dark) << dark.error();
  for (float d : download(**dark)) ASSERT_FLOAT_EQ(d, -10.0f);

  // A mixture the blur refuses is refused with its message.
  fs::ChannelMixture uneven;
  for (std::size_t c = 0; c < 3; ++c) uneven.terms[c] = {{1.0f, c == 1 ? 7.9f : 8.0f}};
  auto refused = print_diffusion(gpu(), *image, uneven);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("want different grids"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace talvane::gpu::testing
