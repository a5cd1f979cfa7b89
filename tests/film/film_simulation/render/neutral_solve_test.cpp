#include "film_simulation/render/neutral_solve.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/render/scene_light.hpp"
#include "film_simulation/render_fixture.hpp"

namespace talvane::film_simulation {
namespace {

// A print whose cast is linear in the filters: neutral at (y0, m0), each 1 CC of yellow
// moving R − G by `gain` and each 1 CC of magenta moving B − G by `gain`.
struct LinearPrint {
  float y0 = 60.0f;
  float m0 = 55.0f;
  float gain = 0.004f;
  std::vector<std::array<float, 3>> calls;

  NeutralEvaluation evaluation() {
    return [this](float y, float m, float c) -> Result<PatchColour> {
      calls.push_back({y, m, c});
      return PatchColour{0.5f + gain * (y - y0), 0.5f, 0.5f + gain * (m - m0)};
    };
  }
};

TEST(NeutralSolve, APrintAlreadyNeutralConvergesWithoutAProbe) {
  LinearPrint print;
  std::optional<Residual> first;
  auto out = solve_neutral({60.0f, 55.05f, 0.0f}, print.evaluation(), &first);
  ASSERT_TRUE(out);
  EXPECT_EQ(print.calls.size(), 1u);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), out->residual.size());
}

TEST(NeutralSolve, SolvesTheCastAndCarriesCyan) {
  LinearPrint print;
  std::optional<Residual> first;
  auto out = solve_neutral({50.0f, 50.0f, 7.0f}, print.evaluation(), &first);
  ASSERT_TRUE(out) << describe(out.error());
  EXPECT_LT(out->residual.size(), NEUTRAL_THRESHOLD);
  EXPECT_NEAR(out->y, 60.0f, 0.5f);
  EXPECT_NEAR(out->m, 55.0f, 0.5f);
  EXPECT_EQ(out->c, 7.0f);
  for (const auto& call : print.calls) EXPECT_EQ(call[2], 7.0f);
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->size(), 0.04f, 1e-5f) << "the residual at the start";
}

TEST(NeutralSolve, ProbesDownwardsNearTheTopOfTheHead) {
  LinearPrint print{.y0 = 190.0f, .m0 = 100.0f};
  auto out = solve_neutral({199.0f, 90.0f, 0.0f}, print.evaluation());
  ASSERT_GE(print.calls.size(), 3u);
  EXPECT_EQ(print.calls[1][0], 197.0f) << "Y + 2 would leave the head";
  EXPECT_EQ(print.calls[2][1], 92.0f);
  EXPECT_TRUE(out);
}

TEST(NeutralSolve, ALongWayIsWalkedAtMostTwentyCcAtATime) {
  LinearPrint print{.y0 = 150.0f, .m0 = 60.0f};
  auto out = solve_neutral({50.0f, 50.0f, 0.0f}, print.evaluation());
  ASSERT_TRUE(out);
  // Start, two probes, then the first accepted trial of the first iteration.
  ASSERT_GE(print.calls.size(), 4u);
  EXPECT_NEAR(print.calls[3][0], 70.0f, 1e-3f);
  EXPECT_NEAR(print.calls[3][1], 52.0f, 1e-3f) << "the smaller axis scaled with it";
}

TEST(NeutralSolve, ANeutralOutsideTheHeadEndsAgainstItsLimit) {
  LinearPrint print{.y0 = 260.0f, .m0 = 60.0f};
  auto out = solve_neutral({150.0f, 60.0f, 0.0f}, print.evaluation());
  ASSERT_FALSE(out);
  const auto* reach = std::get_if<DidNotConverge>(&out.error());
  ASSERT_NE(reach, nullptr);
  EXPECT_TRUE(reach->against_limit);
  EXPECT_EQ(reach->best.y, 200.0f);
  const std::string text = describe(out.error());
  EXPECT_TRUE(text.starts_with("neutral solve did not converge: best residual R-G -0.24000, B-G +0.00000 (61.20 "
                               "levels) at Y 200.0 M 60.0 CC -- against the head's limit"))
      << text;
}

TEST(NeutralSolve, AFailedEvaluationEndsTheSolve) {
  int calls = 0;
  auto out = solve_neutral({30.0f, 30.0f, 0.0f}, [&](float, float, float) -> Result<PatchColour> {
    if (++calls == 2) return fail("render failed");
    return PatchColour{0.6f, 0.5f, 0.5f};
  });
  ASSERT_FALSE(out);
  EXPECT_EQ(describe(out.error()), "neutral solve could not evaluate: render failed");
}

TEST(NeutralSolve, ANanComponentGivesWayToTheOther) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ((Residual{nan, -0.25f}.size()), 0.25f);
  EXPECT_EQ((Residual{0.1f, nan}.size()), 0.1f);
}

TEST(CalibrateNeutralFilters, ASlideFilmIsSkippedAndNothingIsSolved) {
  std::ostringstream out, err;
  const auto pairs = calibrate_neutral_filters("TH-KG3-L", false, std::string("fujifilm_velvia_100"),
                                               DichroicSet::Durst, out, err);
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(out.str(),
            "fujifilm_velvia_100          skipped: reversal stock, the enlarger does not run\n"
            "Solving neutral filters for 0 film x 8 paper = 0 pairs, illuminant TH-KG3-L\n"
            "film                         paper                        was off   now off   Y M C\n"
            "\n0/0 converged. Worst departure from neutral before solving: 0.00 levels.\n"
            "Nothing written -- pass --write-neutral-filters to update the database.\n");
  EXPECT_EQ(err.str(), "");
}

TEST(PrintNeutralPatch, StocksThatDoNotLoadAreErrors) {
  auto out = print_neutral_patch("no_such_film", "kodak_supra_endura", {0, 0, 0}, DichroicSet::Durst, std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Stock 'no_such_film' not found");
}

// A film the library does not hold: every print of it fails at once, so the solve fails
// without a render.
film_data::Profile unknown_film(std::string id) {
  film_data::Profile p = *testing::library_profile("kodak_gold_200");
  p.info.stock = std::move(id);
  return p;
}

TEST(SceneLightFilters, TheFilmsOwnLightKeepsTheTableValuesSilently) {
  const auto film = testing::library_profile("kodak_gold_200");
  const auto paper = testing::library_profile("kodak_supra_endura");
  ::testing::internal::CaptureStderr();
  const auto filters = scene_light_filters(*film, *paper, 5500.0f, "TH-KG3-L", film->info.reference_illuminant);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(filters, lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200"));
}

// A real solve that fails at its first print: reported once, in the search's own words,
// and remembered with the table's values, so that the next render neither solves nor
// reports it again.
TEST(SceneLightFilters, AFailedSolveKeepsTheTableValuesOnceAndForAll) {
  const film_data::Profile film = unknown_film("scene_light_failing_film");
  const auto paper = testing::library_profile("kodak_supra_endura");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(scene_light_filters(film, *paper, 3200.0f, "TH-KG3-L", "BB3200"), DEFAULT_NEUTRAL_FILTERS);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Scene light] scene_light_failing_film/kodak_supra_endura could not balance for BB3200: "
                     "Stock 'scene_light_failing_film' not found; keeping the reference filtration\n"),
            std::string::npos)
      << err;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(scene_light_filters(film, *paper, 3200.0f, "TH-KG3-L", "BB3200"), DEFAULT_NEUTRAL_FILTERS);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A search that answers at once, counting its calls per scene light.
struct StubSearch {
  NeutralSolveOutcome outcome;
  std::map<std::string, int> calls;
  std::mutex mutex;
  SceneLightBalance balance() {
    return [this](const std::array<float, 3>&, const SceneLightContext& context) {
      std::lock_guard lock(mutex);
      ++calls[context.key.scene_light];
      return outcome;
    };
  }
};

// Each outcome of the search: its one line on the error stream, the filtration printed
// (cyan always the table's), and a second render of the key that neither solves nor
// reports again.
TEST(SceneLightFilters, EachOutcomeIsReportedOnceAndRemembered) {
  const auto film = testing::library_profile("kodak_gold_200");
  const auto paper = testing::library_profile("kodak_supra_endura");
  const auto base = lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200");
  const std::string pair = "[Scene light] kodak_gold_200/kodak_supra_endura ";
  struct Case {
    std::string light;
    NeutralSolveOutcome outcome;
    std::array<float, 3> filters;
    std::string starts, ends;
  };
  const Case cases[] = {
      {"stub balanced", NeutralPoint{61.3f, 58.5f, 9.0f, {0.002f, -0.001f}}, {61.3f, 58.5f, base[2]},
       pair + "balanced for stub balanced in ",
       fmt::format(" ms: Y 61.3 M 58.5 CC (from Y {:.1f} M {:.1f}), residual 0.51 levels\n", base[0], base[1])},
      {"stub at the limit",
       std::unexpected(NeutralSolveError{DidNotConverge{true, {200.0f, 12.5f, 9.0f, {0.02f, 0.01f}}}}),
       {200.0f, 12.5f, base[2]},
       pair + "cannot fully balance stub at the limit (head at its limit): printing the closest the head reaches, "
              "Y 200.0 M 12.5 CC, 5.1 levels warm\n",
       ""},
      {"stub short of it", std::unexpected(NeutralSolveError{DidNotConverge{false, {80.0f, 70.0f, 9.0f, {-0.004f, 0.002f}}}}),
       {80.0f, 70.0f, base[2]},
       pair + "cannot fully balance stub short of it: printing the closest the head reaches, Y 80.0 M 70.0 CC, 1.0 "
              "levels warm\n",
       ""},
      {"stub failing", std::unexpected(NeutralSolveError{CouldNotEvaluate{"the print failed"}}), base,
       pair + "could not balance for stub failing: the print failed; keeping the reference filtration\n", ""},
  };
  for (const Case& c : cases) {
    StubSearch search{c.outcome};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(scene_light_filters(*film, *paper, 4000.0f, "TH-KG3-L", c.light, search.balance()), c.filters)
        << c.light;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with(c.starts) && err.ends_with(c.ends) && std::ranges::count(err, '\n') == 1)
        << c.light << ": " << err;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(scene_light_filters(*film, *paper, 4000.0f, "TH-KG3-L", c.light, search.balance()), c.filters);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.light;
    EXPECT_EQ(search.calls[c.light], 1) << c.light;
  }
}

// A one-way gate between two threads.
struct Gate {
  std::promise<void> opened;
  std::shared_future<void> passage = opened.get_future().share();
  void open() { opened.set_value(); }
  void wait() const { passage.wait(); }
};

// While one thread solves a key: another thread that meets the same key waits for that
// solve instead of solving it again; a key of its own is solved at once, beside it; and a
// thread inside a solve of its own that meets the key being solved solves it too rather
// than wait for a solver that may be waiting for it.
TEST(SceneLightFilters, SolvesAreSharedPerKeyAndRunSideBySide) {
  const auto film = testing::library_profile("kodak_gold_200");
  const auto paper = testing::library_profile("kodak_supra_endura");
  const NeutralPoint solved{70.0f, 60.0f, 0.0f, {}};
  std::mutex mutex;
  std::map<std::string, int> calls;
  Gate solving, release;
  auto count = [&](const SceneLightContext& context) {
    std::lock_guard lock(mutex);
    return ++calls[context.key.scene_light];
  };
  // The first solve of "stub slow" holds until released.
  const SceneLightBalance slow = [&](const std::array<float, 3>&, const SceneLightContext& context) {
    if (count(context) == 1) {
      solving.open();
      release.wait();
    }
    return NeutralSolveOutcome(solved);
  };
  ::testing::internal::CaptureStderr();
  std::array<float, 3> first{}, second{};
  std::thread solver([&] { first = scene_light_filters(*film, *paper, 4000.0f, "TH-KG3-L", "stub slow", slow); });
  solving.wait();
  std::thread waiter([&] { second = scene_light_filters(*film, *paper, 4000.0f, "TH-KG3-L", "stub slow", slow); });

  // Another key meanwhile, from inside whose solve the slow key is met again.
  const SceneLightBalance nesting = [&](const std::array<float, 3>&, const SceneLightContext& context) {
    count(context);
    EXPECT_EQ(scene_light_filters(*film, *paper, 4000.0f, "TH-KG3-L", "stub slow", slow),
              (std::array<float, 3>{70.0f, 60.0f, 0.0f}));
    return NeutralSolveOutcome(solved);
  };
  EXPECT_EQ(scene_light_filters(*film, *paper, 4000.0f, "TH-KG3-L", "stub beside", nesting),
            (std::array<float, 3>{70.0f, 60.0f, 0.0f}));
  release.open();
  solver.join();
  waiter.join();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, (std::array<float, 3>{70.0f, 60.0f, 0.0f}));
  EXPECT_EQ(second, first);
  EXPECT_EQ(calls["stub beside"], 1);
  EXPECT_EQ(calls["stub slow"], 2) << "the first solve, and the one met inside another solve; the waiter none";
}

TEST(SceneLightFilters, AThreadsOwnTrialWinsOnThatThreadOnly) {
  const film_data::Profile film = unknown_film("scene_light_trial_film");
  const auto paper = testing::library_profile("kodak_supra_endura");
  const SceneLightContext context{{film.info.stock, paper->info.stock, "TH-KG3-L", "BB2800", std::nullopt}, 2800.0f};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(scene_light_residual(context, {11.0f, 22.0f, 0.0f}));
  EXPECT_EQ(scene_light_filters(film, *paper, 2800.0f, "TH-KG3-L", "BB2800"), (std::array<float, 3>{11, 22, 0}));
  std::array<float, 3> elsewhere{};
  std::thread([&] { elsewhere = scene_light_filters(film, *paper, 2800.0f, "TH-KG3-L", "BB2800"); }).join();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(elsewhere, DEFAULT_NEUTRAL_FILTERS);
}

}  // namespace
}  // namespace talvane::film_simulation
