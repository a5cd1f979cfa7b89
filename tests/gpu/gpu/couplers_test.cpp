// The film model's stand-alone device passes against the host: the curves pass in its
// three input modes, the DIR release from an exposure and the receivers' saturation, and
// the highlight boost with its refusals.
#include "gpu/couplers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "film_simulation/film/couplers.hpp"
#include "film_simulation/film/optical.hpp"
#include "film_simulation/film_fixture.hpp"
#include "gpu/curves.hpp"
#include "gpu/gpu_fixture.hpp"
#include "util/half.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;
using ::testing::ElementsAreArray;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> exposures(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> stops(-12.0f, 6.0f);
  std::vector<float> v(count);
  for (float& f : v) f = std::exp2(stops(rng));
  v[0] = 0.0f;  // reads the curve's first point
  v[4] = -1.0f;
  return v;
}

float host_log10(float v) { return v > 0.0f ? std::log10(v) : -1e30f; }

class Passes : public Gpu {
 protected:
  void SetUp() override {
    Gpu::SetUp();
    if (IsSkipped()) return;
    film_ = fs::testing::test_film();
    host_curves_ = fs::sampled_curves(film_.data.log_exposure, film_.data.density_curves, 0, 3);
    auto uploaded = upload_curve_tables(gpu(), host_curves_);
    ASSERT_TRUE(uploaded) << uploaded.error();
    curves_ = *uploaded;
  }
  float density(std::size_t c, float q) const { return std::max(host_curves_[c].at(q), 0.0f); }

  film_data::Profile film_;
  std::vector<fs::Sampled> host_curves_;
  std::shared_ptr<const GpuCurves> curves_;
};

// Direct reads the value, Log10 its log10 (the first density for 0 and below), Log10Less
// its log10 less the other image, which only that mode reads: the others take any image.
TEST_F(Passes, CurvesReadEachInputMode) {
  constexpr std::size_t w = 6, h = 4;
  const auto v = exposures(w * h * 3, 1);
  std::vector<float> logs(v.size()), field(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    logs[i] = host_log10(v[i]) < -3.5f ? -3.5f : host_log10(v[i]);
    field[i] = 0.1f * static_cast<float>(i % 7) - 0.3f;
  }
  field[5] = host_log10(v[5]);  // reads the curve at 0
  auto exposure = upload(w, h, v);
  auto log_image = upload(w, h, logs);
  auto other = upload(w, h, field);
  auto unrelated = upload(1, 1, {1.0f, 2.0f, 3.0f});
  ASSERT_TRUE(exposure && log_image && other && unrelated);

  struct Case {
    fs::CurveInput input;
    const GpuImage* image;
    const GpuImage* other;
    std::function<float(std::size_t)> query;
  };
  const Case cases[] = {{fs::CurveInput::Direct, log_image.get(), unrelated.get(),
                         [&](std::size_t i) { return logs[i]; }},
                        {fs::CurveInput::Log10, exposure.get(), unrelated.get(),
                         [&](std::size_t i) { return host_log10(v[i]); }},
                        {fs::CurveInput::Log10Less, exposure.get(), other.get(),
                         [&](std::size_t i) { return host_log10(v[i]) - field[i]; }}};
  for (const Case& k : cases) {
    auto out = apply_curves(gpu(), *k.image, *curves_, k.input, *k.other);
    ASSERT_TRUE(out) << out.error();
    const auto got = download(**out);
    ASSERT_EQ(got.size(), v.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const float want = density(i % 3, k.query(i));
      // Direct reads the same value as the host; the logarithms differ in the last bits.
      EXPECT_NEAR(got[i], want, k.input == fs::CurveInput::Direct ? 0.0f : 1e-5f)
          << "mode " << static_cast<int>(k.input) << ", value " << i;
    }
    EXPECT_EQ(got[0], density(0, -1e30f));
    if (k.input == fs::CurveInput::Log10Less) {
      EXPECT_NEAR(got[5], density(2, 0.0f), 1e-5f);
    }
  }
  auto mismatched = apply_curves(gpu(), *exposure, *curves_, fs::CurveInput::Log10Less, *unrelated);
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error(), "a 1x1 field for a 6x4 frame");
}

// The release at densities and from an exposure is the host's dir_release (after the
// host's curve read), for a negative film (Langmuir on the donors) and a reversal film (its
// silver, released linearly); the receive is the receivers' Langmuir law, the identity
// with a zero knee. Half densities release as the host releases the rounded densities.
TEST_F(Passes, DirPassesMatchTheHostModel) {
  constexpr std::size_t w = 7, h = 3;
  const auto v = exposures(w * h * 3, 2);
  auto exposure = upload(w, h, v);
  ASSERT_TRUE(exposure);
  for (bool positive : {false, true}) {
    const auto film = fs::testing::test_film({"dir", positive});
    const fs::DirModel model(fs::CouplerMatrix::for_profile(film).scaled(0.9f, 1.3f), film.data.density_curves,
                             film.data.log_exposure, positive, {1.0f, 0.7f, 2.0f}, {1.1f, 1.0f, 0.8f}, 1.2f);
    const auto host = fs::sampled_curves(film.data.log_exposure, film.data.density_curves, 0, 3);
    auto film_curves = upload_curve_tables(gpu(), host);
    ASSERT_TRUE(film_curves);
    const fs::DirConstants k = fs::dir_constants(model);

    auto released = dir_release_fused(gpu(), *exposure, **film_curves, k);
    ASSERT_TRUE(released) << released.error();
    const auto got = download(**released);
    std::vector<float> want(v.size());
    for (std::size_t p = 0; p < w * h; ++p) {
      std::array<float, 3> d;
      for (std::size_t c = 0; c < 3; ++c) d[c] = std::max(host[c].at(host_log10(v[3 * p + c])), 0.0f);
      const auto r = fs::dir_release(model, d);
      std::copy(r.begin(), r.end(), want.begin() + 3 * p);
    }
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 1e-5f) << (positive ? "reversal" : "negative") << ", value " << i;

    // Densities from none to past the stock's maximum, as the density stage makes them.
    std::vector<float> densities = random_values(w * h * 3, 0.0f, 3.5f, 3);
    densities[0] = 0.0f;
    for (Precision precision : {Precision::Full, Precision::Half}) {
      if (precision == Precision::Half && !gpu().has_f16()) continue;
      const bool half = precision == Precision::Half;
      std::vector<float> held = densities;
      if (half) round_through_half(std::span<float>(held));
      auto at_densities = dir_release(gpu(), *upload(w, h, densities, precision), k);
      ASSERT_TRUE(at_densities) << at_densities.error();
      EXPECT_EQ((*at_densities)->precision(), precision);
      const auto from_densities = download(**at_densities);
      ASSERT_EQ(from_densities.size(), held.size());
      for (std::size_t p = 0; p < w * h; ++p) {
        const auto r = fs::dir_release(model, {held[3 * p], held[3 * p + 1], held[3 * p + 2]});
        for (std::size_t c = 0; c < 3; ++c)
          EXPECT_NEAR(from_densities[3 * p + c], r[c], (half ? 1e-3f : 1e-6f) * std::max(1.0f, std::fabs(r[c])))
              << (positive ? "reversal" : "negative") << (half ? ", half" : "") << ", pixel " << p << ", " << c;
      }
    }

    auto received = dir_receive(gpu(), **released, k);
    ASSERT_TRUE(received) << received.error();
    const auto arrived = download(**received);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::size_t c = i % 3;
      EXPECT_FLOAT_EQ(arrived[i], fs::Langmuir::apply(got[i], k.receiver_knee[c], k.receiver_reference[c]))
          << (positive ? "reversal" : "negative") << ", value " << i;
    }
    if (!positive) {
      EXPECT_THAT(arrived, ElementsAreArray(got)) << "no receiver knee: the identity";
    }
  }
}

// A pixel at the ceiling comes out 2^boost_ev brighter, one at the protected level not
// at all, grey stays grey; the range sets the lift's shape (28^(1 - range)), which the
// host curve carries.
TEST_F(Passes, BoostLiftsAsTheHostCurveDoes) {
  const float ceiling = 0.184f * std::exp2(7.0f);
  const float level = 0.184f * std::exp2(3.0f);
  const std::vector<float> v = {ceiling, ceiling * 0.5f, 0.1f, level, 1.0f, 0.0f, 6.0f, 6.0f, 6.0f,
                                40.0f,   2.0f,           30.0f, 3.0f * ceiling, 1.0f, kNaN};
  auto image = upload(5, 1, v);
  ASSERT_TRUE(image);
  for (float range : {0.0f, 0.3f, 1.0f}) {
    auto out = apply_boost(gpu(), *image, 1.5f, range, 3.0f, 7.0f);
    ASSERT_TRUE(out) << out.error();
    const auto got = download(**out);
    const auto curve = fs::boost_curve(1.5f, range, 3.0f, 7.0f);
    ASSERT_TRUE(curve);
    std::vector<float> want = v;
    for (std::size_t p = 0; p < 5; ++p) fs::at_pixel(*curve, want.data() + 3 * p);
    for (std::size_t i = 0; i < 14; ++i) EXPECT_NEAR(got[i], want[i], 2e-6f * std::abs(want[i])) << range << " " << i;
    EXPECT_TRUE(std::isnan(got[14]));
    EXPECT_NEAR(got[0], std::exp2(1.5f) * ceiling, 1e-5f * ceiling) << range;
    EXPECT_NEAR(got[1] / got[0], 0.5f, 1e-7f) << range;
    EXPECT_THAT(std::vector(got.begin() + 3, got.begin() + 6), ElementsAreArray({level, 1.0f, 0.0f})) << range;
    EXPECT_EQ(got[6], got[7]);
    EXPECT_EQ(got[7], got[8]);
  }
}

TEST_F(Passes, IdentityBoostsAreRefused) {
  auto image = upload(1, 1, {100.0f, 1.0f, 1.0f});
  ASSERT_TRUE(image);
  struct Case {
    const char* what;
    float boost_ev, protect_ev, ceiling_ev;
  };
  const std::uint64_t dispatches = gpu().counters().dispatches.load();
  for (const Case& c : {Case{"no boost", 0.0f, 4.0f, 8.0f}, Case{"a negative boost", -1.0f, 4.0f, 8.0f},
                        Case{"a NaN boost", kNaN, 4.0f, 8.0f}, Case{"the ceiling at the level", 1.0f, 6.0f, 6.0f},
                        Case{"the ceiling below", 1.0f, 7.0f, 6.0f}}) {
    auto out = apply_boost(gpu(), *image, c.boost_ev, 0.3f, c.protect_ev, c.ceiling_ev);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error(), "a highlight boost that is the identity") << c.what;
  }
  EXPECT_EQ(gpu().counters().dispatches.load(), dispatches);
}

}  // namespace
}  // namespace talvane::gpu::testing
