/*
 * Hands the film simulation a callback that makes headless Vulkan contexts, returned through its
 * own context interface.
 */
#include "gpu/gpu.hpp"

#include "film_simulation/render/render.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

void install_headless_factory() {
  film_simulation::set_headless_gpu_factory(
      [] { return std::shared_ptr<film_simulation::GpuContext>(VulkanContext::headless()); });
}

}  // namespace talvane::gpu
