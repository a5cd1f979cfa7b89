/*
 * Runs the colorize stage as a whole on small rows of pixels and judges the result in OkLab, where
 * the tint is a plain addition to a and b. The helper owns a stage with its cache and edits the
 * stage's live settings, so bands must be added before the pixels are run. The tests cover when
 * the stage counts as having nothing to do, the direction and size of the tint, and how inversion
 * and opacity combine.
 */
#include "film_simulation/stages/colorize_stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "gamut/oklab.hpp"

namespace talvane::film_simulation::stages {
namespace {

using spectral::Vec3;

// Two neutrals and a red, a green and a blue, so that the same shift is checked at different hues
// and lightnesses.
const std::vector<Vec3> COLOURS = {{0.184f, 0.184f, 0.184f}, {0.5f, 0.1f, 0.05f}, {0.05f, 0.3f, 0.1f},
                                   {0.1f, 0.12f, 0.6f}, {0.03f, 0.03f, 0.03f}};

struct Staged {
  std::unique_ptr<Stage> stage = make_colorize_stage(std::make_shared<StageCache>(4));
  ColorizeSettings& settings() { return *stage->settings_mut().get<ColorizeSettings>(); }
  // Adding a band also switches the stage on. The returned reference points into the band vector,
  // so adding another band can invalidate it.
  ColorizeBand& add_band(float target, float amount) {
    settings().enabled = true;
    ColorizeBand& b = settings().bands.emplace_back();
    b.qualifier = Qualifier{};  // every colour, opacity 1
    b.target_hue_deg = target;
    // Equal anchor values make the amount independent of lightness, so tests can expect one fixed
    // shift for all colours.
    b.amount = {Axis::Lightness, 0.0f, amount, 1.0f, amount};
    return b;
  }
  std::vector<Vec3> run(const std::vector<Vec3>& pixels) {
    // The pixels form a frame one row high. Its memory starts uninitialised, so all three channels
    // of each pixel are written before the stage sees it.
    HostFrame f = HostFrame::uninitialised(pixels.size(), 1);
    for (std::size_t x = 0; x < pixels.size(); ++x)
      for (std::size_t c = 0; c < 3; ++c) f.at(0, x, c) = pixels[x][c];
    auto out = stage->process(RunContext{}, StageImage::host(std::move(f)), 1, std::nullopt);
    EXPECT_TRUE(out) << out.error();
    // The stage may return an image that is not yet a finished host frame, so it is converted
    // before its values are read.
    auto host = to_host(*out);
    std::vector<Vec3> result;
    for (std::size_t x = 0; x < pixels.size(); ++x)
      result.push_back({(*host)->at(0, x, 0), (*host)->at(0, x, 1), (*host)->at(0, x, 2)});
    return result;
  }
};

TEST(ColorizeStage, IdentityWithoutAnActiveBand) {
  struct Case {
    const char* what;
    std::function<void(Staged&)> edit;
    bool identity;
  };
  // A band counts as inactive when both amount anchors are zero or its opacity is zero. One
  // nonzero anchor is enough to make it active, even though the amount is still 0 at lightness 0.
  const Case cases[] = {
      {"off", [](Staged& s) { s.add_band(0, 0.05f), s.settings().enabled = false; }, true},
      {"on, no bands", [](Staged& s) { s.settings().enabled = true; }, true},
      {"amount anchors 0", [](Staged& s) { s.add_band(0, 0.0f); }, true},
      {"opacity 0", [](Staged& s) { s.add_band(0, 0.05f).qualifier.opacity = 0.0f; }, true},
      {"one anchor", [](Staged& s) { s.add_band(0, 0.0f).amount.v1 = 0.01f; }, false},
  };
  for (const auto& c : cases) {
    Staged st;
    c.edit(st);
    EXPECT_EQ(st.stage->is_identity(), c.identity) << c.what;
    // An identity stage must offer no step at all, rather than a step that adds zero.
    const auto step = st.stage->pointwise(RunContext{}, nullptr);
    ASSERT_EQ(step.has_value(), !c.identity) << c.what;
    if (step) {
      ASSERT_TRUE(std::holds_alternative<TintStep>(step->op));
      // The key follows the settings' fingerprint, so a field built for other settings can be told
      // apart.
      EXPECT_EQ(std::get<TintStep>(step->op).key, fingerprint(st.settings()));
      EXPECT_EQ(std::get<TintStep>(step->op).field->cells.size(), 64u * 64u * 64u * 2u);
    }
  }
}

TEST(ColorizeStage, AddsTheBandsVectorInOkLab) {
  struct Case {
    const char* what;
    float target, amount;
    bool invert;
    std::array<float, 2> delta;  // expected (Δa, Δb)
  };
  // At 225 degrees cosine and sine are both -0.70711, and 0.04 times that gives -0.028284 on each
  // axis.
  const Case cases[] = {
      {"target 0 raises a", 0.0f, 0.05f, false, {0.05f, 0.0f}},
      {"target 90 raises b", 90.0f, 0.05f, false, {0.0f, 0.05f}},
      {"target 225 lowers both", 225.0f, 0.04f, false, {-0.028284f, -0.028284f}},
      {"an inverted all-accepting band adds nothing", 0.0f, 0.05f, true, {0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Staged st;
    st.add_band(c.target, c.amount).qualifier.invert = c.invert;
    const auto out = st.run(COLOURS);
    for (std::size_t i = 0; i < COLOURS.size(); ++i) {
      const Vec3 in = gamut::linear_srgb_to_oklab(COLOURS[i]), got = gamut::linear_srgb_to_oklab(out[i]);
      EXPECT_NEAR(got[0], in[0], 2e-4f) << i;
      EXPECT_NEAR(got[1] - in[1], c.delta[0], 2e-4f) << i;
      EXPECT_NEAR(got[2] - in[2], c.delta[1], 2e-4f) << i;
    }
    if (c.invert) {
      EXPECT_EQ(out, COLOURS);  // a read of exactly (0, 0) passes the pixels bit for bit
    }
  }
}

TEST(ColorizeStage, InvertedQualifierTintsWhatItWouldLeave) {
  // The band selects near-neutral colours; inverted, it tints only the saturated ones.
  Staged st;
  ColorizeBand& b = st.add_band(90.0f, 0.05f);
  // Chroma up to 0.02 is fully selected, and the selection fades out by 0.04. The grey lies inside
  // the plateau and the red well beyond the fade.
  b.qualifier.chroma = AxisWindow{Axis::Chroma, {0.0f, 0.0f, 0.02f, 0.04f}, 1.0f, 1.0f, true};
  b.qualifier.invert = true;
  // Opacity must be applied after the inversion. If it came first, the grey would get 1 - 0.5 =
  // 0.5 and be tinted, and the red would get the full 0.05.
  b.qualifier.opacity = 0.5f;
  const auto out = st.run({{0.184f, 0.184f, 0.184f}, {0.5f, 0.1f, 0.05f}});
  // Exact equality holds because the inverted weight of the grey is 1 - 1 = 0, so it reads a zero
  // shift and its pixel is passed through unconverted.
  EXPECT_EQ(out[0], (Vec3{0.184f, 0.184f, 0.184f}));
  const Vec3 red = gamut::linear_srgb_to_oklab({0.5f, 0.1f, 0.05f});
  EXPECT_NEAR(gamut::linear_srgb_to_oklab(out[1])[2] - red[2], 0.025f, 2e-4f);  // (1 − 0) x 0.5 x 0.05
}

}  // namespace
}  // namespace talvane::film_simulation::stages
