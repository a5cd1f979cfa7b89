#pragma once
// The Vulkan back end as the program sees it; no Vulkan types here.
namespace talvane::gpu {

// Lets the process-wide device slot fill itself, on first use, with a Vulkan context of
// its own (none when no device fits, and the renders run on the host).
void install_headless_factory();

}  // namespace talvane::gpu
