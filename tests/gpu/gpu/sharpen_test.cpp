// The unsharp mask on the device against the sharpen stage's host body: per channel, on
// the luminance and mixed (the share clamped), the identity of amount 0, and the
// refused sigmas. The host truncates its window at 4 sigma where the device stops at 3
// (on noise that moves a value by up to one level of 255) and reads the transfer curves
// from tables.
#include "gpu/sharpen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "film_simulation/stages/sharpen_stage.hpp"
#include "gpu/gpu_fixture.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;

class Sharpen : public Gpu {};

TEST_F(Sharpen, TheUnsharpMaskMatchesTheHost) {
  const std::size_t w = 31, h = 19;
  std::vector<float> v = random_values(w * h * 3, 0.0f, 1.0f, 23);
  for (std::size_t i = 0; i < 3 * w; ++i) v[i] = 1e-9f;  // a black first row, lifted on the luminance
  HostFrame frame = HostFrame::uninitialised(w, h);
  std::copy(v.begin(), v.end(), frame.values().begin());
  const auto image = upload(w, h, v);
  struct Case {
    float amount, luma_mix;
  };
  for (const Case& c : {Case{0.8f, 0.0f}, Case{0.8f, 1.0f}, Case{1.5f, 0.4f}, Case{0.8f, 1.7f}, Case{0.0f, 0.5f}}) {
    fs::stages::SharpenSettings s{.enabled = true, .amount = c.amount, .luma_mix = c.luma_mix};
    const HostFrame want = fs::stages::sharpen_on_host(s, frame, 1.3f);
    auto out = sharpen_on_device(gpu(), *image, 1.3f, c.amount, c.luma_mix);
    ASSERT_TRUE(out) << out.error();
    const auto got = download(**out);
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want.values()[i], 4e-3f) << "amount " << c.amount << ", luma " << c.luma_mix << ", value " << i;
  }
}

TEST_F(Sharpen, RefusedSigmasDispatchNothing) {
  const auto image = upload(4, 4, std::vector<float>(48, 0.5f));
  const std::uint64_t before = gpu().counters().dispatches.load();
  for (float sigma : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    auto out = sharpen_on_device(gpu(), *image, sigma, 0.7f, 1.0f);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().find("an unsharp mask at sigma"), std::string::npos) << out.error();
  }
  EXPECT_EQ(gpu().counters().dispatches.load(), before);
}

}  // namespace
}  // namespace talvane::gpu::testing
