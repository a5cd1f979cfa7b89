#pragma once
// The test binary's one device context, made on first use (TALVANE_GPU_ALLOW_CPU=1 lets
// it run on a CPU device), and small helpers to move frames on and off it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gpu/context.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu::testing {

// `count` values drawn evenly from [lo, hi) by a generator seeded with `seed`.
std::vector<float> random_values(std::size_t count, float lo, float hi, unsigned seed);

// Null when no device can be made on this machine.
const std::shared_ptr<VulkanContext>& shared_context();

class Gpu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shared_context()) GTEST_SKIP() << "no Vulkan device could be made here (TALVANE_GPU_ALLOW_CPU=1 admits CPU ones)";
  }
  VulkanContext& gpu() { return *shared_context(); }

  std::shared_ptr<const GpuImage> upload(std::size_t width, std::size_t height, const std::vector<float>& values,
                                         Precision precision = Precision::Full);
  std::vector<float> download(const GpuImage& image);
};

}  // namespace talvane::gpu::testing
