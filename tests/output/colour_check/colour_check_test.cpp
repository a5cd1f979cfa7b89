#include "colour_check/colour_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace talvane::colour_check {
namespace {

TEST(DefaultStillEncoding, GreyCodesDecodeBackToTheLinearValue) {
  // 0.18 is DaVinci Intermediate's 0.336 (about), and the linear part ends at 0.02740668.
  EXPECT_NEAR(davinci_intermediate_encode(0.18), 0.336, 1e-3);
  EXPECT_NEAR(davinci_intermediate_encode(0.02740668 / 10.44426855), 0.02740668, 1e-7);
  const Rgb grey = rec709_to_default_still({0.18f, 0.18f, 0.18f});
  EXPECT_NEAR(grey[0], grey[1], 1e-6f);
  EXPECT_NEAR(grey[2], grey[1], 1e-6f);
}

// The default look on two negatives printed on the default paper: a neutral ramp from 2
// stops under to 6 over mid grey (every step within 3/255, the deepest too, where the
// paper's black was magenta), mid grey itself neutral, and the hues of skin, foliage and
// the primaries held. The blues still turn towards cyan by up to 30 degrees.
TEST(ColourCheck, NeutralRampAndHueLimitsOfTwoNegatives) {
  const std::map<std::string, float> limits = {
      {"dark skin", 18}, {"light skin", 9},  {"foliage", 8},       {"green", 8},  {"red", 10},
      {"magenta", 10},   {"cyan", 10},       {"purplish blue", 32}, {"blue", 28}, {"blue sky", 30},
  };
  for (const char* film : {"kodak_gold_200", "kodak_portra_400"}) {
    auto report = check_colours(film, "kodak_supra_endura");
    ASSERT_TRUE(report) << report.error();
    for (const RampStep& step : report->ramp) EXPECT_LE(step.spread, 3.0f) << film << " at " << step.stops << " stops";
    EXPECT_LE(report->ramp[2].spread, 1.0f) << film << " mid grey";
    EXPECT_LE(report->worst_hue_shift(), 32.0f) << film;
    for (const PatchResult& p : report->patches)
      if (auto it = limits.find(std::string(p.name)); it != limits.end())
        EXPECT_LE(std::fabs(p.hue_shift), it->second) << film << " " << p.name;
  }
}

// The grey-ramp correction fits the negative in the profile generator's own print road;
// the default look must print a grey ramp as that road does when both print through the
// same neutral filters, or a correction fit there would not hold in the render.
TEST(ColourCheck, TheGeneratorsPrintRoadPrintsTheRampTheDefaultLookRenders) {
  struct Pair {
    const char* film;
    const char* paper;
  };
  for (const Pair& pair : {Pair{"kodak_gold_200", "kodak_supra_endura"}, Pair{"kodak_gold_200", "kodak_portra_endura"},
                           Pair{"kodak_portra_400", "kodak_portra_endura"}, Pair{"kodak_vision3_250d", "kodak_2383"}}) {
    auto rendered = check_colours(pair.film, pair.paper);
    ASSERT_TRUE(rendered) << rendered.error();
    auto model = model_ramp(pair.film, pair.paper);
    ASSERT_TRUE(model) << model.error();
    ASSERT_EQ(model->size(), rendered->ramp.size());
    for (std::size_t i = 0; i < model->size(); ++i) {
      const Rgb& t = (*model)[i].neutral;
      const float spread = (std::max({t[0], t[1], t[2]}) - std::min({t[0], t[1], t[2]})) * 255.0f;
      EXPECT_NEAR(spread, rendered->ramp[i].spread, 2.0f) << pair.film << " on " << pair.paper << " at "
                                                          << rendered->ramp[i].stops << " stops";
    }
  }
}

// Each still paper prints the default negative's ramp neutral from 2 stops under to 6
// over: its darkest steps too, where the Kodak papers' blacks were magenta or violet. (The
// cinema print films are left out: the default negative is balanced for the still papers,
// and on them its ramp is cyan in the shadows and warm in the highlights.)
TEST(ColourCheck, EveryStillPaperPrintsTheDefaultNegativesRampNeutral) {
  for (const char* paper : {"kodak_portra_endura", "kodak_supra_endura", "kodak_ultra_endura", "kodak_ektacolor_edge",
                            "kodak_endura_premier", "fujifilm_crystal_archive_typeii"}) {
    auto report = check_colours("kodak_gold_200", paper);
    ASSERT_TRUE(report) << report.error();
    for (const RampStep& step : report->ramp) EXPECT_LE(step.spread, 3.0f) << paper << " at " << step.stops << " stops";
  }
}

// A slide is seen through its own dyes: with its crossover taken out of its curves (as far
// as each one's data needs, Ektachrome 100's further than the others'), its mid grey is
// neutral and so is its ramp from 2 stops under to 2 over.
TEST(ColourCheck, ASlideFilmsRampIsNeutral) {
  for (const char* slide :
       {"fujifilm_velvia_100", "fujifilm_provia_100f", "kodak_ektachrome_100", "kodak_kodachrome_64"}) {
    auto report = check_colours(slide, "kodak_supra_endura");
    ASSERT_TRUE(report) << report.error();
    for (const RampStep& step : report->ramp) {
      if (std::fabs(step.stops) <= 2.0f) {
        EXPECT_LE(step.spread, step.stops == 0 ? 1.0f : 2.0f) << slide << " at " << step.stops << " stops";
      }
    }
  }
}

// The DIR couplers sharpen colour where a layer develops against its neighbours, by a
// bounded amount: the chart's low-chroma patches gain at most 1.35 times the chroma they
// print with the couplers off (they gained 1.5 to 1.9 times while the inhibitor was
// counted in absolute density).
TEST(ColourCheck, TheCouplersRaiseLowChromaByABoundedAmount) {
  const sidebar::panel::SetAssignment off[] = {{"dir_enabled", 0.0f}};
  for (const char* film : {"kodak_gold_200", "kodak_portra_400", "kodak_vision3_250d"}) {
    auto with = check_colours(film, "kodak_supra_endura");
    auto without = check_colours(film, "kodak_supra_endura", off);
    ASSERT_TRUE(with && without);
    for (std::size_t i = 0; i < with->patches.size(); ++i) {
      const std::string name(with->patches[i].name);
      if (name != "dark skin" && name != "light skin" && name != "blue sky" && name != "foliage") continue;
      const float gain = with->patches[i].chroma_out / without->patches[i].chroma_out;
      EXPECT_LE(gain, 1.35f) << film << " " << name;
      EXPECT_GT(gain, 1.0f) << film << " " << name << ": the couplers still act";
    }
  }
}

}  // namespace
}  // namespace talvane::colour_check
