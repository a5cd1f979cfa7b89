// Capture sharpening on the device against the host: pictures of every shape the passes
// treat apart (widths and heights off the four-output step, a three-tap kernel, a clip
// level, no contrast threshold, an empty mask that must leave the picture bit for bit),
// and the driver's early-outs, which dispatch nothing.
#include "gpu/capture_sharpen.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gpu/gpu_fixture.hpp"
#include "imageload/develop.hpp"

namespace talvane::gpu::testing {
namespace {

using capture_sharpen::CaptureSettings;

// Soft edges crossing the frame in both directions over a little noise, warm, with a
// bright patch near the middle.
std::vector<float> scene(std::size_t w, std::size_t h, unsigned seed) {
  const std::vector<float> noise = random_values(w * h * 3, -0.01f, 0.01f, seed);
  std::vector<float> v(w * h * 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // erf rises from -1 to 1, so t and u go from 0 to 1 across soft edges centred at x = w / 2
      // and y = h / 3. Outside the patch, base therefore stays between 0.08 and 0.68.
      const float t = 0.5f * (1.0f + std::erf((static_cast<float>(x) - w / 2.0f) / 1.7f));
      const float u = 0.5f * (1.0f + std::erf((static_cast<float>(y) - h / 3.0f) / 1.3f));
      // Three cells each way around the centre: w = 32 gives x from 15 to 17. Adding 1 to x,
      // rather than taking 1 from w / 2, keeps the unsigned arithmetic from wrapping.
      const bool patch = x + 1 >= w / 2 && x <= w / 2 + 1 && y + 1 >= h / 2 && y <= h / 2 + 1;
      // Before noise the patch is 1.045, 0.95 and 0.76 in the three channels and nothing outside
      // it exceeds 0.748, so only the patch has values above the 0.9 clip level used in
      // MatchesTheHost.
      const float base = patch ? 0.95f : 0.08f + 0.4f * t + 0.2f * u;
      const float tint[] = {1.1f, 1.0f, 0.8f};
      for (std::size_t c = 0; c < 3; ++c) v[(y * w + x) * 3 + c] = base * tint[c] + noise[(y * w + x) * 3 + c];
    }
  return v;
}

CaptureSettings settings_of(float sigma, std::uint64_t iterations, float contrast, float clip = 0.0f) {
  CaptureSettings s;
  s.sigma = sigma;
  s.iterations = iterations;
  s.contrast = contrast;
  // The flag follows from the level, so the default of 0 means no clip level.
  s.has_clip = clip > 0.0f ? 1 : 0;
  s.clip = clip;
  return s;
}

// These tests call capture_sharpen_on_device directly on an uploaded image, without going through
// the driver.
class CaptureSharpenOnDevice : public Gpu {};

TEST_F(CaptureSharpenOnDevice, MatchesTheHost) {
  struct Case {
    const char* name;
    std::size_t width, height;
    CaptureSettings settings;
  };
  // 32 x 24 divides by four both ways, while 37 x 23 leaves remainders of 1 and 3, so the last
  // step in each direction is only partly filled.
  const Case cases[] = {
      {"a multiple of the step", 32, 24, settings_of(1.0f, 10, 2.0f)},
      {"widths and heights off the step", 37, 23, settings_of(1.2f, 6, 2.0f)},
      {"a three-tap kernel", 21, 18, settings_of(0.33f, 10, 2.0f)},
      {"no contrast threshold", 30, 17, settings_of(0.8f, 5, 0.0f)},
      {"a clip level", 33, 26, settings_of(1.1f, 8, 1.0f, 0.9f)},
      {"a kernel wider than the frame", 9, 6, settings_of(3.0f, 3, 0.0f)},
  };
  for (const Case& c : cases) {
    const std::vector<float> values = scene(c.width, c.height, 7);
    const HostFrame frame = HostFrame::from_values(c.width, c.height, values);
    const HostFrame expected = capture_sharpen::capture_sharpen_on_host(frame, c.settings, nullptr);
    const auto source = upload(c.width, c.height, values);
    ASSERT_TRUE(source);
    auto out = capture_sharpen_on_device(gpu(), *source, c.settings);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    ASSERT_EQ((*out)->width(), c.width);
    ASSERT_EQ((*out)->height(), c.height);
    const std::vector<float> got = download(**out);
    const auto want = expected.values();
    ASSERT_EQ(got.size(), want.size()) << c.name;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The tolerance is absolute up to magnitude 1 and relative above it: 0.5 allows 2e-4, 1.045
      // allows 2.09e-4.
      ASSERT_NEAR(got[i], want[i], 2e-4f * std::max(1.0f, std::fabs(want[i]))) << c.name << " at " << i;
      // Compares the host's result with the input, because a case in which neither side sharpened
      // would otherwise pass.
      if (std::fabs(want[i] - values[i]) > 1e-4f) ++changed;
    }
    EXPECT_GT(changed, 0u) << c.name << ": the case sharpens something";
    // The two rows and columns nearest every edge keep their values.
    for (std::size_t y = 0; y < c.height; ++y)
      for (std::size_t x = 0; x < c.width; ++x)
        if (y < 2 || y + 2 >= c.height || x < 2 || x + 2 >= c.width)
          ASSERT_FLOAT_EQ(got[(y * c.width + x) * 3 + 1], values[(y * c.width + x) * 3 + 1]) << c.name;
  }
}

TEST_F(CaptureSharpenOnDevice, AnEmptyMaskLeavesThePictureBitForBit) {
  const std::size_t w = 19, h = 14;
  std::vector<float> values(w * h * 3, 0.4f);
  values[0] = -0.1f;  // a corner the mask never reaches; the apply pass would clamp it
  const auto source = upload(w, h, values);
  ASSERT_TRUE(source);
  // Apart from the corner the picture is flat, so no contrast reaches the threshold of 20 and the
  // mask stays empty.
  auto out = capture_sharpen_on_device(gpu(), *source, settings_of(1.2f, 10, 20.0f));
  ASSERT_TRUE(out) << out.error();
  // Compared without a tolerance: blending through a zero mask could still round a value or clamp
  // the -0.1.
  EXPECT_EQ(download(**out), values);
}

// These tests go through the driver, which takes a Develop and decides whether to dispatch at all.
class CaptureSharpenDriver : public Gpu {};

TEST_F(CaptureSharpenDriver, DegenerateSettingsDispatchNothing) {
  const std::size_t w = 16, h = 12;
  const std::vector<float> values = scene(w, h, 3);
  const auto develop = imageload::Develop::from_device(upload(w, h, values), nullptr);
  // Sigma at zero, below zero and NaN, then no iterations. NaN fails every ordered comparison, so
  // a plain sigma <= 0 test would let it through. Contrast 0 sets no threshold, so an empty mask
  // is not what stops the work.
  const CaptureSettings cases[] = {settings_of(0.0f, 10, 0.0f), settings_of(-1.0f, 10, 0.0f),
                                   settings_of(NAN, 10, 0.0f), settings_of(1.0f, 0, 0.0f)};
  for (const CaptureSettings& settings : cases) {
    // Read after the upload and again for each case, so the difference covers the driver call
    // alone.
    const std::uint64_t before = gpu().counters().dispatches.load();
    const auto out = capture_sharpen::capture_sharpen(develop, settings, nullptr, nullptr, &gpu());
    EXPECT_EQ(gpu().counters().dispatches.load(), before) << settings.sigma << " " << settings.iterations;
    EXPECT_EQ(out, develop) << settings.sigma << " " << settings.iterations;
  }
}

TEST_F(CaptureSharpenDriver, SharpensOnTheDeviceAndLeavesTheResultResident) {
  const std::size_t w = 24, h = 20;
  const std::vector<float> values = scene(w, h, 5);
  const CaptureSettings settings = settings_of(1.0f, 5, 2.0f);
  const HostFrame expected =
      capture_sharpen::capture_sharpen_on_host(HostFrame::from_values(w, h, values), settings, nullptr);
  // The input starts from host values, so the driver has to bring them to the device itself.
  const auto out =
      capture_sharpen::capture_sharpen(imageload::Develop::from_host(HostFrame::from_values(w, h, values)), settings,
                                       nullptr, nullptr, &gpu());
  // Checked before host() is called, since that call downloads the values and the point is that
  // the result is already held on the device.
  ASSERT_TRUE(out->device());
  const auto got = out->host()->values();  // downloaded on first use
  const auto want = expected.values();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-4f) << i;
}

}  // namespace
}  // namespace talvane::gpu::testing
