// The unsharp mask on the device against the sharpen stage's host body: per channel, on
// the luminance and mixed (the share clamped), the identity of amount 0, and the
// refused sigmas. Both blur with a window of 4 sigma below sigma 3 and with the recursive
// filter from 3 on; the tolerance tells either from a window of 3 sigma (about 1e-3 on
// this noise) and from a windowed blur at the larger sigmas. The host reads the transfer
// curves from tables.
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
  const std::size_t w = 61, h = 43;
  std::vector<float> v = random_values(w * h * 3, 0.0f, 1.0f, 23);
  for (std::size_t i = 0; i < 3 * w; ++i) v[i] = 1e-9f;  // a black first row, lifted on the luminance
  HostFrame frame = HostFrame::uninitialised(w, h);
  std::copy(v.begin(), v.end(), frame.values().begin());
  const auto image = upload(w, h, v);
  struct Case {
    float sigma, amount, luma_mix;
  };
  for (const Case& c : {Case{1.3f, 0.8f, 0.0f}, Case{1.3f, 0.8f, 1.0f}, Case{1.3f, 1.5f, 0.4f}, Case{1.3f, 0.8f, 1.7f},
                        Case{1.3f, 0.0f, 0.5f}, Case{3.0f, 0.8f, 0.0f}, Case{3.0f, 0.8f, 1.0f}, Case{6.0f, 1.5f, 0.0f},
                        Case{6.0f, 0.8f, 1.0f}}) {
    fs::stages::SharpenSettings s{.enabled = true, .amount = c.amount, .luma_mix = c.luma_mix};
    const HostFrame want = fs::stages::sharpen_on_host(s, frame, c.sigma);
    auto out = sharpen_on_device(gpu(), *image, c.sigma, c.amount, c.luma_mix);
    ASSERT_TRUE(out) << out.error();
    const auto got = download(**out);
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want.values()[i], 2e-4f)
          << "sigma " << c.sigma << ", amount " << c.amount << ", luma " << c.luma_mix << ", value " << i;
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
