#include "profile_generator/correction.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "film_data/profile_loader.hpp"

namespace talvane::profile_generator {
namespace {

using film_data::Profile;

Profile ramp_profile() {
  Profile p;
  p.data.log_exposure = {0.0f, 1.0f, 2.0f, 3.0f};
  p.data.density_curves = {4, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}};
  return p;
}

TEST(CurveCorrection, ScalesThenMovesEachColumnAlongTheAxis) {
  const Profile original = ramp_profile();
  Profile same = original;
  apply_curve_correction(same, {1, 1, 1}, {0, 0, 0});
  EXPECT_EQ(same.data.density_curves.values, original.data.density_curves.values);

  // Red doubled, green moved by a shift too small to count, blue moved half a step later.
  Profile p = original;
  apply_curve_correction(p, {2, 1, 1}, {0, 1e-9f, 0.5f});
  const auto& c = p.data.density_curves;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(c(i, 0), 2.0f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(c(i, 1), static_cast<float>(i));
  }
  EXPECT_FLOAT_EQ(c(0, 2), 0.0f);  // held at the first value
  EXPECT_FLOAT_EQ(c(1, 2), 0.5f);
  EXPECT_FLOAT_EQ(c(3, 2), 2.5f);
  EXPECT_EQ(p.data.log_exposure, original.data.log_exposure);
}

TEST(CurveCorrection, CurveDensitiesHoldTheEnds) {
  const Profile p = ramp_profile();
  const Rgb d = curve_densities({-1.0f, 1.25f, 9.0f}, p);
  EXPECT_FLOAT_EQ(d[0], 0.0f);
  EXPECT_FLOAT_EQ(d[1], 1.25f);
  EXPECT_FLOAT_EQ(d[2], 3.0f);
}

// A print is seen under its paper's viewing light, adapted from that light's own white to
// D65: the light itself, seen through nothing, comes out as D65's white. (A fixed D50
// matrix turned the near-D65 projection light of the print films blue.)
TEST(PrintChain, AdaptsFromTheViewingLightsOwnWhite) {
  for (const char* id : {"kodak_supra_endura", "kodak_2383"}) {
    auto paper = film_data::load_profile(id);
    ASSERT_TRUE(paper) << paper.error();
    auto chain = build_print_chain(*paper, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(chain) << chain.error();
    ASSERT_TRUE(chain->adapt) << id;
    spectral::Vec3 white{};
    for (std::size_t b = 0; b < spectral::BAND_COUNT; ++b)
      for (std::size_t k = 0; k < 3; ++k) white[k] += chain->viewing_light[b] * chain->cmfs[b][k] / chain->white_y;
    const spectral::Vec3 adapted = spectral::mul(chain->adaptation, white);
    EXPECT_NEAR(adapted[0], 0.9505f, 2e-3f) << id;
    EXPECT_NEAR(adapted[1], 1.0f, 2e-3f) << id;
    EXPECT_NEAR(adapted[2], 1.089f, 2e-3f) << id;
  }
}

// The library's Gold 200 with its red curve scaled and its blue curve moved, on its target
// paper: the correction brings the printed ramp back towards grey.
TEST(GrayRampCorrection, FitsFiltersAndFlattensTheRampOnTheTargetPaper) {
  auto film = film_data::load_profile("kodak_gold_200");
  auto paper = film_data::load_profile("kodak_portra_endura");
  ASSERT_TRUE(film && paper);
  apply_curve_correction(*film, {1.1f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.1f});
  std::ostringstream out, err;
  auto corrected = correct_with_gray_ramp(*film, "kodak_portra_endura", 1.0f, out, err);
  ASSERT_TRUE(corrected) << corrected.error();
  EXPECT_EQ(err.str(), "");
  const std::string log = out.str();
  EXPECT_EQ(log.rfind("  Correcting negative curves with gray ramp (paper=kodak_portra_endura)...\n"
                      "  Fitting print filters...\n    Grid search best: Y=",
                      0),
            0u)
      << log;
  EXPECT_NE(log.find("  Fitting gray ramp corrections (trustability=1)...\n\t    Iter 0: cost="), std::string::npos);
  EXPECT_TRUE(log.ends_with("  Gray ramp correction complete\n"));

  // The fitted filters from the log line.
  const auto at = log.find("Fitted filters: Y=");
  ASSERT_NE(at, std::string::npos);
  float y = 0, m = 0, c = 0, exposure = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "Fitted filters: Y=%f, M=%f, C=%f CC, print_exp=%f", &y, &m, &c, &exposure),
            4);
  auto chain = build_print_chain(*paper, y, m, CORRECTION_CYAN_CC);
  ASSERT_TRUE(chain) << chain.error();
  const Rgb grey{CORRECTION_GREY, CORRECTION_GREY, CORRECTION_GREY};
  const auto ramp_cost = [&](const Profile& f) {
    float cost = 0.0f;
    for (float stops = -2; stops <= 6; stops += 1)
      for (float c : simulate_print(grey, f, *paper, *chain, stops, false))
        cost += (c - CORRECTION_GREY) * (c - CORRECTION_GREY);
    return cost;
  };
  EXPECT_LT(ramp_cost(*corrected), 0.5f * ramp_cost(*film));
  // What the scales and shifts leave of the crossover is taken out too: every step of
  // the ramp, printed at its own mid-grey exposure, is within 3 levels of neutral.
  EXPECT_NE(log.find("  Neutralising the ramp's channel crossover...\n    Shifts up to: red "), std::string::npos);
  for (float stops = -2; stops <= 6; stops += 1) {
    Rgb rgb = simulate_print(grey, *corrected, *paper, *chain, stops, true);
    const float spread = (std::max({rgb[0], rgb[1], rgb[2]}) - std::min({rgb[0], rgb[1], rgb[2]})) * 255.0f;
    EXPECT_LE(spread, 3.0f) << stops << " stops";
  }
  // At the fitted print exposure the measured curves print mid grey as display 0.184.
  PrintChain fitted = *chain;
  fitted.exposure = exposure;
  for (float v : simulate_print(grey, *film, *paper, fitted, 0.0f, true)) EXPECT_NEAR(v, CORRECTION_GREY, 2e-3f);

  auto missing = correct_with_gray_ramp(*film, "no_such_paper", 1.0f, out, err);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Stock 'no_such_paper' not found");
}

}  // namespace
}  // namespace talvane::profile_generator
