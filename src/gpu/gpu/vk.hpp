#pragma once
// The Vulkan API for the back end's own files. Nothing outside src/gpu/ includes this.
#include <string>
#include <string_view>

#include <vulkan/vulkan.h>

#include "util/result.hpp"

namespace talvane::gpu {

// The result code's name ("VK_ERROR_DEVICE_LOST").
std::string_view vk_result_name(VkResult result);

// Success, or "<what>: <result name>".
Status vk_check(VkResult result, std::string_view what);

}  // namespace talvane::gpu
