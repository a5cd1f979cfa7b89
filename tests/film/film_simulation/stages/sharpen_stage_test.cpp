/*
 * Checks sharpening on whole frames through sharpen_on_host(), on single values through
 * toward_luma() and sharpened1(), and as a stage with a cache and a device input. The frame tests
 * share a synthetic edge from textured() and settings from on(), and compare the result with the
 * input picture or with a second run. The stage test uploads its picture to an emulated device and
 * follows it back to a host result that is cached under its upstream number.
 */
#include "film_simulation/stages/sharpen_stage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation::stages {
namespace {

using ::testing::ElementsAre;

// sRGB-encoded values with texture: a coloured edge, with a vertical gradient of green on
// its dark side unless `flat_sides`.
HostFrame textured(std::size_t width, std::size_t height, bool flat_sides = false) {
  HostFrame f = HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      // Column width / 2 is the first bright one: at width 16 the edge lies between columns 7 and
      // 8, the two that the overshoot test reads.
      const bool bright = x >= width / 2;
      f.at(y, x, 0) = bright ? 0.8f : 0.2f;
      f.at(y, x, 1) = bright ? 0.6f : 0.15f + (flat_sides ? 0.0f : 0.01f * static_cast<float>(y));
      f.at(y, x, 2) = bright ? 0.4f : 0.1f;
    }
  return f;
}

// The sRGB curve, straight up to 0.04045 and a power above it. Channel ratios have to be compared
// after decoding, because scaling a pixel in linear light does not keep the ratios of its encoded
// values.
float srgb_decode(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

SharpenSettings on(float amount, float luma_mix) {
  SharpenSettings s;
  s.enabled = true;
  s.amount = amount;
  s.luma_mix = luma_mix;
  return s;
}

void expect_near_frames(const HostFrame& a, const HostFrame& b, float tolerance, const char* what) {
  // A size mismatch ends the helper here, before the loop could index past the shorter frame.
  ASSERT_EQ(a.value_count(), b.value_count());
  for (std::size_t i = 0; i < a.value_count(); ++i) EXPECT_NEAR(a.values()[i], b.values()[i], tolerance) << what << " " << i;
}

TEST(Sharpen, NoAmountOrFlatPictureLeavesTheFrame) {
  const HostFrame picture = textured(16, 12);
  HostFrame grey = HostFrame::uninitialised(16, 12);
  for (float& v : grey.values()) v = 0.46f;
  // Sharpening adds amount times the difference between a pixel and its blur. The sum is nothing
  // when the amount is 0 or when the picture equals its blur, whatever the luma mix.
  for (float mix : {0.0f, 0.5f, 1.0f}) {
    expect_near_frames(sharpen_on_host(on(0.0f, mix), picture, 1.5f), picture, 1e-4f, "no amount");
    expect_near_frames(sharpen_on_host(on(3.0f, mix), grey, 1.5f), grey, 1e-4f, "flat grey");
  }
  SharpenSettings off = on(0.7f, 1.0f);
  off.enabled = false;
  const HostFrame copy = sharpen_on_host(off, picture, 1.5f);
  // A disabled stage must give an exact copy, while an amount of 0 is only held to a tolerance.
  EXPECT_TRUE(std::equal(copy.values().begin(), copy.values().end(), picture.values().begin()));
}

TEST(Sharpen, EdgesOvershootAndLuminanceKeepsHue) {
  // The sides are flat so that column 0 has no texture of its own; with the green gradient it
  // could change without the edge reaching it.
  const HostFrame picture = textured(16, 4, true);
  for (float mix : {0.0f, 1.0f}) {
    const HostFrame out = sharpen_on_host(on(1.0f, mix), picture, 1.0f);
    EXPECT_GT(out.at(1, 8, 0), picture.at(1, 8, 0) + 0.01f) << mix;  // bright side of the edge
    EXPECT_LT(out.at(1, 7, 0), picture.at(1, 7, 0) - 0.01f) << mix;  // dark side
    EXPECT_NEAR(out.at(1, 0, 0), picture.at(1, 0, 0), 1e-4f) << mix;  // far from it
  }
  // On luminance alone a pixel is scaled in linear light: its channel ratios survive.
  const HostFrame luma = sharpen_on_host(on(1.0f, 1.0f), picture, 1.0f);
  const float in_ratio = srgb_decode(picture.at(1, 8, 0)) / srgb_decode(picture.at(1, 8, 2));
  const float out_ratio = srgb_decode(luma.at(1, 8, 0)) / srgb_decode(luma.at(1, 8, 2));
  EXPECT_NEAR(out_ratio, in_ratio, 2e-3f * in_ratio);
}

TEST(Sharpen, LumaMixIsClamped) {
  const HostFrame picture = textured(12, 8);
  const auto same = [&](float a, float b) {
    const HostFrame x = sharpen_on_host(on(0.7f, a), picture, 1.2f);
    const HostFrame y = sharpen_on_host(on(0.7f, b), picture, 1.2f);
    return std::equal(x.values().begin(), x.values().end(), y.values().begin());
  };
  EXPECT_TRUE(same(1.5f, 1.0f));
  EXPECT_TRUE(same(-0.5f, 0.0f));
  // Shows that the mix matters for this picture; without it the two clamp checks would pass even
  // if the mix were ignored.
  EXPECT_FALSE(same(0.0f, 1.0f));
}

// The pixel is scaled by target over current luminance: 0.3 / 0.2 = 1.5 turns 0.1, 0.2, 0.4 into
// 0.15, 0.3, 0.6. Black has no ratio to scale by, so the difference is added to each channel.
TEST(Sharpen, TowardLumaScalesOrLifts) {
  EXPECT_THAT(toward_luma({0.0f, 0.0f, 0.0f}, 0.0f, 0.2f), ElementsAre(0.2f, 0.2f, 0.2f));
  EXPECT_THAT(toward_luma({0.1f, 0.2f, 0.4f}, 0.2f, 0.3f), ElementsAre(0.15f, 0.3f, 0.6f));
  EXPECT_THAT(toward_luma({0.5f, 0.9f, 0.1f}, 0.5f, 1.0f), ElementsAre(1.0f, 1.0f, 0.2f));  // clamped
  // 0.5 + (0.5 - 0.25) = 0.75. The next two would reach 1.7 and -0.7 and are cut to 1 and 0.
  EXPECT_EQ(sharpened1(0.5f, 0.25f, 1.0f), 0.75f);
  EXPECT_EQ(sharpened1(0.9f, 0.1f, 1.0f), 1.0f);
  EXPECT_EQ(sharpened1(0.1f, 0.9f, 1.0f), 0.0f);
}

TEST(Sharpen, RadiusFromTheWholePicture) {
  SharpenSettings s;
  EXPECT_FLOAT_EQ(sharpen_radius_px(s, {6000, 4000, 0, 0}), 2.25f);
  // Swapping the sides and moving the offset must leave the radius alone.
  EXPECT_FLOAT_EQ(sharpen_radius_px(s, {4000, 6000, 100, 50}), 2.25f);
}

TEST(SharpenStage, RunsOnTheHostEvenWithADevice) {
  auto stage = make_sharpen_stage(std::make_shared<StageCache>(2));
  EXPECT_EQ(stage->name(), "Sharpen");
  EXPECT_TRUE(stage->is_identity());
  EXPECT_FALSE(stage->pointwise(RunContext{}, nullptr));
  auto& s = *stage->settings_mut().get<SharpenSettings>();
  s.enabled = true;
  // With the blur equal to the picture there is no difference to add, so the output can be
  // compared with the input.
  s.radius_pct = 0.0f;  // a blur of deviation 0 is a copy
  auto gpu = testing::EmulatedGpu::make();
  RunContext run;
  run.gpu = gpu;
  run.placement = {12, 8, 0, 0};
  const HostFrame picture = textured(12, 8);
  auto input = gpu->upload(picture, Precision::Full);
  ASSERT_TRUE(input);
  auto out = stage->process(run, StageImage::device(*input), 3, std::nullopt);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ((*out)->kind(), StageImage::Kind::Host);
  expect_near_frames((*out)->host_frame(), picture, 1e-4f, "radius 0");
  // The input lives on the device, so the one download is the stage fetching it to work on the
  // host.
  EXPECT_EQ(gpu->downloads, 1);
  EXPECT_TRUE(stage->is_cached(stage->cache_key(3)));
}

}  // namespace
}  // namespace talvane::film_simulation::stages
