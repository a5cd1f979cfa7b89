// The blur pyramid on the device: the separable passes against a host oracle built from
// the same taps and the host's reflection rule, flat fields through every pass, the
// upsampling's centring, the fold against a separate upsample, the per-channel and
// banded mixtures against the host's rung evaluation, and the refusals.
#include "gpu/blur.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "film_simulation/film/blur.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "gpu/gpu_fixture.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;
using ::testing::HasSubstr;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The separable blur of channel-interleaved values with fir_taps(ceil(3 sigma)) and the
// host's reflection at the borders, in double precision.
std::vector<float> oracle_blur(const std::vector<float>& v, std::size_t w, std::size_t h, float sigma) {
  const auto radius = static_cast<std::int32_t>(std::ceil(3.0f * sigma));
  const std::vector<float> taps = fir_taps(static_cast<std::uint32_t>(radius), sigma);
  const auto pass = [&](const std::vector<double>& in, bool rows) {
    std::vector<double> out(in.size(), 0.0);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          double sum = 0.0;
          for (std::int32_t k = 0; k <= 2 * radius; ++k) {
            const std::int32_t at = static_cast<std::int32_t>(rows ? x : y) + k - radius;
            const std::int32_t j = fs::reflect(at, static_cast<std::int32_t>(rows ? w : h));
            const std::size_t sx = rows ? static_cast<std::size_t>(j) : x, sy = rows ? y : static_cast<std::size_t>(j);
            sum += taps[static_cast<std::size_t>(k)] * in[(sy * w + sx) * 3 + c];
          }
          out[(y * w + x) * 3 + c] = sum;
        }
    return out;
  };
  const auto blurred = pass(pass(std::vector<double>(v.begin(), v.end()), true), false);
  return {blurred.begin(), blurred.end()};
}

// Channel c of an interleaved frame as a plane, and back.
fs::Plane plane_of(const std::vector<float>& v, std::size_t w, std::size_t h, std::size_t c) {
  fs::Plane p = fs::zero_plane(h, w);
  for (std::size_t i = 0; i < w * h; ++i) p.values[i] = v[3 * i + c];
  return p;
}

class Blur : public Gpu {
 protected:
  GpuImagePtr scratch_like(const GpuImage& image) {
    auto made = new_image(gpu(), image.width(), image.height(), image.precision());
    EXPECT_TRUE(made) << made.error();
    return made ? *made : nullptr;
  }
  std::vector<float> blurred(const GpuImage& image, float sigma) {
    auto out = gpu_gaussian_blur(gpu(), image, sigma);
    EXPECT_TRUE(out) << out.error();
    return out ? download(**out) : std::vector<float>{};
  }
};

TEST(BlurTaps, NormalisedWindowsPaddedToFour) {
  EXPECT_EQ(fir_taps(0, 1e-6f), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
  const std::vector<float> taps = fir_taps(3, 1.0f);  // 7 taps and one zero slot
  ASSERT_EQ(taps.size(), 8u);
  EXPECT_EQ(taps[7], 0.0f);
  EXPECT_EQ(taps[0], taps[6]);
  EXPECT_NEAR(taps[0] + taps[1] + taps[2] + taps[3] + taps[4] + taps[5] + taps[6], 1.0f, 1e-6f);

  // Channel windows centred in the widest one, times their weights.
  const std::array<float, 3> weights{2.0f, 1.0f, 0.5f};
  const std::vector<float> rgb = rgb_fir_taps({1.0f, 0.3f, 0.0f}, 3, &weights);
  ASSERT_EQ(rgb.size(), 3u * 8u);
  for (std::size_t k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(rgb[3 * k], 2.0f * taps[k]) << k;
  const std::vector<float> narrow = fir_taps(1, 0.3f);
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_FLOAT_EQ(rgb[3 * k + 1], k >= 2 && k <= 4 ? narrow[k - 2] : 0.0f) << k;
    EXPECT_EQ(rgb[3 * k + 2], k == 3 ? 0.5f : 0.0f) << k;  // sigma 0: the sample itself
  }
}

// Interior and edge lines, outputs that end a line part way through a group of four, and
// radii wider than the line, which fold back and forth with period 2n.
TEST_F(Blur, PassesMatchTheReflectedWindow) {
  struct Case {
    std::size_t w, h;
    float sigma;
  };
  for (const Case& c : {Case{37, 23, 1.7f}, Case{9, 1, 4.0f}, Case{1, 6, 0.5f}, Case{3, 2, 6.0f}}) {
    const std::vector<float> v = random_values(c.w * c.h * 3, -1.0f, 2.0f, 11);
    const std::vector<float> want = oracle_blur(v, c.w, c.h, c.sigma);
    for (Precision precision : {Precision::Full, Precision::Half}) {
      if (precision == Precision::Half && !gpu().has_f16()) continue;
      const std::string what = fmt::format("{}x{} sigma {} {}", c.w, c.h, c.sigma, precision == Precision::Full ? "f32" : "f16");
      const auto got = blurred(*upload(c.w, c.h, v, precision), c.sigma);
      ASSERT_EQ(got.size(), want.size()) << what;
      const float tolerance = precision == Precision::Full ? 2e-6f : 6e-3f;
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tolerance) << what << ", value " << i;
    }
  }
}

// A flat field comes back flat from every pass, partial boxes and borders included.
TEST_F(Blur, AFlatFieldStaysFlat) {
  const float level = 0.37f;
  const std::size_t w = 45, h = 31;
  const auto flat = upload(w, h, std::vector<float>(w * h * 3, level));
  const auto expect_flat = [&](const Result<GpuImagePtr>& image, std::size_t ew, std::size_t eh, const char* what) {
    ASSERT_TRUE(image) << what << ": " << image.error();
    EXPECT_EQ((*image)->width(), ew) << what;
    EXPECT_EQ((*image)->height(), eh) << what;
    for (float v : download(**image)) ASSERT_NEAR(v, level, 2e-6f) << what;
  };
  expect_flat(decimate(gpu(), *flat, 4), 12, 8, "decimate by 4");
  expect_flat(decimate_x(gpu(), *flat, 7), 7, 31, "decimate x by 7");
  const auto coarse = *decimate(gpu(), *flat, 3);
  const auto fine = scratch_like(*flat);
  ASSERT_TRUE(upsample_into(gpu(), *coarse, *fine, 3, false));
  expect_flat(fine, w, h, "upsample by 3");
  expect_flat(gpu_gaussian_blur(gpu(), *flat, 2.5f), w, h, "blur");
  fs::ChannelMixture wide;
  for (auto& list : wide.terms) list = {{0.25f, 1.5f}, {0.5f, 9.0f}, {0.25f, 40.0f}};
  expect_flat(blur_mixture(gpu(), *flat, wide), w, h, "mixture over three rungs");
  expect_flat(blur_mixture_banded(gpu(), *flat, wide.terms[0], nullptr), w, h, "banded mixture");
}

TEST_F(Blur, UpsampledSamplesSitAtTheirBoxCentres) {
  const std::vector<float> coarse_values{0.0f, 0.0f, 0.0f, 4.0f, 8.0f, 12.0f, 8.0f, 16.0f, 24.0f};
  const auto coarse = upload(3, 1, coarse_values);
  const auto same = upload(3, 1, std::vector<float>(9, 0.0f));
  ASSERT_TRUE(upsample_into(gpu(), *coarse, *same, 1, false));
  EXPECT_EQ(download(*same), coarse_values);

  const auto fine = upload(6, 1, std::vector<float>(18, 1.0f));
  ASSERT_TRUE(upsample_into(gpu(), *coarse, *fine, 2, true));
  const auto got = download(*fine);
  const float red[] = {0.0f, 1.0f, 3.0f, 5.0f, 7.0f, 8.0f};  // c0, .75 c0 + .25 c1, ..., c2 (+ 1 each)
  for (std::size_t x = 0; x < 6; ++x) EXPECT_FLOAT_EQ(got[3 * x], red[x] + 1.0f) << x;
}

// The last vertical pass adds the upsampled coarse image as it writes: the same bits as
// writing the pass and upsampling onto it.
TEST_F(Blur, FoldingEqualsUpsamplingAfterThePass) {
  const std::size_t w = 29, h = 21;
  const auto src = upload(w, h, random_values(w * h * 3, 0.0f, 1.0f, 3));
  const auto coarse = *decimate(gpu(), *src, 3);
  const auto scratch = scratch_like(*src);
  const auto folded = upload(w, h, random_values(w * h * 3, 0.0f, 1.0f, 4));
  const auto separate = upload(w, h, download(*folded));
  ASSERT_TRUE(blur_term(gpu(), *src, *scratch, *folded, true, coarse.get(), 1.3f, 0.6f, 3));
  ASSERT_TRUE(blur_term(gpu(), *src, *scratch, *separate, true, nullptr, 1.3f, 0.6f, 1));
  ASSERT_TRUE(upsample_into(gpu(), *coarse, *separate, 3, true));
  EXPECT_EQ(download(*folded), download(*separate));
}

// Per-channel mixtures against the host's rung evaluation; channels may differ only
// where the terms stay at full resolution. The host's wide blurs are recursive filters
// whose borders extend the edge sample, where the device reflects: the comparison keeps
// `margin` pixels away from the borders. Next to the points of 30 the recursive filters
// shape differs by up to 0.04 (0.13 % of the point) at sigma 3, their narrowest.
TEST_F(Blur, MixturesMatchTheHostRungs) {
  const std::size_t w = 128, h = 96, margin = 16;
  std::vector<float> v = random_values(w * h * 3, 0.0f, 1.0f, 7);
  for (std::size_t i = 0; i < 40; ++i) {  // bright points spread far
    const std::size_t x = margin + (i * 37) % (w - 2 * margin), y = margin + (i * 23) % (h - 2 * margin);
    v[(y * w + x) * 3 + i % 3] = 30.0f;
  }
  const auto image = upload(w, h, v);
  struct Case {
    const char* what;
    std::array<std::vector<fs::GaussianTerm>, 3> terms;
  };
  const std::vector<fs::GaussianTerm> wide{{0.4f, 2.0f}, {0.3f, 12.0f}, {0.3f, 30.0f}};
  const Case cases[] = {
      {"equal channels over three rungs", {wide, wide, wide}},
      {"own sigmas at full resolution", {{{{1.0f, 7.0f}}, {{0.8f, 5.0f}}, {{1.0f, 3.0f}}}}},
      {"equal sigmas of 8", {{{{1.0f, 8.0f}}, {{0.5f, 8.0f}}, {{1.0f, 8.0f}}}}},
  };
  fs::BufferPool pool;
  pool.fit(h, w, false);
  for (const Case& c : cases) {
    fs::ChannelMixture mixture{c.terms, 0.0f};
    auto out = blur_mixture(gpu(), *image, mixture);
    ASSERT_TRUE(out) << c.what << ": " << out.error();
    const auto got = download(**out);
    fs::ScratchPlanes scratch(pool, true);
    for (std::size_t ch = 0; ch < 3; ++ch) {
      const fs::Plane in = plane_of(v, w, h, ch);
      fs::Plane want = fs::zero_plane(h, w);
      fs::accumulate_rungs(fs::PlaneView::of(in), c.terms[ch], want, scratch);
      for (std::size_t y = margin; y < h - margin; ++y)
        for (std::size_t x = margin; x < w - margin; ++x)
          ASSERT_NEAR(got[3 * (y * w + x) + ch], want.values[y * w + x], 0.04f)
              << c.what << ", channel " << ch << " at (" << x << ", " << y << ")";
    }
  }
}

// The banded path starts its ladder from band means of the first rung's factor of rows;
// the result is the one the full field gives.
TEST_F(Blur, BandMeansStandForTheFirstDecimation) {
  const std::size_t w = 40, h = 27, rows = 4;  // sigma 12 opens a rung of factor 4
  const std::vector<float> v = random_values(w * h * 3, 0.0f, 1.0f, 9);
  const std::vector<fs::GaussianTerm> terms{{0.5f, 1.0f}, {0.5f, 12.0f}};
  ASSERT_EQ(fs::plan_rungs(terms).rungs.at(1).relative_factor, rows);
  std::vector<float> means;
  for (std::size_t band = 0; band * rows < h; ++band)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t c = 0; c < 3; ++c) {
        float sum = 0.0f;
        std::size_t n = 0;
        for (std::size_t y = band * rows; y < std::min(h, band * rows + rows); ++y, ++n) sum += v[(y * w + x) * 3 + c];
        means.push_back(sum / static_cast<float>(n));
      }
  const auto field = upload(w, h, v);
  const auto banded = upload(w, (h + rows - 1) / rows, means);
  auto from_bands = blur_mixture_banded(gpu(), *field, terms, banded.get());
  auto from_field = blur_mixture_banded(gpu(), *field, terms, nullptr);
  ASSERT_TRUE(from_bands) << from_bands.error();
  ASSERT_TRUE(from_field) << from_field.error();
  const auto a = download(**from_bands), b = download(**from_field);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
}

TEST_F(Blur, RefusalsDispatchNothing) {
  const auto image = upload(8, 8, std::vector<float>(192, 1.0f));
  const auto refused = [&](const Result<GpuImagePtr>& r, const std::string& message) {
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error(), HasSubstr(message));
  };
  const std::uint64_t before = gpu().counters().dispatches.load();
  for (float sigma : {-1.0f, 0.0f, kNaN}) refused(gpu_gaussian_blur(gpu(), *image, sigma), "a lens blur at sigma");
  const auto mixture = [](std::array<float, 3> sigmas) {
    fs::ChannelMixture m;
    for (std::size_t c = 0; c < 3; ++c) m.terms[c] = {{1.0f, sigmas[c]}};
    return m;
  };
  refused(blur_mixture(gpu(), *image, mixture({8.0f, 7.9f, 8.0f})),
          "a per-channel mixture whose channels want different grids: [8, 7.9, 8]");
  refused(blur_mixture(gpu(), *image, mixture({kNaN, 9.0f, 9.0f})), "want different grids");
  fs::ChannelMixture uneven = mixture({1.0f, 1.0f, 1.0f});
  uneven.terms[2].push_back({1.0f, 2.0f});
  refused(blur_mixture(gpu(), *image, uneven), "a per-channel mixture whose channels disagree about their terms");
  refused(blur_mixture(gpu(), *image, fs::ChannelMixture{}), "disagree about their terms");
  fs::ChannelMixture dead = mixture({2.0f, 2.0f, 2.0f});
  for (auto& list : dead.terms) list[0].weight = 0.0f;
  refused(blur_mixture(gpu(), *image, dead), "a blur mixture with no live terms");
  refused(blur_mixture_banded(gpu(), *image, {}, nullptr), "a blur mixture with no live terms");
  EXPECT_EQ(gpu().counters().dispatches.load(), before);

  EXPECT_TRUE(blur_mixture(gpu(), *image, mixture({8.0f, 8.0f, 8.0f})));
}

}  // namespace
}  // namespace talvane::gpu::testing
