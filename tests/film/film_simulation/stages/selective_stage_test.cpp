/*
 * Runs the selective stage on small host pictures and checks when it counts as the identity, what
 * its bands do to colours, how the baked field is kept, how a cancelled run ends and what the
 * eyedropper and mask sinks receive. Staged owns a fresh stage whose settings are edited in place;
 * run() sends one row of pixels through process(), while pointwise() exposes the BandsStep with
 * its field and key. Pixels go in and come out as linear RGB, and the colour checks convert both
 * ends to OkLab. Tests that reuse a stage on unchanged settings pass a new upstream number, since
 * a repeated one is answered from the cache.
 */
#include "film_simulation/stages/selective_stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/grading/inspect.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "gamut/oklab.hpp"

namespace talvane::film_simulation::stages {
namespace {

using spectral::Vec3;

// Linear colours across lightness, chroma and hue, grey included.
const std::vector<Vec3> COLOURS = {{0.184f, 0.184f, 0.184f}, {0.5f, 0.1f, 0.05f}, {0.05f, 0.3f, 0.1f},
                                   {0.1f, 0.12f, 0.6f},      {0.9f, 0.8f, 0.2f},  {0.02f, 0.01f, 0.03f}};

// Lays the pixels out as one row, so pixel i sits at column i. The frame starts uninitialised,
// which is why the loops must write all three channels of each pixel.
ImagePtr image_of(const std::vector<Vec3>& pixels) {
  HostFrame f = HostFrame::uninitialised(pixels.size(), 1);
  for (std::size_t x = 0; x < pixels.size(); ++x)
    for (std::size_t c = 0; c < 3; ++c) f.at(0, x, c) = pixels[x][c];
  return StageImage::host(std::move(f));
}

// Reads row 0 only, the counterpart of image_of(), so taller pictures would lose their other rows
// here. Going through to_host() lets it take whatever kind of image a stage returns.
std::vector<Vec3> pixels_of(const ImagePtr& image) {
  auto host = to_host(image);
  EXPECT_TRUE(host) << host.error();
  std::vector<Vec3> out;
  for (std::size_t x = 0; x < (*host)->width(); ++x)
    out.push_back({(*host)->at(0, x, 0), (*host)->at(0, x, 1), (*host)->at(0, x, 2)});
  return out;
}

SelectiveBand accepting_band() {
  SelectiveBand b;
  b.qualifier = Qualifier{};  // every colour, opacity 1
  return b;
}

// Each instance has its own StageCache, so a picture computed for one case cannot answer another.
// settings() hands out a reference into the live stage: an edit takes effect at the next call,
// with no setter in between.
struct Staged {
  std::unique_ptr<Stage> stage = make_selective_stage(std::make_shared<StageCache>(4));
  SelectiveSettings& settings() { return *stage->settings_mut().get<SelectiveSettings>(); }
  std::vector<Vec3> run(const std::vector<Vec3>& pixels, std::uint64_t upstream = 1) {
    auto out = stage->process(RunContext{}, image_of(pixels), upstream, std::nullopt);
    EXPECT_TRUE(out) << out.error();
    return pixels_of(*out);
  }
};

// Distance from the neutral axis: only a and b count, so a change of lightness alone leaves it as
// it was.
float chroma_of(const Vec3& lab) { return std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]); }

// is_identity() and pointwise() must agree: an identity stage yields no step, and otherwise the
// step carries the fingerprint of the settings it was made from.
TEST(SelectiveStage, IdentityWithoutAnActiveBand) {
  struct Case {
    const char* what;
    std::function<void(SelectiveSettings&)> edit;
    bool identity;
  };
  // A stage does something only when it is on and holds a band that is on, has opacity above 0 and
  // has an anchor other than 0. The identity rows break these conditions in turn, and the last row
  // meets them all with a single anchor.
  const Case cases[] = {
      {"off", [](SelectiveSettings& s) { s.bands.push_back(accepting_band()), s.bands[0].lightness.v0 = 0.1f; }, true},
      {"on, no bands", [](SelectiveSettings& s) { s.enabled = true; }, true},
      {"on, all anchors 0", [](SelectiveSettings& s) { s.enabled = true, s.bands.push_back(accepting_band()); }, true},
      {"on, opacity 0",
       [](SelectiveSettings& s) {
         s.enabled = true;
         s.bands.push_back(accepting_band());
         s.bands[0].chroma.v1 = 0.5f;
         // The chroma anchor is already 0.5, so opacity alone makes this band idle.
         s.bands[0].qualifier.opacity = 0.0f;
       },
       true},
      {"on, band off",
       [](SelectiveSettings& s) {
         s.enabled = true;
         s.bands.push_back(accepting_band());
         s.bands[0].hue.v0 = 10.0f;
         s.bands[0].enabled = false;
       },
       true},
      {"on, one hue anchor",
       [](SelectiveSettings& s) {
         s.enabled = true;
         s.bands.push_back(accepting_band());
         s.bands[0].hue.v0 = 10.0f;
       },
       false},
  };
  for (const auto& c : cases) {
    Staged st;
    c.edit(st.settings());
    EXPECT_EQ(st.stage->is_identity(), c.identity) << c.what;
    const auto step = st.stage->pointwise(RunContext{}, nullptr);
    EXPECT_EQ(step.has_value(), !c.identity) << c.what;
    if (step) {
      ASSERT_TRUE(std::holds_alternative<BandsStep>(step->op));
      EXPECT_EQ(std::get<BandsStep>(step->op).key, fingerprint(st.settings())) << c.what;
    }
  }
}

// Both anchors of an axis get the same value, which makes the change equal for all colours and
// lets one check serve the whole row of pixels.
TEST(SelectiveStage, BandChangesInOkLab) {
  struct Case {
    const char* what;
    std::function<void(SelectiveBand&)> edit;
    std::function<void(const Vec3& in, const Vec3& out)> check;
  };
  // Lightness is added, chroma is a relative change and hue is an angle. The chroma factor is 1
  // plus the value: 0.5 gives 1.5 times the chroma and -1 gives none. Unclamped, -2 would give a
  // factor of -1, the opposite hue at full chroma, so the case checks that it stops at 0.
  const Case cases[] = {
      {"lightness +0.1",
       [](SelectiveBand& b) { b.lightness.v0 = b.lightness.v1 = 0.1f; },
       [](const Vec3& in, const Vec3& out) {
         EXPECT_NEAR(out[0], in[0] + 0.1f, 2e-4f);
         EXPECT_NEAR(out[1], in[1], 2e-4f);
         EXPECT_NEAR(out[2], in[2], 2e-4f);
       }},
      {"chroma -1 removes the chroma",
       [](SelectiveBand& b) { b.chroma.v0 = b.chroma.v1 = -1.0f; },
       [](const Vec3& in, const Vec3& out) {
         EXPECT_NEAR(out[0], in[0], 2e-4f);
         EXPECT_NEAR(chroma_of(out), 0.0f, 2e-4f);
       }},
      {"chroma -2 is clamped to the same",
       [](SelectiveBand& b) { b.chroma.v0 = b.chroma.v1 = -2.0f; },
       [](const Vec3&, const Vec3& out) { EXPECT_NEAR(chroma_of(out), 0.0f, 2e-4f); }},
      {"chroma +0.5",
       [](SelectiveBand& b) { b.chroma.v0 = b.chroma.v1 = 0.5f; },
       [](const Vec3& in, const Vec3& out) { EXPECT_NEAR(chroma_of(out), 1.5f * chroma_of(in), 2e-3f); }},
      {"hue +30 degrees",
       [](SelectiveBand& b) { b.hue.v0 = b.hue.v1 = 30.0f; },
       [](const Vec3& in, const Vec3& out) {
         if (chroma_of(in) < 1e-3f) return;  // a grey has no hue to turn
         const float turned = hue_degrees(out[1], out[2]) - hue_degrees(in[1], in[2]);
         // The remainder folds whole turns away. A hue going from 350 to 20 degrees differs by
         // -330; less 30 that is -360, which folds to 0.
         EXPECT_NEAR(std::remainder(turned - 30.0f, 360.0f), 0.0f, 0.2f);
         EXPECT_NEAR(chroma_of(out), chroma_of(in), 2e-4f);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Staged st;
    st.settings().enabled = true;
    st.settings().bands.push_back(accepting_band());
    // The band must be in the vector before the edit, which works on a reference to it.
    c.edit(st.settings().bands[0]);
    const auto out = st.run(COLOURS);
    for (std::size_t i = 0; i < COLOURS.size(); ++i) {
      SCOPED_TRACE(i);
      c.check(gamut::linear_srgb_to_oklab(COLOURS[i]), gamut::linear_srgb_to_oklab(out[i]));
    }
  }
}

TEST(SelectiveStage, GreysStayNeutralAndUntouchedPixelsPassBitForBit) {
  Staged lifted;
  lifted.settings().enabled = true;
  lifted.settings().bands.push_back(accepting_band());
  lifted.settings().bands[0].lightness.v0 = lifted.settings().bands[0].lightness.v1 = 0.1f;
  const Vec3 grey = gamut::linear_srgb_to_oklab(lifted.run({{0.184f, 0.184f, 0.184f}})[0]);
  EXPECT_NEAR(grey[1], 0.0f, 1e-5f);
  EXPECT_NEAR(grey[2], 0.0f, 1e-5f);

  // A band that selects only strong chroma leaves the near-greys alone, bit for bit,
  // although the round trip through OkLab would change some of them.
  Staged saturated;
  saturated.settings().enabled = true;
  SelectiveBand b = accepting_band();
  // The near-greys below have a chroma far under the lowest edge of 0.2, so the band gives them no
  // weight although its lightness change is large.
  b.qualifier.chroma = AxisWindow{Axis::Chroma, {0.2f, 0.25f, 0.37f, 0.37f}, 1.0f, 1.0f, true};
  b.lightness.v0 = b.lightness.v1 = 0.2f;
  saturated.settings().bands.push_back(b);
  std::vector<Vec3> greys;
  bool round_trip_changes_one = false;
  // Steps by a constant ratio, from 0.01 to about 2.89, so that dark values and values above 1 are
  // both covered.
  for (float v = 0.01f; v < 3.0f; v *= 1.37f) {
    greys.push_back({v, v * 1.01f, v * 0.99f});
    const Vec3 back = gamut::oklab_to_linear_scaled(gamut::linear_srgb_to_oklab(greys.back()));
    round_trip_changes_one = round_trip_changes_one || back != greys.back();
  }
  // Guards the exact comparison below: if the OkLab round trip returned these pixels unchanged, a
  // stage that converted all of them would pass too.
  ASSERT_TRUE(round_trip_changes_one);
  EXPECT_EQ(saturated.run(greys), greys);
}

TEST(SelectiveStage, BrightLiftsMeetTheDecodeCeiling) {
  Staged st;
  st.settings().enabled = true;
  st.settings().bands.push_back(accepting_band());
  st.settings().bands[0].lightness.v0 = st.settings().bands[0].lightness.v1 = 0.5f;
  const Vec3 out = st.run({{50.0f, 50.0f, 50.0f}})[0];
  // The three channels are held to one figure, so a lifted grey that took on a tint beyond the
  // tolerance would fail as well.
  for (float v : out) EXPECT_NEAR(v, 1470.55f, 0.5f);
}

TEST(SelectiveStage, FieldIsBuiltOncePerSettings) {
  Staged st;
  st.settings().enabled = true;
  st.settings().bands.push_back(accepting_band());
  st.settings().bands[0].hue.v0 = 10.0f;
  // Takes the step without checking for one, which holds because the hue anchor is never 0 in this
  // test. The steps are kept as copies, so the first field stays alive and its address cannot be
  // reused by a later one; the pointer comparisons depend on that.
  const auto field_of = [&] { return std::get<BandsStep>(st.stage->pointwise(RunContext{}, nullptr)->op); };
  const BandsStep first = field_of();
  EXPECT_EQ(first.key, fingerprint(st.settings()));
  EXPECT_EQ(field_of().field, first.field);  // the same field again
  st.settings().bands[0].hue.v0 = 20.0f;
  const BandsStep second = field_of();
  EXPECT_NE(second.field, first.field);
  EXPECT_NE(second.key, first.key);
  st.settings().bands[0].hue.v0 = 10.0f;
  const BandsStep third = field_of();
  EXPECT_NE(third.field, first.field);  // the slot keeps one field: built again
  EXPECT_EQ(third.key, first.key);
  // A rebuilt field is a new object with equal contents, as the bake depends on the settings
  // alone.
  EXPECT_EQ(third.field->cells, first.field->cells);
}

// A run cancelled while the field is baked ends as cancelled, and a later run of the same
// settings bakes the whole field instead of taking an empty one.
TEST(SelectiveStage, ACancelledBakeEndsTheRunAndIsNotKept) {
  Staged st;
  st.settings().enabled = true;
  st.settings().bands.push_back(accepting_band());
  st.settings().bands[0].hue.v0 = st.settings().bands[0].hue.v1 = 40.0f;
  RunContext cancelled;
  // The flag is set from the start, so the run is already cancelled when the stage first looks at
  // it.
  cancelled.cancel = std::make_shared<CancelFlag>(true);
  EXPECT_FALSE(st.stage->pointwise(cancelled, nullptr));
  // A missing step also stands for an identity stage, so process() has to report the cancellation
  // as an error rather than hand the input back as if nothing were to be done.
  const auto out = st.stage->process(cancelled, image_of(COLOURS), 1, std::nullopt);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Processing cancelled");

  const auto step = st.stage->pointwise(RunContext{}, nullptr);
  ASSERT_TRUE(step);
  // Compares with a field built directly from the same bands, so a partly filled one left by the
  // cancelled calls would show.
  EXPECT_EQ(std::get<BandsStep>(step->op).field->cells, build_selective_field(st.settings().bands)->cells);
  EXPECT_NE(st.run(COLOURS, 2)[1], COLOURS[1]) << "the band turns the hue of a red";
}

TEST(SelectiveStage, InspectAnswersPickAndMask) {
  HostFrame f = HostFrame::uninitialised(40, 30);
  for (std::size_t y = 0; y < 30; ++y)
    for (std::size_t x = 0; x < 40; ++x) {
      // Red encodes the column and green the row, so a sample tells which pixel it came from: row
      // 5, column 10 holds 0.11, 0.12 and 0.1.
      f.at(y, x, 0) = 0.01f * static_cast<float>(x + 1);
      f.at(y, x, 1) = 0.02f * static_cast<float>(y + 1);
      f.at(y, x, 2) = 0.1f;
    }
  f.at(0, 39, 0) = std::numeric_limits<float>::quiet_NaN();
  const ImagePtr input = StageImage::host(std::move(f));
  Staged st;
  EXPECT_TRUE(st.stage->inspects());

  RunContext run;
  EXPECT_FALSE(st.stage->inspect(run, input));  // no requests: nothing to do
  run.mask = std::make_shared<MaskSink>(8);
  run.pick = std::make_shared<PickSink>(PickRequest{0.5f, 0.5f, 0.03f});
  // The result is false here as well, although both requests are answered; the answers have to be
  // read from the sinks.
  EXPECT_FALSE(st.stage->inspect(run, input));
  const auto mask = run.mask->get();
  ASSERT_TRUE(mask);
  // The longer side of 40 is cut to 8 columns, a stride of 40 / 8 = 5, and the same stride gives
  // 30 / 5 = 6 rows, 48 samples in all.
  EXPECT_EQ(mask->columns, 8u);  // stride 5
  EXPECT_EQ(mask->rows, 6u);
  ASSERT_EQ(mask->samples.size(), 48u);
  EXPECT_EQ(mask->samples[1 * 8 + 2], gamut::linear_srgb_to_oklab({0.01f * 11, 0.02f * 6, 0.1f}));  // row 5, column 10
  const auto picked = run.pick->get();
  ASSERT_TRUE(picked);
  // The centre of a 40 by 30 picture falls between columns 19 and 20 and rows 14 and 15, so four
  // pixels are equally near. The answer must be exactly that of column 20, row 15, not an average.
  EXPECT_EQ(*picked, gamut::linear_srgb_to_oklab({0.01f * 21, 0.02f * 16, 0.1f}));  // the upper middle of four

  // The eyedropper on the NaN pixel finds nothing and leaves the last colour.
  run.mask.reset();
  // Aims at the centre of column 39 in row 0, with a radius too small to take in a neighbouring
  // pixel.
  run.pick = std::make_shared<PickSink>(PickRequest{39.5f / 40.0f, 0.5f / 30.0f, 0.01f});
  run.pick->put({0.5f, 0.0f, 0.0f});
  EXPECT_FALSE(st.stage->inspect(run, input));
  EXPECT_EQ(run.pick->get(), (Vec3{0.5f, 0.0f, 0.0f}));
}

TEST(SelectiveStage, DeviceRunsAnswerFromTheCacheOrTheHost) {
  Staged st;
  st.settings().enabled = true;
  st.settings().bands.push_back(accepting_band());
  st.settings().bands[0].lightness.v0 = 0.05f;
  RunContext run;
  run.gpu = testing::EmulatedGpu::make();
  const ImagePtr input = image_of(COLOURS);
  auto first = st.stage->process(run, input, 9, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->kind(), StageImage::Kind::Host);
  // The host run gets upstream number 10 because 9 is already cached; with 9 the device run's
  // picture could be compared with itself.
  EXPECT_EQ(pixels_of(*first), st.run(COLOURS, 10));
  auto again = st.stage->process(run, input, 9, std::nullopt);
  ASSERT_TRUE(again);
  // Comparing the pointers shows that the cached image itself came back, not an equal one computed
  // again.
  EXPECT_EQ(again->get(), first->get());
}

}  // namespace
}  // namespace talvane::film_simulation::stages
