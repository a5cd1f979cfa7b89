/*
 * Supplies seeded test data, one lazily made device context, and wrappers around image upload and
 * download that take and return plain float vectors and turn a failed transfer into a test
 * failure.
 */
#include "gpu/gpu_fixture.hpp"

#include <random>

namespace talvane::gpu::testing {

std::vector<float> random_values(std::size_t count, float lo, float hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  std::vector<float> v(count);
  for (float& f : v) f = u(rng);
  return v;
}

const std::shared_ptr<VulkanContext>& shared_context() {
  // The static is initialised once, so a null context also stays null for the rest of the run.
  static const std::shared_ptr<VulkanContext> context = VulkanContext::headless();
  return context;
}

std::shared_ptr<const GpuImage> Gpu::upload(std::size_t width, std::size_t height, const std::vector<float>& values,
                                            Precision precision) {
  auto image = upload_image(gpu(), HostFrame::from_values(width, height, values), precision);
  EXPECT_TRUE(image) << image.error();
  // The failure above does not stop the test, so callers must check for null before dereferencing.
  return image ? *image : nullptr;
}

std::vector<float> Gpu::download(const GpuImage& image) {
  auto frame = download_image(gpu(), image);
  EXPECT_TRUE(frame) << frame.error();
  if (!frame) return {};
  const auto v = frame->values();
  return {v.begin(), v.end()};
}

}  // namespace talvane::gpu::testing
