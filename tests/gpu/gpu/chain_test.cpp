// The pointwise chain on the device against the host computations each step mirrors:
// tables (tetrahedral by hand in all six orderings, trilinear by the sampler), curve
// reads, scale, highlight boost, the selective and colorize fields, the DIR fork with its
// band means, the byte and texture finishes, and the refusals.
#include "gpu/chain.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "film_simulation/film/couplers.hpp"
#include "film_simulation/film/optical.hpp"
#include "film_simulation/film_fixture.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "gamut/oklab.hpp"
#include "gpu/curves.hpp"
#include "gpu/gpu_fixture.hpp"
#include "gpu/lut3d.hpp"
#include "util/half.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;
using ::testing::ElementsAreArray;
using fs::Step;
using spectral::Vec3;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A table of random nodes over [lo, hi]³, on a linear grid or the PQ-warped one.
fs::Lut3D random_table(std::uint64_t n, bool uniform, float lo, float hi, unsigned seed) {
  fs::Lut3D t = fs::Lut3D::new_pq(n, {lo, lo, lo}, {hi, hi, hi});
  t.uniform_grid = uniform;
  t.data = random_values(3 * n * n * n, -1.0f, 2.0f, seed);
  return t;
}

Step table_step(const std::shared_ptr<const GpuLut3D>& table, bool tetrahedral) {
  return Step{fs::TableStep{table, 1,
                            tetrahedral ? fs::LutInterpolation::Tetrahedral
                                        : fs::LutInterpolation::Trilinear}};
}

fs::Sampled curve(const std::vector<float>& x, const std::vector<float>& y) {
  return fs::Sampled(fs::StridedValues::of(x), fs::StridedValues::of(y));
}

// The pixel-wise host result of a step list, `f` applied to every pixel.
template <class F>
std::vector<float> per_pixel(const std::vector<float>& values, F f) {
  std::vector<float> out(values.size());
  for (std::size_t p = 0; p < values.size() / 3; ++p) {
    const Vec3 v = f(Vec3{values[3 * p], values[3 * p + 1], values[3 * p + 2]}, p);
    std::copy(v.begin(), v.end(), out.begin() + 3 * p);
  }
  return out;
}

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tolerance,
                     const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tolerance) << what << ", value " << i;
}

class Chain : public Gpu {
 protected:
  std::vector<float> run(std::size_t width, std::size_t height, const std::vector<float>& values,
                         std::span<const Step> steps, Precision precision = Precision::Full) {
    auto image = upload(width, height, values, precision);
    if (!image) return {};
    auto out = run_chain(gpu(), *image, steps);
    EXPECT_TRUE(out) << out.error();
    if (!out) return {};
    EXPECT_EQ((*out)->width(), width);
    EXPECT_EQ((*out)->precision(), precision);
    return download(**out);
  }
  std::shared_ptr<const GpuLut3D> table(const fs::Lut3D& t) {
    auto uploaded = upload_lut3d(gpu(), t);
    EXPECT_TRUE(uploaded) << uploaded.error();
    return uploaded ? *uploaded : nullptr;
  }
  std::shared_ptr<const GpuCurves> curves(const std::vector<fs::Sampled>& c) {
    auto uploaded = upload_curve_tables(gpu(), c);
    EXPECT_TRUE(uploaded) << uploaded.error();
    return uploaded ? *uploaded : nullptr;
  }
};

// Inputs on a 3-node linear grid over [0, 1] whose fractions (fx, fy, fz) within their
// cell fall in each of the six orderings, on ties, on the nodes and outside the box.
TEST_F(Chain, TetrahedralReadsMatchTheHostInEveryOrdering) {
  const std::vector<Vec3> fractions = {{0.7f, 0.4f, 0.1f}, {0.7f, 0.1f, 0.4f}, {0.4f, 0.1f, 0.7f},
                                       {0.4f, 0.7f, 0.1f}, {0.1f, 0.7f, 0.4f}, {0.1f, 0.4f, 0.7f},
                                       {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.9f}, {0.0f, 0.0f, 0.0f}};
  std::vector<float> inputs;
  for (const Vec3& f : fractions)
    for (float cell : {0.0f, 0.5f})  // the lower and the upper cell of each axis
      for (float v : f) inputs.push_back(cell + v / 2.0f);
  for (float v : {1.0f, 1.0f, 1.0f, -0.5f, 2.0f, 0.25f, 1e9f, -kInf, kInf}) inputs.push_back(v);

  for (bool uniform : {true, false}) {
    const fs::Lut3D host = random_table(uniform ? 3 : 5, uniform, 0.0f, 1.0f, uniform ? 11 : 12);
    const auto device = table(host);
    ASSERT_TRUE(device);
    const Step steps[] = {table_step(device, true)};
    const auto want = per_pixel(inputs, [&](const Vec3& v, std::size_t) { return host.apply_pixel(v, true); });
    // The same arithmetic in the same order; the warped grid's square root may differ in
    // its last bit.
    expect_near_all(run(inputs.size() / 3, 1, inputs, steps), want, uniform ? 1e-6f : 2e-5f,
                    uniform ? "linear grid" : "PQ grid");
  }
}

// The sampler blends with weights of limited precision: within 1/256 of the span of the
// nodes it blends (here 3).
TEST_F(Chain, TrilinearReadsTheSamplerHalfATexelIn) {
  const fs::Lut3D host = random_table(6, false, -0.1f, 3.0f, 5);
  const auto device = table(host);
  ASSERT_TRUE(device);
  const auto inputs = random_values(40 * 3, -0.2f, 3.2f, 6);
  const Step steps[] = {table_step(device, false)};
  expect_near_all(run(40, 1, inputs, steps),
                  per_pixel(inputs, [&](const Vec3& v, std::size_t) { return host.apply_pixel(v, false); }),
                  3.0f / 256.0f, "trilinear");
}

// Two tables read in turn, the second from slot B, with a scale between them.
TEST_F(Chain, TwoTablesAndAScaleRunInOrder) {
  const fs::Lut3D first = random_table(4, false, 0.0f, 2.0f, 1);
  fs::Lut3D second = random_table(5, true, -1.0f, 2.0f, 2);
  const auto a = table(first);
  const auto b = table(second);
  ASSERT_TRUE(a && b);
  const std::array<float, 3> gains{0.5f, 1.25f, -1.0f};
  const Step steps[] = {table_step(a, true), Step{fs::ScaleStep{gains}}, table_step(b, true)};
  const auto inputs = random_values(25 * 3, 0.0f, 2.0f, 3);
  const auto want = per_pixel(inputs, [&](const Vec3& v, std::size_t) {
    Vec3 x = first.apply_pixel(v, true);
    for (std::size_t c = 0; c < 3; ++c) x[c] *= gains[c];
    return second.apply_pixel(x, true);
  });
  expect_near_all(run(5, 5, inputs, steps), want, 5e-5f, "table, scale, table");
}

// Three curves that cover the reads' branches: an even curve with negative values, an
// uneven one, one of a single sample; and a set whose curves hold no sample at all.
TEST_F(Chain, CurveReadsMatchSampledAt) {
  const std::vector<fs::Sampled> host = {curve({-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}, {-0.3f, 0.2f, 0.25f, 1.5f, 2.0f}),
                                         curve({0.0f, 0.1f, 0.5f, 0.6f, 2.0f}, {0.0f, 1.0f, 1.2f, 2.0f, 3.0f}),
                                         curve({0.3f}, {0.7f})};
  ASSERT_TRUE(host[0].is_uniform());
  ASSERT_FALSE(host[1].is_uniform());
  const auto device = curves(host);
  ASSERT_TRUE(device);
  const std::vector<float> queries = {-2.0f, -1.0f, -0.75f, -0.5f, -0.25f, 0.0f, 0.05f, 0.1f, 0.3f,  0.5f,
                                      0.55f, 0.6f,  0.999f, 1.0f,  1.5f,   2.0f, 7.0f,  kInf, -kInf, kNaN};
  std::vector<float> inputs;
  for (float q : queries) inputs.insert(inputs.end(), {q, q, q});
  const Step steps[] = {Step{fs::CurveStep{device, 1, fs::CurveInput::Direct, nullptr}}};
  const auto want = per_pixel(inputs, [&](const Vec3& v, std::size_t) {
    Vec3 out;
    for (std::size_t c = 0; c < 3; ++c) out[c] = std::max(host[c].at(v[c]), 0.0f);
    return out;
  });
  const auto got = run(queries.size(), 1, inputs, steps);
  EXPECT_THAT(got, ElementsAreArray(want));

  const std::vector<fs::Sampled> empty = {curve({0.0f, 1.0f}, {kNaN, kNaN}), curve({}, {}), curve({}, {})};
  const auto none = curves(empty);
  ASSERT_TRUE(none);
  const Step reads_nothing[] = {Step{fs::CurveStep{none, 2, fs::CurveInput::Direct, nullptr}}};
  EXPECT_THAT(run(2, 1, {0.5f, -3.0f, 9.0f, 1.0f, 0.0f, kNaN}, reads_nothing), ElementsAreArray(std::vector(6, 0.0f)));
}

// Log10 reads log10 of the value, a value of 0 or less the first point; Log10Less reads
// log10 of the value less the field, so a field equal to that log10 reads the curve at 0.
TEST_F(Chain, LogarithmicCurveInputs) {
  const fs::Sampled rising = curve({-3.0f, -2.0f, -1.0f, 0.0f, 1.0f, 2.0f}, {0.1f, 0.2f, 0.6f, 1.4f, 2.0f, 2.2f});
  const std::vector<fs::Sampled> host = {rising, rising, rising};
  const auto device = curves(host);
  ASSERT_TRUE(device);
  const std::vector<float> inputs = {1.0f, 0.0f, -2.0f, 0.01f, 0.184f, 3.0f, 50.0f, 1e-5f, 1e4f};
  const std::vector<float> field = {0.0f, 1.0f, -1.0f, -2.0f, std::log10(0.184f), 0.5f, 0.25f, -0.5f, 1.0f};
  auto field_image = upload(3, 1, field);
  ASSERT_TRUE(field_image);
  for (auto input : {fs::CurveInput::Log10, fs::CurveInput::Log10Less}) {
    const bool less = input == fs::CurveInput::Log10Less;
    const Step steps[] = {Step{fs::CurveStep{device, 3, input, less ? field_image : nullptr}}};
    const auto want = per_pixel(inputs, [&](const Vec3& v, std::size_t p) {
      Vec3 out;
      for (std::size_t c = 0; c < 3; ++c) {
        float q = v[c] > 0.0f ? std::log10(v[c]) : -1e30f;
        if (less) q -= field[3 * p + c];
        out[c] = std::max(host[c].at(q), 0.0f);
      }
      return out;
    });
    // The device's logarithm differs from log10f in the last bits.
    expect_near_all(run(3, 1, inputs, steps), want, 1e-5f, less ? "log10 less the field" : "log10");
  }
}

// The lift's series below t = 0.5 and the exponential above it, the cap at the ceiling,
// and the pixels the boost leaves alone, bit for bit.
TEST_F(Chain, BoostMatchesTheHostCurve) {
  const auto curve = fs::boost_curve(1.0f, 0.3f, 4.0f, 8.0f);
  ASSERT_TRUE(curve);
  const float p = curve->protected_level;
  const float ceiling = 0.184f * 256.0f;
  const std::vector<float> inputs = {
      0.5f,  0.2f,        0.1f,         // far below the protected level
      p,     p * 0.5f,    0.0f,         // at it
      p + 0.01f, 1.0f,    2.0f,         // just above: t below 0.5
      20.0f, 10.0f,       5.0f,         // t above 0.5
      ceiling, ceiling / 2, 1.0f,       // at the ceiling
      200.0f, 1.0f,       kNaN,         // above it, NaN passed over
      9.0f,  9.0f,        9.0f,         // neutral
      -5.0f, 2.5f,        -1.0f};     // below, with negative values
  const Step steps[] = {Step{fs::BoostStep{*curve}}};
  const auto got = run(inputs.size() / 3, 1, inputs, steps);
  const auto want = per_pixel(inputs, [&](const Vec3& v, std::size_t) {
    Vec3 out = v;
    fs::at_pixel(*curve, out.data());
    return out;
  });
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
      continue;
    }
    if (i < 6 || i >= 21) {
      EXPECT_EQ(got[i], inputs[i]) << "an unboosted value, " << i;
    } else {
      EXPECT_NEAR(got[i], want[i], 2e-6f * std::abs(want[i])) << i;
    }
  }
  EXPECT_NEAR(got[12], 2.0f * ceiling, 1e-5f * ceiling);
  EXPECT_EQ(got[18], got[19]);
  EXPECT_EQ(got[19], got[20]);
}

// A field that is zero in the darker part of OkLab lightness and changes every colour in
// the brighter part: dark pixels come back bit for bit, bright ones as the host maps
// them. The device's powers, angles and cube roots differ in the last bits, which the
// decode's shoulder magnifies near its asymptote, so the values are compared in the edit
// space, where the step computes.
TEST_F(Chain, SelectiveAndColorizeFieldsMatchTheHost) {
  auto selective = std::make_shared<fs::SelectiveField>();
  auto colorize = std::make_shared<fs::ColorizeField>();
  selective->cells.assign(64 * 64 * 64 * 3, 0.0f);
  colorize->cells.assign(64 * 64 * 64 * 2, 0.0f);
  for (std::size_t l = 40; l < 64; ++l)
    for (std::size_t ab = 0; ab < 64 * 64; ++ab) {
      const std::size_t cell = l * 64 * 64 + ab;
      const float s = static_cast<float>(ab % 7) / 7.0f;
      selective->cells[cell * 3] = 40.0f * s - 10.0f;
      selective->cells[cell * 3 + 1] = 0.5f * s - 0.2f;
      selective->cells[cell * 3 + 2] = 0.05f * s;
      colorize->cells[cell * 2] = 0.03f * s;
      colorize->cells[cell * 2 + 1] = -0.02f;
    }
  std::vector<float> inputs = random_values(60 * 3, 0.0f, 0.02f, 21);  // dark
  const auto bright = random_values(60 * 3, 0.1f, 3.0f, 22);
  inputs.insert(inputs.end(), bright.begin(), bright.end());
  const std::size_t dark_values = 60 * 3;

  const Step bands[] = {Step{fs::BandsStep{selective, 1}}};
  const Step tint[] = {Step{fs::TintStep{colorize, 2}}};
  struct Case {
    const char* what;
    std::span<const Step> steps;
    std::function<Vec3(const Vec3&)> host;
  };
  const Case cases[] = {
      {"selective", bands, [&](const Vec3& v) { return fs::stages::selective::apply(*selective, v); }},
      {"colorize", tint, [&](const Vec3& v) { return fs::stages::colorize::apply(*colorize, v); }}};
  for (const Case& c : cases) {
    const auto got = run(120, 1, inputs, c.steps);
    const auto want = per_pixel(inputs, [&](const Vec3& v, std::size_t) { return c.host(v); });
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < dark_values; ++i) EXPECT_EQ(got[i], inputs[i]) << c.what << ", untouched value " << i;
    int moved = 0;
    for (std::size_t i = dark_values; i < got.size(); ++i) {
      EXPECT_NEAR(gamut::edit_encode(got[i]), gamut::edit_encode(want[i]), 2e-5f) << c.what << ", value " << i;
      moved += got[i] != inputs[i];
    }
    EXPECT_GT(moved, 100) << c.what;
  }
}

// The film's curves and the release constants of a negative and of a reversal film.
struct ForkFixture {
  film_data::Profile film;
  fs::DirModel model;
  std::vector<fs::Sampled> curves;

  explicit ForkFixture(bool positive)
      : film(fs::testing::test_film({"fork", positive})),
        model(fs::CouplerMatrix::for_profile(film).scaled(1.0f, 1.2f), film.data.density_curves, film.data.log_exposure, positive,
              {0.8f, 1.0f, 1.5f}, {1.0f, 0.9f, 1.1f}, 1.0f),
        curves(fs::sampled_curves(film.data.log_exposure, film.data.density_curves, 0, 3)) {}

  // What the host releases from an exposure.
  Vec3 released(const Vec3& exposure) const {
    std::array<float, 3> d;
    for (std::size_t c = 0; c < 3; ++c)
      d[c] = std::max(curves[c].at(exposure[c] > 0.0f ? std::log10(exposure[c]) : -1e30f), 0.0f);
    return fs::dir_release(model, d);
  }
};

// A run whose fork releases the inhibitor: the output is the run's own, the released
// field the host's release of it, and with rows a band the band means average the rows
// that exist (the last band of a 7-row frame has one row).
TEST_F(Chain, ForkReleasesBesideTheOutputAndAveragesBands) {
  constexpr std::size_t w = 5, h = 7;
  const auto inputs = random_values(w * h * 3, 0.0f, 4.0f, 31);
  const std::array<float, 3> gains{0.5f, 0.25f, 2.0f};
  const Step steps[] = {Step{fs::ScaleStep{gains}}};
  const auto scaled = per_pixel(inputs, [&](const Vec3& v, std::size_t) {
    return Vec3{v[0] * gains[0], v[1] * gains[1], v[2] * gains[2]};
  });
  for (bool positive : {false, true}) {
    const ForkFixture f(positive);
    const auto film_curves = curves(f.curves);
    ASSERT_TRUE(film_curves);
    const auto want = per_pixel(scaled, [&](const Vec3& v, std::size_t) { return f.released(v); });
    for (std::uint32_t rows : {1u, 3u}) {
      const std::string what = fmt::format("{} film, {} rows a band", positive ? "reversal" : "negative", rows);
      const fs::Fork fork{.ladder_factor = rows, .curves = film_curves, .constants = fs::dir_constants(f.model)};
      auto image = upload(w, h, inputs);
      ASSERT_TRUE(image);
      auto out = run_chain_banded(gpu(), *image, steps, fork);
      ASSERT_TRUE(out) << out.error();
      EXPECT_THAT(download(*out->image), ElementsAreArray(scaled)) << what;
      ASSERT_TRUE(out->released.full);
      expect_near_all(download(*out->released.full), want, 1e-5f, what);
      if (rows == 1) {
        EXPECT_EQ(out->released.banded, nullptr) << what;
        continue;
      }
      ASSERT_TRUE(out->released.banded);
      ASSERT_EQ(out->released.banded->height(), 3u);
      ASSERT_EQ(out->released.banded->width(), w);
      const auto means = download(*out->released.banded);
      for (std::size_t band = 0; band < 3; ++band)
        for (std::size_t x = 0; x < w; ++x)
          for (std::size_t c = 0; c < 3; ++c) {
            float sum = 0.0f;
            std::size_t counted = 0;
            for (std::size_t y = band * rows; y < std::min(h, band * rows + rows); ++y, ++counted)
              sum += want[(y * w + x) * 3 + c];
            EXPECT_NEAR(means[(band * w + x) * 3 + c], sum / static_cast<float>(counted), 1e-5f)
                << what << ", band " << band << " column " << x;
          }
    }
  }
}

// Bytes truncate clamp(v x 255, 0, 255), NaN 0; the texture holds the clamped values.
TEST_F(Chain, EmptyListsCopyIntoEachFinish) {
  const std::vector<float> values = {0.5f,   1.0f,       0.0f,   -0.25f, 2.0f, kNaN,
                                     0.999f, 1.0f / 255, 0.996f, 0.2f,   0.4f, 0.6f};
  auto image = upload(2, 2, values);
  ASSERT_TRUE(image);
  auto copied = run_chain(gpu(), *image, {});
  ASSERT_TRUE(copied) << copied.error();
  const auto back = download(**copied);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!std::isnan(values[i])) {
      EXPECT_EQ(back[i], values[i]) << i;
    }

  auto bytes = run_chain_to_bytes(gpu(), *image, {});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_THAT(*bytes, ElementsAreArray(std::vector<std::uint8_t>{127, 255, 0, 255, 0, 255, 0, 255, 254, 1, 253, 255,
                                                                 51, 102, 153, 255}));

  auto texture = run_chain_to_texture(gpu(), *image, {});
  ASSERT_TRUE(texture) << texture.error();
  EXPECT_EQ((*texture)->width(), 2u);
  auto level0 = read_texture_level(gpu(), **texture, 0);
  ASSERT_TRUE(level0) << level0.error();
  EXPECT_THAT(*level0, ElementsAreArray(std::vector<std::uint8_t>{128, 255, 0, 255, 0, 255, 0, 255, 255, 1, 254, 255,
                                                                  51, 102, 153, 255}));
}

// Lists beyond the slots fail with their length, and nothing runs.
TEST_F(Chain, ListsBeyondTheSlotsAreRefused) {
  const fs::Lut3D host = random_table(2, true, 0.0f, 1.0f, 1);
  const auto t = table(host);
  const auto c = curves({curve({0.0f, 1.0f}, {0.0f, 1.0f}), curve({0.0f, 1.0f}, {0.0f, 1.0f}),
                         curve({0.0f, 1.0f}, {0.0f, 1.0f})});
  ASSERT_TRUE(t && c);
  const Step scale{fs::ScaleStep{}};
  const Step boost{fs::BoostStep{*fs::boost_curve(1.0f, 0.3f, 4.0f, 8.0f)}};
  const Step lut = table_step(t, true);
  const Step read{fs::CurveStep{c, 1, fs::CurveInput::Direct, nullptr}};
  const Step bands{fs::BandsStep{std::make_shared<fs::SelectiveField>(), 1}};
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {{"six steps", {scale, boost, lut, read, lut, bands}},
                        {"two scales", {scale, lut, scale}},
                        {"two boosts", {boost, boost}},
                        {"three tables", {lut, lut, lut}},
                        {"two band steps", {bands, read, bands}}};
  auto image = upload(1, 1, {0.1f, 0.2f, 0.3f});
  ASSERT_TRUE(image);
  const std::uint64_t dispatches = gpu().counters().dispatches.load();
  for (const Case& k : cases) {
    const std::string message = fmt::format("a chain of {} steps does not fit", k.steps.size());
    auto out = run_chain(gpu(), *image, k.steps);
    ASSERT_FALSE(out) << k.what;
    EXPECT_EQ(out.error(), message) << k.what;
    auto bytes = run_chain_to_bytes(gpu(), *image, k.steps);
    ASSERT_FALSE(bytes) << k.what;
    EXPECT_EQ(bytes.error(), message) << k.what;
    auto texture = run_chain_to_texture(gpu(), *image, k.steps);
    ASSERT_FALSE(texture) << k.what;
    EXPECT_EQ(texture.error(), message) << k.what;
  }
  // Two curve reads fit alone, not with a fork, which reads through the second slot.
  const fs::Fork fork{.curves = c};
  const Step two_reads[] = {read, read};
  EXPECT_TRUE(run_chain(gpu(), *image, two_reads));
  auto forked = run_chain_banded(gpu(), *image, two_reads, fork);
  ASSERT_FALSE(forked);
  EXPECT_EQ(forked.error(), "a chain of 2 steps does not fit");
  EXPECT_EQ(gpu().counters().dispatches.load(), dispatches + 1);
}

// A half-precision image runs the 16-bit variant: the arithmetic is 32-bit, the output
// rounded once to half precision.
TEST_F(Chain, HalfImagesRoundTheirOutput) {
  if (!gpu().has_f16()) GTEST_SKIP() << "the device has no 16-bit floats";
  const fs::Lut3D host = random_table(5, false, 0.0f, 2.0f, 41);
  const auto t = table(host);
  ASSERT_TRUE(t);
  const std::array<float, 3> gains{1.5f, 0.75f, 1.0f};
  const Step steps[] = {Step{fs::ScaleStep{gains}}, table_step(t, true)};
  auto inputs = random_values(16 * 3, 0.0f, 1.0f, 42);
  round_through_half(std::span<float>(inputs));
  const auto want = per_pixel(inputs, [&](const Vec3& v, std::size_t) {
    Vec3 x = host.apply_pixel({v[0] * gains[0], v[1] * gains[1], v[2] * gains[2]}, true);
    for (float& c : x) c = round_through_half(c);
    return x;
  });
  // One half-precision step at the output's size, up to 2.
  expect_near_all(run(4, 4, inputs, steps, Precision::Half), want, 2e-3f, "half");
}

}  // namespace
}  // namespace talvane::gpu::testing
