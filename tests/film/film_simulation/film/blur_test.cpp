#include "film_simulation/film/blur.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace talvane::film_simulation {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

Plane plane(std::size_t height, std::size_t width, float value = 0.0f) {
  return Plane{height, width, PlaneValues(height * width, value)};
}

Plane impulse(std::size_t height, std::size_t width, std::size_t y, std::size_t x) {
  Plane p = plane(height, width);
  p.values[y * width + x] = 1.0f;
  return p;
}

Plane blurred(const Plane& source, float sigma) {
  Plane temp = plane(source.height, source.width), out = plane(source.height, source.width);
  blur_into(PlaneView::of(source), temp, out, sigma, 4.0f);
  return out;
}

Plane accumulated(const Plane& source, float sigma, float weight, float prior) {
  Plane a = plane(source.height, source.width), b = plane(source.height, source.width);
  Plane out = plane(source.height, source.width, prior);
  blur_accumulate(PlaneView::of(source), a, b, out, sigma, weight);
  return out;
}

// A plane of smooth but uneven values.
Plane pattern(std::size_t height, std::size_t width) {
  Plane p = plane(height, width);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      p.values[y * width + x] = std::sin(0.3f * static_cast<float>(x)) + 0.01f * static_cast<float>(y * y % 17);
  return p;
}

// The mean position and the variance along x of a non-negative plane's mass.
struct Moments {
  double total = 0, mean_x = 0, var_x = 0;
};
Moments moments(const Plane& p) {
  Moments m;
  for (std::size_t i = 0; i < p.values.size(); ++i) {
    const double x = static_cast<double>(i % p.width);
    m.total += p.values[i];
    m.mean_x += p.values[i] * x;
  }
  m.mean_x /= m.total;
  for (std::size_t i = 0; i < p.values.size(); ++i) {
    const double d = static_cast<double>(i % p.width) - m.mean_x;
    m.var_x += p.values[i] * d * d;
  }
  m.var_x /= m.total;
  return m;
}

TEST(Reflect, RepeatsTheEdgeAndFoldsAgain) {
  struct Case {
    std::int32_t position, length, index;
  };
  const Case cases[] = {{-1, 5, 0}, {-2, 5, 1}, {5, 5, 4}, {6, 5, 3}, {2, 5, 2}, {-5, 2, 0}, {7, 2, 0}, {-1, 1, 0}, {9, 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(reflect(c.position, c.length), c.index) << c.position << " of " << c.length;
}

TEST(Blur, ConstantPlanesStayConstantToTheBorders) {
  for (float sigma : {0.5f, 1.0f, 2.99f, 3.0f, 9.0f, 40.0f}) {
    for (auto [h, w] : {std::pair<std::size_t, std::size_t>{17, 23}, {9, 1}, {1, 9}, {1, 1}}) {
      const Plane source = plane(h, w, 0.37f);
      const Plane into = blurred(source, sigma);
      const Plane added = accumulated(source, sigma, 0.5f, 1.0f);
      for (std::size_t i = 0; i < source.values.size(); ++i) {
        ASSERT_NEAR(into.values[i], 0.37f, 2e-6f) << "sigma " << sigma << " " << h << "x" << w;
        ASSERT_NEAR(added.values[i], 1.185f, 2e-6f) << "sigma " << sigma << " " << h << "x" << w;
      }
    }
  }
}

TEST(Blur, ZeroSigmaCopiesExactly) {
  Plane source = plane(3, 4);
  std::iota(source.values.begin(), source.values.end(), -5.5f);
  for (float sigma : {0.0f, -1.0f}) EXPECT_EQ(blurred(source, sigma).values, source.values);
}

// sigma 1: the window is the outer product of the normalised 9-tap kernel with itself.
TEST(Blur, ImpulseGivesTheKernelAndReflectsAtTheFirstRow) {
  double k[9], sum = 0;
  for (int i = 0; i < 9; ++i) sum += k[i] = std::exp(-0.5 * (i - 4) * (i - 4));
  for (double& v : k) v /= sum;
  const Plane out = blurred(impulse(21, 21, 10, 10), 1.0f);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      const bool inside = std::abs(y - 10) <= 4 && std::abs(x - 10) <= 4;
      const double expected = inside ? k[y - 6] * k[x - 6] : 0.0;
      ASSERT_NEAR(out.values[y * 21 + x], expected, 1e-7) << y << "," << x;
    }
  // The row above the plane reads the impulse row again: row 0 gets k[4] + k[3], row 1
  // k[3] + k[2].
  const Plane edge = blurred(impulse(21, 21, 0, 10), 1.0f);
  EXPECT_NEAR(edge.values[10], (k[4] + k[3]) * k[4], 1e-7);
  EXPECT_NEAR(edge.values[21 + 10], (k[3] + k[2]) * k[4], 1e-7);
}

TEST(Blur, WindowBelowThreeRecursiveFromThree) {
  // The window is a sampled Gaussian of the given sigma; the recursive filter, with its
  // coefficients of q = 0.98711 sigma - 0.9633, comes out about a tenth wider (widths
  // from the same recursion run in double precision).
  struct Case {
    float sigma;
    int reach;  // last offset with a non-zero value along the row; -1: unbounded
    double width;
  };
  for (const Case c : {Case{1.0f, 4, 1.0}, Case{2.99f, 12, 2.99}, Case{3.0f, -1, 3.29952}, Case{9.0f, -1, 9.91397}}) {
    const Plane out = blurred(impulse(161, 161, 80, 80), c.sigma);
    const float* row = out.values.data() + 80 * 161;
    if (c.reach >= 0) {
      EXPECT_NE(row[80 + c.reach], 0.0f) << c.sigma;
      EXPECT_EQ(row[80 + c.reach + 1], 0.0f) << c.sigma;
    } else {
      EXPECT_NE(row[80 + 20], 0.0f) << c.sigma;
    }
    EXPECT_NEAR(row[79], row[81], 1e-5f * row[81]) << c.sigma;
    EXPECT_NEAR(out.values[79 * 161 + 80], row[79], 1e-5f * row[79]) << c.sigma;
    const Moments m = moments(out);
    EXPECT_NEAR(m.total, 1.0, 1e-4) << c.sigma;
    EXPECT_NEAR(m.mean_x, 80.0, 1e-3) << c.sigma;
    EXPECT_NEAR(std::sqrt(m.var_x), c.width, 2e-3 * c.width) << c.sigma;
  }
}

// The recursive filter of a plane in double precision throughout (state and stored
// samples): rows forward and back, then columns forward and back, each line starting
// from its edge sample.
std::vector<double> recursive_reference(const Plane& source, float sigma) {
  const double q = 0.98711 * sigma - 0.9633;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q * q + 0.422205 * q * q * q;
  const double a1 = (2.44413 * q + 2.85619 * q * q + 1.26661 * q * q * q) / b0;
  const double a2 = -(1.4281 * q * q + 1.26661 * q * q * q) / b0;
  const double a3 = 0.422205 * q * q * q / b0;
  const double b = 1.0 - (a1 + a2 + a3);
  const std::size_t h = source.height, w = source.width;
  std::vector<double> v(source.values.begin(), source.values.end());
  const auto line = [&](std::size_t first, std::size_t n, std::size_t stride) {
    double y1 = v[first], y2 = y1, y3 = y1;
    const auto step = [&](std::size_t i) {
      const double y = b * v[first + i * stride] + a1 * y1 + a2 * y2 + a3 * y3;
      y3 = y2, y2 = y1, y1 = y;
      v[first + i * stride] = y;
    };
    for (std::size_t i = 0; i < n; ++i) step(i);
    y1 = y2 = y3 = v[first + (n - 1) * stride];
    for (std::size_t i = n; i-- > 0;) step(i);
  };
  for (std::size_t y = 0; y < h; ++y) line(y * w, w, 1);
  for (std::size_t x = 0; x < w; ++x) line(x, h, w);
  return v;
}

// Up to a sigma of 8 the recursive filter runs in single precision, above in double; both
// stay within 1e-5 of the values' range of the filter in double precision throughout, on
// shapes with and without whole blocks of rows and columns, into a plane and added onto a
// channel.
TEST(Blur, SinglePrecisionRecursionFollowsTheDoubleOne) {
  struct Shape {
    std::size_t h, w;
  };
  for (const Shape shape : {Shape{67, 75}, Shape{64, 96}, Shape{33, 9}, Shape{1, 40}, Shape{40, 1}, Shape{5, 7}}) {
    Plane source = plane(shape.h, shape.w);
    for (std::size_t i = 0; i < source.values.size(); ++i)
      source.values[i] = static_cast<float>((i * 7919) % 1009) / 1009.0f;  // 0 to 1, uneven
    for (float sigma : {3.0f, 3.33f, 5.5f, 8.0f, 12.0f}) {
      const std::vector<double> expected = recursive_reference(source, sigma);
      const Plane out = blurred(source, sigma);
      HostFrame frame = HostFrame::uninitialised(shape.w, shape.h);
      std::fill(frame.values().begin(), frame.values().end(), 0.5f);
      BufferPool pool;
      pool.fit(shape.h, shape.w, true);
      for (std::size_t y = 0; y < shape.h; ++y)
        for (std::size_t x = 0; x < shape.w; ++x) frame.at(y, x, 1) = source.values[y * shape.w + x];
      const std::vector<GaussianTerm> one{{1.0f, sigma}};
      blur_mixture_in_place(PlaneTarget::channel(frame, 1), one, false, pool);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(out.values[i], expected[i], 1e-5) << sigma << " " << shape.h << "x" << shape.w << " at " << i;
        ASSERT_NEAR(frame.at(i / shape.w, i % shape.w, 1), expected[i], 1e-5)
            << sigma << " " << shape.h << "x" << shape.w << " at " << i;
        ASSERT_EQ(frame.at(i / shape.w, i % shape.w, 0), 0.5f);
      }
    }
  }
}

TEST(Blur, StridedSourceReadsOneChannel) {
  std::vector<float> rgb(4 * 5 * 3, 0.0f);
  for (std::size_t i = 0; i < 20; ++i) rgb[i * 3 + 1] = static_cast<float>(i % 7);  // green only
  const PlaneView green{rgb.data() + 1, 4, 5, 15, 3};
  Plane only_green = plane(4, 5);
  for (std::size_t i = 0; i < 20; ++i) only_green.values[i] = static_cast<float>(i % 7);
  for (float sigma : {0.0f, 1.5f, 4.0f}) {
    Plane temp = plane(4, 5), out = plane(4, 5);
    blur_into(green, temp, out, sigma, 4.0f);
    EXPECT_EQ(out.values, blurred(only_green, sigma).values) << sigma;
  }
  // The windowed blur written back over the channel it reads, on a row of more than eight.
  std::vector<float> wide(6 * 19 * 3);
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<float>((i * 7) % 11);
  Plane wide_green = plane(6, 19);
  for (std::size_t i = 0; i < 6 * 19; ++i) wide_green.values[i] = wide[3 * i + 1];
  const std::vector<float> before = wide;
  for (float sigma : {0.4f, 1.5f, 2.9f}) {
    std::vector<float> rgb = before;
    Plane temp = plane(6, 19);
    blur_windowed_into({rgb.data() + 1, 6, 19, 57, 3}, temp, {rgb.data() + 1, 6, 19, 57, 3}, sigma, 4.0f);
    const Plane expected = blurred(wide_green, sigma);
    for (std::size_t i = 0; i < 6 * 19; ++i) {
      EXPECT_EQ(rgb[3 * i + 1], expected.values[i]) << sigma << " " << i;
      EXPECT_EQ(rgb[3 * i], before[3 * i]);
      EXPECT_EQ(rgb[3 * i + 2], before[3 * i + 2]);
    }
  }
}

// The windowed blur's sums in their fixed order, in single precision: the taps of the
// normalised window, the rows pass from zero tap by tap, then the columns pass onto the
// target's prior value (or from zero) tap by tap, every border read reflected.
std::vector<float> windowed_reference(const Plane& source, float sigma, const float* weight,
                                      const std::vector<float>& prior) {
  const std::size_t r = static_cast<std::size_t>(std::ceil(4.0f * sigma));
  std::vector<float> k(2 * r + 1);
  for (std::size_t i = 0; i < k.size(); ++i) {
    const float d = (static_cast<float>(i) - static_cast<float>(r)) / sigma;
    k[i] = std::exp((d * d) * -0.5f);
  }
  float total = 0.0f;
  for (float t : k) total += t;
  for (float& t : k) t /= total;
  const auto h = static_cast<std::int32_t>(source.height), w = static_cast<std::int32_t>(source.width);
  const auto ri = static_cast<std::int32_t>(r);
  std::vector<float> rows(source.values.size()), out(source.values.size());
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      float sum = 0.0f;
      for (std::int32_t i = 0; i <= 2 * ri; ++i)
        sum += source.values[static_cast<std::size_t>(y * w + reflect(x - ri + i, w))] * k[static_cast<std::size_t>(i)];
      rows[static_cast<std::size_t>(y * w + x)] = sum;
    }
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const auto at = static_cast<std::size_t>(y * w + x);
      float sum = weight ? prior[at] : 0.0f;
      for (std::int32_t i = 0; i <= 2 * ri; ++i) {
        const float ki = k[static_cast<std::size_t>(i)];
        sum += (weight ? *weight * ki : ki) * rows[static_cast<std::size_t>(reflect(y + i - ri, h) * w + x)];
      }
      out[at] = sum;
    }
  return out;
}

// Below sigma 3 every value is that order's sum to the bit: into a plane, added onto a
// plane's values, and added onto one channel of a frame after a plain copy term, on
// widths with and without whole runs of eight values and with windows wider than the
// plane.
TEST(Blur, WindowedSumsKeepTheirOrder) {
  struct Shape {
    std::size_t h, w;
  };
  for (const Shape shape : {Shape{29, 83}, Shape{17, 64}, Shape{9, 7}, Shape{40, 3}, Shape{1, 30}}) {
    Plane source = plane(shape.h, shape.w);
    for (std::size_t i = 0; i < source.values.size(); ++i)
      source.values[i] = static_cast<float>((i * 7919) % 1009) / 1009.0f - 0.3f;
    const std::string at = std::to_string(shape.h) + "x" + std::to_string(shape.w);
    for (float sigma : {0.42f, 1.0f, 2.25f, 2.99f}) {
      const Plane into = blurred(source, sigma);
      EXPECT_EQ(std::vector<float>(into.values.begin(), into.values.end()),
                windowed_reference(source, sigma, nullptr, {}))
          << sigma << " " << at;

      const float weight = 0.3f;
      Plane prior = plane(shape.h, shape.w);
      for (std::size_t i = 0; i < prior.values.size(); ++i) prior.values[i] = static_cast<float>(i % 13) * 0.07f;
      Plane a = plane(shape.h, shape.w), b = plane(shape.h, shape.w), sum = prior;
      blur_accumulate(PlaneView::of(source), a, b, sum, sigma, weight);
      const std::vector<float> onto(prior.values.begin(), prior.values.end());
      EXPECT_EQ(std::vector<float>(sum.values.begin(), sum.values.end()),
                windowed_reference(source, sigma, &weight, onto))
          << sigma << " " << at;

      HostFrame frame = HostFrame::uninitialised(shape.w, shape.h);
      for (std::size_t i = 0; i < frame.value_count(); ++i) frame.values()[i] = static_cast<float>(i % 11) * 0.05f;
      for (std::size_t i = 0; i < source.values.size(); ++i) frame.values()[i * 3 + 2] = source.values[i];
      const HostFrame before = frame.clone();
      BufferPool pool;
      pool.fit(shape.h, shape.w, true);
      const std::vector<GaussianTerm> copy_then_window{{0.5f, 0.0f}, {weight, sigma}};
      blur_mixture_in_place(PlaneTarget::channel(frame, 2), copy_then_window, false, pool);
      std::vector<float> halves(source.values.size());
      for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = 0.0f + 0.5f * source.values[i];
      const std::vector<float> expected = windowed_reference(source, sigma, &weight, halves);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(frame.values()[i * 3 + 2], expected[i]) << sigma << " " << at << " at " << i;
        ASSERT_EQ(frame.values()[i * 3], before.values()[i * 3]);
        ASSERT_EQ(frame.values()[i * 3 + 1], before.values()[i * 3 + 1]);
      }
    }
  }
}

TEST(BlurAccumulate, AddsTheWeightedBlur) {
  const Plane source = pattern(37, 45);
  for (float sigma : {-1.0f, 0.0f, 1.0f, 2.99f, 3.0f, 7.5f}) {
    const Plane blur = blurred(source, sigma);
    const Plane sum = accumulated(source, sigma, 0.25f, 2.0f);
    for (std::size_t i = 0; i < sum.values.size(); ++i)
      ASSERT_NEAR(sum.values[i], 2.0f + 0.25f * blur.values[i], 1e-6f) << "sigma " << sigma << " at " << i;
    EXPECT_EQ(accumulated(source, sigma, 0.0f, 2.0f).values, plane(37, 45, 2.0f).values) << sigma;
  }
}

TEST(BlurDeathTest, ScratchPlanesOfAnotherShape) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Plane source = plane(3, 4);
  Plane good = plane(3, 4), bad = plane(4, 3);
  EXPECT_DEATH(blur_into(PlaneView::of(source), bad, good, 1.0f, 4.0f), "Temp buffer size mismatch");
  EXPECT_DEATH(blur_into(PlaneView::of(source), good, bad, 1.0f, 4.0f), "Output buffer size mismatch");
  EXPECT_DEATH(blur_accumulate(PlaneView::of(source), good, good, bad, 1.0f, 1.0f), "the source's shape");
}

TEST(ElementWise, OnePassPerOperation) {
  const std::vector<float> source{1, -2, 4};
  struct Case {
    const char* what;
    void (*apply)(std::span<const float>, std::span<float>);
    std::vector<float> out;
  };
  const Case cases[] = {
      {"add_scaled", [](std::span<const float> s, std::span<float> o) { add_scaled(s, o, 0.5f); }, {10.5f, 9, 12}},
      {"mix_into", [](std::span<const float> s, std::span<float> o) { mix_into(s, o, 0.25f); }, {7.75f, 7, 8.5f}},
      {"add_then_scale",
       [](std::span<const float> s, std::span<float> o) { add_then_scale(s, o, 2.0f, 0.5f); },
       {6, 3, 9}},
  };
  for (const auto& c : cases) {
    std::vector<float> out(3, 10.0f);
    c.apply(source, out);
    EXPECT_EQ(out, c.out) << c.what;
  }
  std::vector<float> v{0, 2, -1};
  exp10_in_place(v);
  EXPECT_EQ(v, (std::vector<float>{1, 100, 0.1f}));
  std::vector<float> w{100, 0, -5, kNaN};
  log10_in_place(w);
  EXPECT_FLOAT_EQ(w[0], 2.0f);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(w[i], -10.0f) << i;
}

struct ExpectedRung {
  std::uint64_t relative, cumulative;
  std::vector<GaussianTerm> terms;
};

TEST(RungPlan, GroupsWideTermsOnCoarserGrids) {
  const float kResidual9 = std::sqrt(81.0f - 2.25f) / 3;  // sigma 9 on a grid of factor 3
  struct Case {
    const char* what;
    std::vector<GaussianTerm> terms;
    std::vector<ExpectedRung> rungs;
    std::uint32_t grid;
  };
  const Case cases[] = {
      {"all narrow", {{0.5f, 7.9f}, {0.5f, 3}}, {{1, 1, {{0.5f, 3}, {0.5f, 7.9f}}}}, 1},
      {"sigma 8", {{1, 8}}, {{1, 1, {}}, {2, 2, {{1, std::sqrt(63.0f) / 2}}}}, 2},
      {"sigmas 8, 20, 22",
       {{0.2f, 22}, {0.3f, 8}, {0.5f, 20}},
       {{1, 1, {}}, {2, 2, {{0.3f, std::sqrt(63.0f) / 2}}}, {3, 6, {{0.5f, std::sqrt(390.0f) / 6}, {0.2f, std::sqrt(474.0f) / 6}}}},
       6},
      {"sigma 23.9 at once", {{1, 23.9f}}, {{1, 1, {}}, {7, 7, {{1, std::sqrt(23.9f * 23.9f - 12.25f) / 7}}}}, 7},
      {"zero weights left out", {{0, 50}, {1, 2}, {0, 9}}, {{1, 1, {{1, 2}}}}, 1},
      {"nothing", {}, {{1, 1, {}}}, 1},
      // A NaN sigma joins the last rung with residual 0; a negative one stays in rung 0.
      {"NaN and negative sigmas", {{1, kNaN}, {1, -4}, {1, 9}}, {{1, 1, {{1, -4}}}, {3, 3, {{1, kResidual9}, {1, 0}}}}, 3},
      // Equal sigmas keep their order.
      {"stable", {{0.1f, 9}, {0.2f, 9}}, {{1, 1, {}}, {3, 3, {{0.1f, kResidual9}, {0.2f, kResidual9}}}}, 3},
  };
  for (const auto& c : cases) {
    const RungPlan plan = plan_rungs(c.terms);
    ASSERT_EQ(plan.rungs.size(), c.rungs.size()) << c.what;
    for (std::size_t k = 0; k < c.rungs.size(); ++k) {
      const Rung& got = plan.rungs[k];
      const ExpectedRung& want = c.rungs[k];
      EXPECT_EQ(got.relative_factor, want.relative) << c.what << " rung " << k;
      EXPECT_EQ(got.cumulative_factor, want.cumulative) << c.what << " rung " << k;
      ASSERT_EQ(got.terms.size(), want.terms.size()) << c.what << " rung " << k;
      for (std::size_t i = 0; i < want.terms.size(); ++i) {
        EXPECT_EQ(got.terms[i].weight, want.terms[i].weight) << c.what << " rung " << k << " term " << i;
        EXPECT_FLOAT_EQ(got.terms[i].sigma, want.terms[i].sigma) << c.what << " rung " << k << " term " << i;
      }
    }
    EXPECT_EQ(rung_grid(c.terms), c.grid) << c.what;
  }
  // The residuals quoted for the sigma 8, 20, 22 ladder.
  const RungPlan plan = plan_rungs(std::vector<GaussianTerm>{{1, 8}, {1, 20}, {1, 22}});
  EXPECT_NEAR(plan.rungs[1].terms[0].sigma, 3.9686f, 1e-4f);
  EXPECT_NEAR(plan.rungs[2].terms[0].sigma, 3.2914f, 1e-4f);
  EXPECT_NEAR(plan.rungs[2].terms[1].sigma, 3.6286f, 1e-4f);
}

TEST(BoxDecimate, AveragesWholeAndPartialBoxes) {
  Plane p = plane(1001, 1001);
  for (std::size_t y = 0; y < 1001; ++y)
    for (std::size_t x = 0; x < 1001; ++x) p.values[y * 1001 + x] = static_cast<float>((y % 7) * 10 + x % 5);
  const auto at = [](const Plane& q, std::size_t y, std::size_t x) { return q.values[y * q.width + x]; };
  const Plane one = box_decimate(p, 2);
  ASSERT_EQ(one.height, 501u);
  ASSERT_EQ(one.width, 501u);
  EXPECT_FLOAT_EQ(at(one, 1, 1), (at(p, 2, 2) + at(p, 2, 3) + at(p, 3, 2) + at(p, 3, 3)) / 4);
  EXPECT_FLOAT_EQ(at(one, 500, 3), (at(p, 1000, 6) + at(p, 1000, 7)) / 2);  // one row high
  EXPECT_FLOAT_EQ(at(one, 3, 500), (at(p, 6, 1000) + at(p, 7, 1000)) / 2);  // one column wide
  EXPECT_EQ(at(one, 500, 500), at(p, 1000, 1000));                          // one sample
  const Plane two = box_decimate(one, 3);
  EXPECT_EQ(two.height, 167u);
  EXPECT_EQ(two.width, 167u);
  double sum = 0;
  for (std::size_t y = 498; y < 501; ++y)
    for (std::size_t x = 0; x < 3; ++x) sum += at(one, y, x);
  EXPECT_NEAR(at(two, 166, 0), sum / 9, 1e-5);  // 501 = 3 x 167: no partial box
  for (float v : box_decimate(plane(10, 7, 0.3f), 4).values) EXPECT_FLOAT_EQ(v, 0.3f);
}

TEST(UpsampleAccumulate, CoarseSamplesSitAtTheCentresOfTheirBoxes) {
  // Along a row and along a column alike, added to what the fine plane holds.
  const PlaneValues expected{1001, 1003.25f, 1007.75f, 1032.5f, 1077.5f, 1100};
  Plane row{1, 3, {1, 10, 100}}, column{3, 1, {1, 10, 100}};
  Plane fine_row = plane(1, 6, 1000), fine_column = plane(6, 1, 1000);
  upsample_accumulate(row, fine_row, 2);
  upsample_accumulate(column, fine_column, 2);
  EXPECT_EQ(fine_row.values, expected);
  EXPECT_EQ(fine_column.values, expected);
  // Factor 3: fine sample 1 is the centre of the first box.
  Plane fine3 = plane(1, 9);
  upsample_accumulate(row, fine3, 3);
  EXPECT_EQ(fine3.values[1], 1.0f);
  EXPECT_EQ(fine3.values[4], 10.0f);
  EXPECT_FLOAT_EQ(fine3.values[2], 4.0f);
}

// Runs a mixture on a plane through scratch planes of a pool fitted to it.
Plane mixture(const Plane& input, const std::vector<GaussianTerm>& terms, bool fast, float prior = 0.0f) {
  BufferPool pool;
  pool.fit(input.height, input.width, true);
  ScratchPlanes scratch(pool, fast);
  Plane out = plane(input.height, input.width, prior);
  accumulate_rungs(PlaneView::of(input), terms, out, scratch);
  return out;
}

TEST(AccumulateRungs, ConstantInAndNothingFromNoTerms) {
  const std::vector<GaussianTerm> terms{{0.4f, 1.5f}, {0.3f, 8}, {0.2f, 25}, {0.1f, 60}};
  for (bool fast : {false, true}) {
    for (float v : mixture(plane(53, 71, 0.8f), terms, fast).values) ASSERT_NEAR(v, 0.8f, 2e-6f) << fast;
    for (const auto& none : {std::vector<GaussianTerm>{}, std::vector<GaussianTerm>{{0, 20}, {0, 2}}})
      for (float v : mixture(pattern(20, 30), none, fast, 5.0f).values) ASSERT_EQ(v, 0.0f) << fast;
  }
}

// The rung plan approximates the exact mixture: same mass, same centre (a coarse grid
// placed half a coarse pixel off would shift it), same spread, close values. The source
// is an 8 x 8 block on the boxes of both coarse grids (factors 4 and 8), whose centres
// it shares.
TEST(AccumulateRungs, RungPlanFollowsTheExactMixture) {
  const std::vector<GaussianTerm> terms{{0.5f, 2}, {0.3f, 12}, {0.2f, 30}};
  Plane source = plane(480, 480);
  for (std::size_t y = 232; y < 240; ++y)
    for (std::size_t x = 232; x < 240; ++x) source.values[y * 480 + x] = 1.0f;
  const Plane exact = mixture(source, terms, false);
  const Plane fast = mixture(source, terms, true);
  const Moments e = moments(exact), f = moments(fast);
  EXPECT_NEAR(e.mean_x, 235.5, 0.005);
  EXPECT_NEAR(f.total, e.total, 1e-3 * e.total);
  EXPECT_NEAR(f.mean_x, e.mean_x, 0.02);
  EXPECT_NEAR(f.var_x, e.var_x, 0.01 * e.var_x);
  float worst = 0.0f;
  for (std::size_t i = 0; i < exact.values.size(); ++i) worst = std::max(worst, std::abs(fast.values[i] - exact.values[i]));
  EXPECT_LT(worst, 1.5e-3f);  // the two wide terms peak near 0.02
}

const std::vector<std::vector<GaussianTerm>> kMixtures = {
    {{0.6f, 3.4f}, {0.4f, 18.0f}},                                // one recursive term at full size, one rung
    {{0.9f, 4.0f}},                                               // one recursive term and no rung
    {{0.5f, 3.3f}, {0.2f, 18.0f}, {0.2f, 50.0f}, {0.1f, 92.0f}},  // the inhibitor's shape: three rungs
    {{0.5f, 1.5f}, {0.3f, 4.0f}, {0.2f, 0.0f}},                   // windowed, recursive and a plain copy
    {{0.2f, 5.0f}, {0.0f, 2.0f}, {0.5f, 6.0f}, {0.3f, 9.0f}},     // two recursive full-size terms, a zero weight
    {{0.25f, 2.0f}, {0.25f, 12.0f}, {0.25f, 30.0f}, {0.25f, 70.0f}},
};

// The in-place mixture on a channel of an interleaved frame, and on a whole plane, gives
// accumulate_rungs' values exactly, for every kind of term, and leaves the other channels
// alone.
TEST(BlurMixtureInPlace, MatchesAccumulateRungsOnAChannel) {
  const std::vector<std::vector<GaussianTerm>>& mixtures = kMixtures;
  constexpr std::size_t w = 83, h = 61;
  HostFrame frame = HostFrame::uninitialised(w, h);
  for (std::size_t i = 0; i < frame.value_count(); ++i)
    frame.values()[i] = static_cast<float>((i * 7919) % 211) / 211.0f;
  for (std::size_t m = 0; m < mixtures.size(); ++m) {
    for (bool fast : {false, true}) {
      Plane channel = plane(h, w);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) channel.values[y * w + x] = frame.at(y, x, 1);
      const Plane expected = mixture(channel, mixtures[m], fast);

      HostFrame spread = frame.clone();
      BufferPool pool;
      pool.fit(h, w, true);
      blur_mixture_in_place(PlaneTarget::channel(spread, 1), mixtures[m], fast, pool);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          ASSERT_EQ(spread.at(y, x, 1), expected.values[y * w + x])
              << m << (fast ? " fast " : " full ") << y << "," << x;
          ASSERT_EQ(spread.at(y, x, 0), frame.at(y, x, 0));
          ASSERT_EQ(spread.at(y, x, 2), frame.at(y, x, 2));
        }
      EXPECT_GE(pool.pooled_temp_2d(), 1u) << "the borrowed planes go back";

      Plane whole = channel;
      BufferPool plane_pool;
      plane_pool.fit(h, w, true);
      blur_mixture_in_place(whole, mixtures[m], fast, plane_pool);
      for (std::size_t i = 0; i < whole.values.size(); ++i)
        ASSERT_EQ(whole.values[i], expected.values[i]) << m << (fast ? " fast, plane " : " full, plane ") << i;
    }
  }
}

// The mixture read row by row gives the in-place mixture's values exactly, for every kind
// of mixture and for none, whether the rows come in order or backwards, through two
// readers at once, with each row written over once it has been read (as the density's
// second pass lays the third channel into it).
TEST(SpreadRows, ReadsTheInPlaceMixtureRowByRow) {
  constexpr std::size_t w = 83, h = 61;
  std::vector<std::vector<GaussianTerm>> mixtures = kMixtures;
  mixtures.push_back({});
  for (std::size_t m = 0; m < mixtures.size(); ++m) {
    for (bool fast : {false, true}) {
      const Plane source = pattern(h, w);
      Plane expected = source;
      BufferPool expected_pool;
      expected_pool.fit(h, w, true);
      if (!mixtures[m].empty()) blur_mixture_in_place(expected, mixtures[m], fast, expected_pool);

      Plane spread = source;
      BufferPool pool;
      pool.fit(h, w, true);
      const SpreadRows rows(spread, mixtures[m], fast, pool);
      SpreadRows::Reader forward(rows), backward(rows);
      const auto check = [&](SpreadRows::Reader& reader, std::size_t y) {
        const float* got = reader.row(y);
        for (std::size_t x = 0; x < w; ++x)
          ASSERT_EQ(got[x], expected.values[y * w + x]) << m << (fast ? " fast " : " full ") << y << "," << x;
        std::fill_n(spread.values.data() + y * w, w, kNaN);
      };
      for (std::size_t y = 0; y < h / 2; ++y) {
        check(forward, y);
        check(backward, h - 1 - y);
      }
      check(forward, h / 2);
    }
  }
}

// A plane written row by row into a source, in tasks of its rows (backwards, each in
// runs of 7 rows in order), spreads to the in-place mixture's values exactly, whether its
// passes run as the rows come or all at the end.
TEST(SpreadSource, RowsWrittenInRunsSpreadAsTheWholePlane) {
  constexpr std::size_t w = 83, h = 61;
  std::vector<std::vector<GaussianTerm>> mixtures = kMixtures;
  mixtures.push_back({});
  const Plane source = pattern(h, w);
  for (std::size_t m = 0; m < mixtures.size(); ++m) {
    for (bool fast : {false, true}) {
      Plane expected = source;
      BufferPool expected_pool;
      expected_pool.fit(h, w, true);
      if (!mixtures[m].empty()) blur_mixture_in_place(expected, mixtures[m], fast, expected_pool);

      Plane written = plane(h, w, kNaN);
      SpreadSource rows_in(written, mixtures[m], fast);
      const std::size_t task = rows_in.task_rows();
      ASSERT_GE(task, 1u);
      for (std::size_t t = (h + task - 1) / task; t-- > 0;)
        for (std::size_t y = t * task; y < std::min(h, (t + 1) * task); y += 7) {
          const std::size_t end = std::min({h, (t + 1) * task, y + 7});
          std::copy(source.values.begin() + static_cast<std::ptrdiff_t>(y * w),
                    source.values.begin() + static_cast<std::ptrdiff_t>(end * w),
                    written.values.begin() + static_cast<std::ptrdiff_t>(y * w));
          rows_in.rows_written(y, end - y);
        }
      BufferPool pool;
      pool.fit(h, w, true);
      const SpreadRows rows(std::move(rows_in), pool);
      SpreadRows::Reader reader(rows);
      for (std::size_t y = 0; y < h; ++y) {
        const float* got = reader.row(y);
        for (std::size_t x = 0; x < w; ++x)
          ASSERT_EQ(got[x], expected.values[y * w + x]) << m << (fast ? " fast " : " full ") << y << "," << x;
      }
    }
  }
}

TEST(ScratchPlanes, TakesTheMostRecentPlanesAndGivesThemBackInOrder) {
  BufferPool pool;
  pool.fit(2, 3, true);
  for (float mark : {1.0f, 2.0f, 3.0f}) pool.give_temp_2d(plane(2, 3, mark));
  {
    ScratchPlanes s = take_scratch_planes(pool, true);
    EXPECT_EQ(s.a.values[0], 3.0f);
    EXPECT_EQ(s.b.values[0], 2.0f);
    EXPECT_EQ(s.c.values[0], 1.0f);
    EXPECT_TRUE(s.fast);
    EXPECT_EQ(pool.pooled_temp_2d(), 0u);
  }
  ASSERT_EQ(pool.pooled_temp_2d(), 3u);
  EXPECT_EQ(pool.take_temp_2d().values[0], 1.0f);  // c went back last
  EXPECT_EQ(pool.take_temp_2d().values[0], 2.0f);
  EXPECT_EQ(pool.take_temp_2d().values[0], 3.0f);
  // An empty pool gives zero-filled planes of its frame size.
  ScratchPlanes fresh(pool, false);
  EXPECT_EQ(fresh.c.values, plane(2, 3).values);
}

}  // namespace
}  // namespace talvane::film_simulation
