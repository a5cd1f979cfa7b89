#pragma once
// What the device benchmarks share: the process's one context (none without a device;
// TALVANE_GPU_ALLOW_CPU=1 admits a CPU one) and a 6-megapixel frame of values in 0 … 1.
#include <cstddef>
#include <memory>

#include "gpu/context.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::bench {

inline constexpr std::size_t kDeviceWidth = 3000, kDeviceHeight = 2000;

inline const std::shared_ptr<gpu::VulkanContext>& shared_device() {
  static const auto context = gpu::VulkanContext::headless();
  return context;
}

// Value i is ((i x stride) mod 997) / 997: a ramp, or with a large stride a scatter
// that reads a table all over.
inline film_simulation::HostFrame device_frame(std::size_t stride = 1) {
  auto f = film_simulation::HostFrame::uninitialised(kDeviceWidth, kDeviceHeight);
  auto v = f.values();
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * stride) % 997) / 997.0f;
  return f;
}

}  // namespace talvane::bench
