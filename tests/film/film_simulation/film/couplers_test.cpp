#include "film_simulation/film/couplers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/film_fixture.hpp"
#include "film_simulation/stages/density_stage.hpp"

namespace talvane::film_simulation {
namespace {

using testing::test_film;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::array<float, 3> kOnes{1, 1, 1};

TEST(CouplerMatrix, ChosenByStockThenTypeThenUse) {
  using film_data::ProfileUse;
  struct Case {
    const char* stock;
    bool positive;
    ProfileUse use;
    const char* reference_illuminant;
    std::array<float, 3> row0;
  };
  const Case cases[] = {
      {"fujifilm_provia_100f", false, ProfileUse::Still, "D55", {0.2786f, 0.1448f, 0.2003f}},  // whatever its type
      {"fujifilm_velvia_100", true, ProfileUse::Still, "D55", {0.2398f, 0.0707f, 0.2367f}},
      {"kodak_kodachrome_64", true, ProfileUse::Still, "D55", {0.2942f, 0.1699f, 0.2188f}},
      {"Fujifilm_Provia_100F", true, ProfileUse::Still, "D55", {0.2291f, 0.1449f, 0.1560f}},  // case-sensitive
      {"some_cine_slide", true, ProfileUse::Cine, "T", {0.2291f, 0.1449f, 0.1560f}},          // type before use
      {"cine_tungsten", false, ProfileUse::Cine, "T", {0.4601f, 0.4313f, 0.3157f}},
      {"cine_tungsten_lower", false, ProfileUse::Cine, "tungsten", {0.4601f, 0.4313f, 0.3157f}},
      {"cine_daylight", false, ProfileUse::Cine, "D55", {0.5456f, 0.4263f, 0.2781f}},
      {"cine_no_light", false, ProfileUse::Cine, "", {0.5456f, 0.4263f, 0.2781f}},
      {"still_tungsten", false, ProfileUse::Still, "T", {0.5159f, 0.4032f, 0.2488f}},
  };
  for (const auto& c : cases) {
    const auto film = test_film({c.stock, c.positive, c.use, c.reference_illuminant});
    EXPECT_EQ(CouplerMatrix::for_profile(film).matrix[0], c.row0) << c.stock;
  }
  const auto still = CouplerMatrix::for_profile(test_film());
  EXPECT_EQ(still.matrix[2], (std::array<float, 3>{0.1829f, 0.1799f, 0.2829f}));
}

TEST(CouplerMatrix, ScalesDiagonalAndOffDiagonalApart) {
  const CouplerMatrix c{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}};
  EXPECT_EQ(c.scaled(10, 0.5f), (Matrix3{{{10, 1, 1.5f}, {2, 50, 3}, {3.5f, 4, 90}}}));
}

TEST(Langmuir, PassesThroughZeroAndTheReferenceAndSaturates) {
  for (float a : {0.0f, 0.5f, 2.0f}) {
    EXPECT_EQ(Langmuir::apply(0.0f, a, 0.7f), 0.0f) << a;
    EXPECT_FLOAT_EQ(Langmuir::apply(0.7f, a, 0.7f), 0.7f) << a;
  }
  EXPECT_EQ(Langmuir::apply(3.25f, 0.0f, 0.7f), 3.25f);                 // a = 0: identity
  EXPECT_NEAR(Langmuir::apply(1e7f, 0.5f, 0.7f), 2.0f + 0.7f, 1e-5f);  // tends to K + r
}

// Dmax per layer 2, 1, 4.
const film_data::Array2D kCurves{2, 3, {0.5f, 1.0f, kNaN, 2.0f, 0.25f, 4.0f}};
const std::vector<float> kAxis{0.0f, 1.0f};

TEST(DirModel, KneesComeFromSaturationAndMaximumDensityOnly) {
  const Matrix3 m{{{0.5f, 0.1f, 0.2f}, {0.0f, 0.4f, 0.1f}, {0.3f, 0.0f, 0.6f}}};
  // Negative film: donor side; ratios and amount scale the rows but not the knees.
  const DirModel neg(m, kCurves, kAxis, false, {1.0f, 0.0f, kNaN}, {2.0f, 1.0f, 0.5f}, 0.5f);
  EXPECT_FALSE(neg.positive);
  EXPECT_EQ(neg.max_density, (std::array<float, 3>{2, 1, 4}));
  EXPECT_EQ(neg.donor_knee, (std::array<float, 3>{0.5f, 0, 0}));  // saturation 0 or NaN: linear
  EXPECT_EQ(neg.donor_reference, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(neg.receiver_knee, (std::array<float, 3>{}));
  // Rows in units of each donor's maximum density: x 2 x 0.5 / 2, x 0.5 x 0.5 / 4.
  EXPECT_EQ(neg.matrix[0], (std::array<float, 3>{0.25f, 0.05f, 0.1f}));
  EXPECT_EQ(neg.matrix[2], (std::array<float, 3>{0.01875f, 0, 0.0375f}));
  EXPECT_EQ(neg.receiver_scale, kOnes) << "two samples whose shifted axes still rise";

  // Positive film: receiver side, from what each receiver gets when every donor releases
  // its whole silver, one unit each, before ratios and amount: S = the column sums.
  const DirModel pos(m, kCurves, kAxis, true, {1.0f, 2.0f, -1.0f}, {3.0f, 3.0f, 3.0f}, 1.0f);
  EXPECT_EQ(pos.donor_knee, (std::array<float, 3>{}));
  EXPECT_FLOAT_EQ(pos.receiver_knee[0], 1.0f / 0.8f);
  EXPECT_FLOAT_EQ(pos.receiver_knee[1], 1.0f / (2.0f * 0.5f));
  EXPECT_EQ(pos.receiver_knee[2], 0.0f);  // negative saturation: reception stays linear
  EXPECT_FLOAT_EQ(pos.receiver_reference[0], 0.4f);
  EXPECT_EQ(pos.receiver_reference[2], 0.0f);

  const DirModel none(Matrix3{}, kCurves, kAxis, true, kOnes, kOnes, 1.0f);
  EXPECT_EQ(none.receiver_knee, (std::array<float, 3>{}));  // nothing received: identity
}

TEST(DirRelease, SaturatedSilverTimesTheMatrix) {
  const Matrix3 m{{{0.5f, 0.1f, 0.2f}, {0.0f, 0.4f, 0.1f}, {0.3f, 0.0f, 0.6f}}};
  const DirModel neg(m, kCurves, kAxis, false, kOnes, kOnes, 1.0f);
  // Donor 0: Langmuir(1, 1/2, 1) = 1 of Dmax 2; donor 1: Langmuir(1, 1, 0.5) = 1.5 / 2 of
  // Dmax 1; donor 2: 0.
  const auto r = dir_release(neg, {1.0f, 1.0f, 0.0f});
  EXPECT_FLOAT_EQ(r[0], 0.5f * 0.5f);
  EXPECT_FLOAT_EQ(r[1], 0.5f * 0.1f + 0.75f * 0.4f);
  EXPECT_FLOAT_EQ(r[2], 0.5f * 0.2f + 0.75f * 0.1f);
  // A positive film releases its silver, max density less density, linearly: silver 0 of
  // 2, 1 of 1, 1 of 4.
  const DirModel pos(m, kCurves, kAxis, true, kOnes, kOnes, 1.0f);
  const auto p = dir_release(pos, {2.0f, 0.0f, 3.0f});
  EXPECT_FLOAT_EQ(p[0], 0.25f * 0.3f);
  EXPECT_FLOAT_EQ(p[1], 0.4f);
  EXPECT_FLOAT_EQ(p[2], 0.1f + 0.25f * 0.6f);
}

TEST(InvertCurveRead, FirstBracketingSegmentByLinearScan) {
  struct Case {
    const char* what;
    std::vector<float> xs, ys;
    float q, expected;
  };
  const Case cases[] = {
      {"empty", {}, {}, 1, 0},
      {"one point", {1}, {4}, -7, 4},
      {"below", {0, 1}, {2, 3}, -1, 2},
      {"above", {0, 1}, {2, 3}, 5, 3},
      {"inside", {0, 2}, {2, 3}, 0.5f, 2.25f},
      // The axis folds back: the first segment that brackets 1.5 is [0, 2].
      {"folded", {0, 2, 1, 3}, {0, 1, 2, 3}, 1.5f, 0.75f},
      // No segment brackets 2.5 (a gap in a folded axis) or NaN: the last value.
      {"unbracketed", {0, 2, 1, 3}, {0, 1, 2, 3}, kNaN, 3},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(invert_curve_read(c.xs, c.ys, c.q), c.expected) << c.what;
}

DirModel film_model(const film_data::Profile& film, float amount) {
  const Matrix3 m = CouplerMatrix::for_profile(film).scaled(1.0f, 1.0f);
  return DirModel(m, film.data.density_curves, film.data.log_exposure,
                  film.info.type == film_data::ProfileType::Positive, kOnes, kOnes, amount);
}

TEST(DirCorrectedCurves, AUniformFieldDevelopsToTheStocksCurve) {
  for (bool positive : {false, true}) {
    const auto film = test_film({"film", positive});
    const auto& x = film.data.log_exposure;
    const auto& curves = film.data.density_curves;
    const DirModel model = film_model(film, 1.0f);
    const film_data::Array2D corrected = dir_corrected_curves(curves, x, model);
    const std::vector<Sampled> read = sampled_curves(x, corrected, 0, 3);
    for (std::size_t m = 0; m < x.size(); m += 5) {
      const std::array<float, 3> d{curves(m, 0), curves(m, 1), curves(m, 2)};
      const auto inhibitor = dir_release(model, d);
      for (std::size_t j = 0; j < 3; ++j) {
        const float received =
            positive ? Langmuir::apply(inhibitor[j], model.receiver_knee[j], model.receiver_reference[j])
                     : inhibitor[j];
        const float shifted = x[m] - received;
        if (shifted < x.front()) continue;  // moved off the axis: clamped to its first value
        EXPECT_NEAR(read[j].at(shifted), d[j], 2e-3f) << (positive ? "positive" : "negative") << " " << m << " " << j;
      }
    }
    // The couplers hold development back, so the corrected curve develops further at
    // the same exposure: above a rising curve, below a falling one.
    const float gain = corrected(128, 1) - curves(128, 1);
    EXPECT_GT(positive ? -gain : gain, 0.1f) << (positive ? "positive" : "negative");
  }
}

TEST(DirCorrectedCurves, NoReleaseLeavesTheCurves) {
  const auto film = test_film();
  const film_data::Array2D corrected =
      dir_corrected_curves(film.data.density_curves, film.data.log_exposure, film_model(film, 0.0f));
  for (std::size_t i = 0; i < corrected.values.size(); ++i)
    EXPECT_FLOAT_EQ(corrected.values[i], film.data.density_curves.values[i]) << i;
}

// Unmeasured samples must not poison the other layers' shifted axes: the corrected curves
// stay close to those of the fully measured stock, toe included.
TEST(DirCorrectedCurves, UnmeasuredSamplesLeaveTheOtherLayersAlone) {
  const auto complete = test_film();
  auto film = test_film();
  testing::unmeasure(film, 1, 0, 40);     // green toe
  testing::unmeasure(film, 2, 120, 126);  // a gap in blue
  const auto corrected = [](const film_data::Profile& f) {
    return dir_corrected_curves(f.data.density_curves, f.data.log_exposure, film_model(f, 1.0f));
  };
  const film_data::Array2D expected = corrected(complete);
  const film_data::Array2D gapped = corrected(film);
  for (std::size_t l = 0; l < 256; ++l) {
    for (std::size_t c = 0; c < 3; ++c) {
      // The green toe reads the first measured green value instead of the true toe.
      const float tolerance = c == 1 && l < 45 ? 0.15f : 0.02f;
      ASSERT_NEAR(gapped(l, c), expected(l, c), tolerance) << "sample " << l << " layer " << c;
    }
  }
}

// Every library film, at the ends of every coupler slider and at all of them at their
// strongest: the shifted axis rises by at least a quarter of the stock axis's step, so no
// corrected curve folds back or is more than four times steeper than the stock's.
TEST(DirModel, NoSettingSteepensACurveBeyondTheBound) {
  struct Setting {
    const char* what;
    std::function<void(stages::DensitySettings&)> set;
  };
  std::vector<Setting> settings{{"defaults", [](stages::DensitySettings&) {}}};
  using S = stages::DensitySettings;
  const std::pair<const char*, float S::*> fields[] = {
      {"amount", &S::dir_amount},         {"same layer", &S::dir_inhibition_samelayer},
      {"interlayer", &S::dir_inhibition_interlayer}, {"ratio r", &S::dir_ratio_r},
      {"ratio g", &S::dir_ratio_g},       {"ratio b", &S::dir_ratio_b}};
  for (const auto& [name, field] : fields)
    for (float end : {0.0f, 2.0f}) settings.push_back({name, [field, end](S& s) { s.*field = end; }});
  for (auto field : {&S::dir_saturation_r, &S::dir_saturation_g, &S::dir_saturation_b})
    for (float end : {0.1f, 4.0f}) settings.push_back({"saturation", [field, end](S& s) { s.*field = end; }});
  const auto strongest = [](S& s, float saturation) {
    s.dir_amount = s.dir_inhibition_samelayer = s.dir_inhibition_interlayer = 2.0f;
    s.dir_ratio_r = s.dir_ratio_g = s.dir_ratio_b = 2.0f;
    s.dir_saturation_r = s.dir_saturation_g = s.dir_saturation_b = saturation;
  };
  settings.push_back({"strongest, saturating late", [&](S& s) { strongest(s, 4.0f); }});
  settings.push_back({"strongest, saturating early", [&](S& s) { strongest(s, 0.1f); }});

  bool some_bounded = false;
  for (const auto& stock : film_data::FILM_STOCKS) {
    const auto film = film_data::load_profile(stock.id);
    ASSERT_TRUE(film.has_value()) << film.error();
    for (const Setting& setting : settings) {
      S s;
      setting.set(s);
      const DirModel model = stages::dir_model(s, *film);
      const ShiftedAxis shifted = dir_shifted_axis(film->data.density_curves, film->data.log_exposure, model);
      for (std::size_t j = 0; j < 3; ++j) {
        some_bounded |= model.receiver_scale[j] < 1.0f;
        for (std::size_t k = 0; k + 1 < shifted.exposure[j].size(); ++k) {
          const float step = shifted.stock[j][k + 1] - shifted.stock[j][k];
          ASSERT_GE(shifted.exposure[j][k + 1] - shifted.exposure[j][k], step / DirModel::kMaxSteepening - 1e-6f)
              << stock.id << " " << setting.what << " layer " << j << " sample " << k;
        }
      }
    }
  }
  EXPECT_TRUE(some_bounded) << "the strongest settings reach the bound somewhere";
}

TEST(InhibitorTerms, CoreThenTailWithoutZeroWeights) {
  struct Case {
    const char* what;
    InhibitorDiffusion d;
    std::vector<GaussianTerm> terms;
  };
  const Case cases[] = {
      {"defaults at 10 um a pixel",
       {2, 20, 0.03f, TailShape::Full},
       {{0.97f, 2}, {0.03f * 0.1633f, 20 * 0.536f}, {0.03f * 0.6496f, 20 * 1.5236f}, {0.03f * 0.187f, 20 * 2.7684f}}},
      {"fast tail", {2, 20, 0.5f, TailShape::Fast}, {{0.5f, 2}, {0.5f * 0.6235f, 20 * 0.9401f}, {0.5f * 0.3765f, 20 * 2.5177f}}},
      {"no tail weight", {2, 20, 0.0f, TailShape::Full}, {{1, 2}}},
      {"all in the tail, of no size",
       {2, 0, 1.0f, TailShape::Full},
       {{0.1633f, 1e-6f}, {0.6496f, 1e-6f}, {0.187f, 1e-6f}}},
      {"no core", {0, 20, 0.03f, TailShape::Full}, {}},
      {"NaN core", {kNaN, 20, 0.03f, TailShape::Full}, {}},
      {"no diffusion", {2, 20, 0.03f, TailShape::None}, {}},
  };
  for (const auto& c : cases) {
    const auto terms = inhibitor_terms(c.d);
    ASSERT_EQ(terms.size(), c.terms.size()) << c.what;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      EXPECT_FLOAT_EQ(terms[i].weight, c.terms[i].weight) << c.what << " " << i;
      EXPECT_FLOAT_EQ(terms[i].sigma, c.terms[i].sigma) << c.what << " " << i;
    }
  }
}

struct Diffused {
  HostFrame log_exposure, density, out;
};

// An 80 x 64 frame of log exposure 0 whose first-pass density is `base` except for one
// pixel (row 32, column 40) at `peak`.
constexpr std::size_t kW = 80, kH = 64;
Diffused diffuse_peak(const DirModel& model, const InhibitorDiffusion& d, bool fast, float base, float peak) {
  BufferPool pool;
  pool.fit(kH, kW, true);
  Diffused r{testing::flat_frame(kW, kH, 0, 0, 0), testing::flat_frame(kW, kH, base, base, base), {}};
  for (std::size_t c = 0; c < 3; ++c) r.density.at(32, 40, c) = peak;
  ScratchPlanes planes(pool, fast);
  r.out = diffuse_inhibitor(r.log_exposure, r.density, model, d, planes);
  return r;
}

// Every pixel of a released field, in the groups of eight pixels and the rest of a row,
// is dir_release of the densities its log exposures read, for a negative and a reversal
// film.
TEST(ReleaseFromLogExposure, EveryPixelIsTheReleaseOfItsDensities) {
  for (const bool positive : {false, true}) {
    const auto film = positive ? test_film({"slide", true}) : test_film();
    const DirModel model = film_model(film, 1.0f);
    const DensityCurves curves(film.data.log_exposure, film.data.density_curves);
    HostFrame log_exposure = HostFrame::uninitialised(13, 2);
    for (std::size_t i = 0; i < log_exposure.value_count(); ++i)
      log_exposure.values()[i] = -2.5f + 0.07f * static_cast<float>((i * 17) % 61);
    FramePlanes released;
    for (Plane& p : released) p = Plane{2, 13, PlaneValues(26)};
    release_from_log_exposure(log_exposure, released, curves, model);
    for (std::size_t y = 0; y < 2; ++y)
      for (std::size_t x = 0; x < 13; ++x) {
        std::array<float, 3> d;
        for (std::size_t c = 0; c < 3; ++c) d[c] = curves.read(c, log_exposure.at(y, x, c));
        const auto r = dir_release(model, d);
        for (std::size_t c = 0; c < 3; ++c)
          ASSERT_EQ(released[c].values[y * 13 + x], r[c]) << positive << " " << y << "," << x;
      }
  }
}

// The passes with two planes develop, bit for bit, what the three passes with three planes
// do: for a negative and a reversal film, term by term and by the rung plan, with and
// without spread, from the log exposure or from the exposure in its own storage.
TEST(DevelopWithCouplers, DevelopsWhatTheThreePassesDo) {
  const std::size_t w = 83, h = 61;
  for (const bool positive : {false, true}) {
    const auto film = positive ? test_film({"slide", true}) : test_film();
    const DirModel model = film_model(film, 1.0f);
    const DensityCurves curves(film.data.log_exposure, film.data.density_curves);
    const DensityCurves corrected(film.data.log_exposure,
                                  dir_corrected_curves(film.data.density_curves, film.data.log_exposure, model));
    HostFrame exposure = HostFrame::uninitialised(w, h);
    for (std::size_t i = 0; i < exposure.value_count(); ++i)
      exposure.values()[i] = std::pow(10.0f, -2.5f + 0.05f * static_cast<float>((i * 37) % 71));
    for (const InhibitorDiffusion d : {InhibitorDiffusion{2, 30, 0.03f, TailShape::Full},
                                       InhibitorDiffusion{4, 12, 0.5f, TailShape::Fast},
                                       InhibitorDiffusion{0, 0, 0, TailShape::None}})
      for (const bool fast : {false, true})
        for (const bool from_exposure : {false, true}) {
          BufferPool pool;
          pool.fit(h, w, false);
          HostFrame three = HostFrame::uninitialised(w, h);
          FramePlanes field{pool.take_plane(), pool.take_plane(), pool.take_plane()};
          release_from_log_exposure(three, field, curves, model, &exposure);
          spread_inhibitor(field, d, fast, pool);
          develop_inhibited(three, field, corrected, model);

          HostFrame two = from_exposure ? exposure.clone() : HostFrame::uninitialised(w, h);
          if (!from_exposure)
            for (std::size_t y = 0; y < h; ++y) log_exposure_row(exposure.row(y), two.row(y));
          std::array<Plane, 2> planes{pool.take_plane(), pool.take_plane()};
          develop_with_couplers(two, planes, curves, corrected, model, d, fast, pool, from_exposure ? &two : nullptr);
          ASSERT_EQ(0, std::memcmp(two.values().data(), three.values().data(), three.value_count() * sizeof(float)))
              << positive << " " << d.core << " " << fast << " " << from_exposure;
        }
  }
}

TEST(DiffuseInhibitor, FlatDensityGivesTheLocalRelease) {
  const auto film = test_film();
  const DirModel model = film_model(film, 1.0f);
  const auto local = dir_release(model, {1.0f, 1.0f, 1.0f});
  for (const InhibitorDiffusion d : {InhibitorDiffusion{2, 30, 0.03f, TailShape::Full},
                                     InhibitorDiffusion{2, 30, 0.5f, TailShape::Fast}}) {
    for (bool fast : {false, true}) {
      const Diffused r = diffuse_peak(model, d, fast, 1.0f, 1.0f);
      for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x)
          for (std::size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(r.out.at(y, x, c), -local[c], 1e-4f) << y << "," << x << "," << c << (fast ? " fast" : "");
    }
  }
}

TEST(DiffuseInhibitor, SpreadsWhatOnePixelReleasesAndKeepsItsTotal) {
  const auto film = test_film();
  const DirModel model = film_model(film, 1.0f);
  const auto released = dir_release(model, {2.0f, 2.0f, 2.0f});
  // Without spread the inhibitor stays where it was released.
  const Diffused still = diffuse_peak(model, {0, 30, 0.03f, TailShape::Full}, true, 0.0f, 2.0f);
  EXPECT_FLOAT_EQ(still.out.at(32, 40, 1), -released[1]);
  EXPECT_EQ(still.out.at(32, 41, 1), 0.0f);

  // Tail terms of 1.6, 4.6 and 8.3 pixels: the widest goes through a rung of factor 2.
  for (bool fast : {false, true}) {
    const Diffused r = diffuse_peak(model, {1.5f, 3, 0.3f, TailShape::Full}, fast, 0.0f, 2.0f);
    for (std::size_t c = 0; c < 3; ++c) {
      double total = 0;
      for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) total -= r.out.at(y, x, c);
      EXPECT_NEAR(total, released[c], 1e-3 * released[c]) << c;
      EXPECT_LT(r.out.at(32, 43, c), 0.0f) << c;                 // reached the neighbours
      EXPECT_GT(r.out.at(32, 40, c), -0.5f * released[c]) << c;  // and left the centre
    }
  }
}

TEST(DiffuseInhibitor, PositiveFilmSaturatesWhatItReceives) {
  const auto film = test_film({"slide", true});
  const DirModel model = film_model(film, 1.0f);
  const Diffused r = diffuse_peak(model, {0, 0, 0, TailShape::None}, true, 0.5f, 0.5f);
  const auto inhibitor = dir_release(model, {0.5f, 0.5f, 0.5f});
  for (std::size_t c = 0; c < 3; ++c) {
    const float received = Langmuir::apply(inhibitor[c], model.receiver_knee[c], model.receiver_reference[c]);
    EXPECT_NE(received, inhibitor[c]);
    EXPECT_FLOAT_EQ(r.out.at(3, 4, c), -received) << c;
  }
}

}  // namespace
}  // namespace talvane::film_simulation
