/*
 * Owns the Vulkan instance, device, queue, pipelines and shared fallback resources, and offers the
 * image operations as methods. headless is the way in: it looks for a GPU, builds the context in a
 * fixed order and returns null when a step fails. Base pipelines are compiled up front, whereas
 * variants with specialisation constants are compiled on first request and cached. Most operations
 * forward to free functions in this namespace, converting results to the interface types. The
 * destructor copes with a partly built context, so build can simply return on an error.
 */
#include "gpu/context.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "embedded/spirv_files.hpp"
#include "gpu/blur.hpp"
#include "gpu/chain.hpp"
#include "gpu/compose.hpp"
#include "gpu/couplers.hpp"
#include "gpu/curves.hpp"
#include "gpu/grain.hpp"
#include "gpu/histogram.hpp"
#include "gpu/image.hpp"
#include "gpu/lut3d.hpp"
#include "gpu/output.hpp"
#include "gpu/print_diffusion.hpp"
#include "gpu/sample.hpp"
#include "gpu/sharpen.hpp"
#include "gpu/spectral_bake.hpp"
#include "gpu/texture.hpp"
#include "logging/logging.hpp"
#include "util/assert.hpp"

namespace talvane::gpu {

namespace {

// The function-local static is initialised once, even when several threads log first at the same
// time.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger(logging::kGpuCoreTarget);
  return logger;
}

// Lower is better. A type not listed ranks 3, behind the GPU types but ahead of a CPU device.
int type_rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 4;
    default: return 3;
  }
}

// Vulkan's usual pair of calls: the first asks for the count, the second fills an array of that
// size.
bool has_extension(VkPhysicalDevice device, std::string_view name) {
  std::uint32_t n = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> extensions(n);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &n, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& e) { return name == e.extensionName; });
}

// Takes the first family with compute, which may well support graphics too. build calls it again
// on the chosen device and gets the same family.
std::optional<std::uint32_t> compute_queue_family(VkPhysicalDevice device) {
  std::uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &n, families.data());
  for (std::uint32_t i = 0; i < n; ++i)
    if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) return i;
  return std::nullopt;
}

// Queries the device's features through a chain of structs, `all` to `v11` to `v12`. The links
// point at the object's own members, so a copy would point into the original; that is why copying
// is deleted.
struct Features {
  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceVulkan11Features v11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
  VkPhysicalDeviceFeatures2 all{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};

  explicit Features(VkPhysicalDevice device) {
    v11.pNext = &v12;
    all.pNext = &v11;
    vkGetPhysicalDeviceFeatures2(device, &all);
  }
  Features(const Features&) = delete;
};

// A device the back end can run on: Vulkan 1.2, a compute queue, timeline semaphores and
// push descriptors.
bool usable(VkPhysicalDevice device) {
  VkPhysicalDeviceProperties p;
  vkGetPhysicalDeviceProperties(device, &p);
  if (p.apiVersion < VK_API_VERSION_1_2) return false;
  if (!compute_queue_family(device)) return false;
  if (!has_extension(device, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) return false;
  // Asked last because it queries the 1.2 feature struct, which only a device that reports 1.2
  // understands.
  return Features(device).v12.timelineSemaphore == VK_TRUE;
}

// There is no default case, so a compiler can warn when a Slot is added without a type here; the
// return at the end is for values outside the enum.
VkDescriptorType descriptor_type(Slot slot) {
  switch (slot) {
    case Slot::Storage: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case Slot::Uniform: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case Slot::StorageImage: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case Slot::SampledImage: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case Slot::Sampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
  }
  return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

}  // namespace

// Returns an index into `candidates`, or nothing. The strict comparison keeps the first of equals:
// for integrated, discrete, discrete the answer is 1.
std::optional<std::size_t> choose_device(std::span<const DeviceCandidate> candidates, bool allow_cpu) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const DeviceCandidate& c = candidates[i];
    if (!c.usable || (c.type == VK_PHYSICAL_DEVICE_TYPE_CPU && !allow_cpu)) continue;
    if (!best || type_rank(c.type) < type_rank(candidates[*best].type)) best = i;
  }
  return best;
}

// Only the exact text "1" counts; unset, empty or "true" leaves CPU devices out.
bool cpu_devices_allowed(const char* variable_value) {
  return variable_value != nullptr && std::strcmp(variable_value, "1") == 0;
}

// Uses the error_code overloads, so a missing or unreadable directory means no device found and
// not an exception. The names under `dev` are tried first, then any render node in its dri folder.
bool gpu_device_node_present(const std::filesystem::path& dev) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const char* name : {"nvidia0", "nvidiactl", "dxg"})
    if (fs::exists(dev / name, ec)) return true;
  for (fs::directory_iterator it(dev / "dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

// Returns null, with an info line in the log, when there is no GPU to use; callers are expected to
// go on without one.
std::shared_ptr<VulkanContext> VulkanContext::headless() {
  const auto start = std::chrono::steady_clock::now();
  const bool allow_cpu = cpu_devices_allowed(std::getenv("TALVANE_GPU_ALLOW_CPU"));
  // Creating an instance loads every driver the system lists (some with a compiler in
  // tow); with no GPU to find, none is loaded.
  if (!allow_cpu && !gpu_device_node_present("/dev")) {
    log()->info("no GPU: no GPU device node in /dev");
    return nullptr;
  }
  auto context = std::make_shared<VulkanContext>(Key{});
  const bool sync = sync_mode_requested(std::getenv("TALVANE_GPU_SYNC"));
  // When build fails, leaving this function drops the last reference, and the destructor frees
  // whatever had been created.
  if (auto built = context->build(allow_cpu, sync); !built) {
    log()->info("no GPU: {}", built.error());
    return nullptr;
  }
  // Registered only after a complete build, so a failed attempt registers nothing.
  register_develop_device();
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  log()->info("compute on {} ({} pipelines in {:.0f} ms; 16-bit floats {}, timestamps {}{})", context->device_name_,
              context->pipeline_count(), ms, context->has_f16_ ? "on" : "off", context->timestamps_ ? "on" : "off",
              sync ? ", sync mode" : "");
  return context;
}

VulkanContext::VulkanContext(Key) {}

// Order matters: instance, device choice, logical device, queue, timeline, limits, then pipelines
// and default tables, which need the device and the limits read before them. Handles go straight
// into members, so an early return leaves them to the destructor.
Status VulkanContext::build(bool allow_cpu, bool sync) {
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "talvane";
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  instance_info.pApplicationInfo = &app;
  if (auto s = vk_check(vkCreateInstance(&instance_info, nullptr, &instance_), "vkCreateInstance"); !s) return s;

  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  // Kept parallel to `devices`, so the index choose_device returns picks from both.
  std::vector<DeviceCandidate> candidates;
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    candidates.push_back({p.deviceType, usable(d)});
  }
  const auto chosen = choose_device(candidates, allow_cpu);
  // The two messages separate a system without any Vulkan device from one whose devices were all
  // ruled out.
  if (!chosen)
    return fail(count == 0 ? "no Vulkan device"
                           : "no Vulkan 1.2 device with compute, timeline semaphores and push descriptors"
                             " (CPU devices count only with TALVANE_GPU_ALLOW_CPU=1)");
  physical_ = devices[*chosen];

  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical_, &props);
  device_name_ = props.deviceName;
  device_type_ = props.deviceType;
  // Dereferenced without a check because a chosen device passed usable, which requires a compute
  // family.
  queue_family_ = *compute_queue_family(physical_);
  // What the device offers is kept apart from what is enabled below, so only the features in use
  // are switched on.
  const Features offered(physical_);
  // Half-float kernels need both the arithmetic and 16-bit storage buffers; with only one of them
  // the context stays at 32 bits.
  has_f16_ = offered.v12.shaderFloat16 && offered.v11.storageBuffer16BitAccess;
  const bool host_query_reset = offered.v12.hostQueryReset == VK_TRUE;

  VkPhysicalDeviceVulkan12Features v12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  // Can be requested without a test, since usable turns away devices that lack it.
  v12.timelineSemaphore = VK_TRUE;
  v12.hostQueryReset = host_query_reset ? VK_TRUE : VK_FALSE;
  v12.shaderFloat16 = has_f16_ ? VK_TRUE : VK_FALSE;
  VkPhysicalDeviceVulkan11Features v11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
  v11.pNext = &v12;
  v11.storageBuffer16BitAccess = has_f16_ ? VK_TRUE : VK_FALSE;
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = queue_family_;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  const char* extensions[] = {VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  device_info.pNext = &v11;
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  device_info.enabledExtensionCount = 1;
  device_info.ppEnabledExtensionNames = extensions;
  if (auto s = vk_check(vkCreateDevice(physical_, &device_info, nullptr, &device_), "vkCreateDevice"); !s) return s;
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  // An extension function, so its address has to be fetched from the device; without it no
  // bindings could be set, and the build stops.
  push_descriptors_ =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR"));
  if (push_descriptors_ == nullptr) return fail("vkCmdPushDescriptorSetKHR is missing");

  // The type struct must be chained in, or the semaphore would be a binary one. Its initial value
  // is left at 0.
  VkSemaphoreTypeCreateInfo timeline_type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  timeline_type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  semaphore_info.pNext = &timeline_type;
  if (auto s = vk_check(vkCreateSemaphore(device_, &semaphore_info, nullptr, &timeline_), "vkCreateSemaphore"); !s)
    return s;

  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
  const VkPhysicalDeviceLimits& limits = props.limits;
  // The smaller of the x and y limits, so that one number holds for either dimension of a launch.
  max_workgroups_ = std::min(limits.maxComputeWorkGroupCount[0], limits.maxComputeWorkGroupCount[1]);
  max_texture_ = limits.maxImageDimension2D;
  max_volume_ = limits.maxImageDimension3D;
  max_storage_range_ = limits.maxStorageBufferRange;
  max_uniform_range_ = limits.maxUniformBufferRange;
  std::uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
  std::vector<VkQueueFamilyProperties> family_props(families);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, family_props.data());
  const std::uint32_t valid_bits = family_props[queue_family_].timestampValidBits;
  // Needs a queue that writes timestamps and a pool that the host can reset; lacking either, the
  // period stays 0.
  timestamps_ = valid_bits > 0 && host_query_reset;
  timestamp_period_ = timestamps_ ? limits.timestampPeriod : 0.0f;
  // Shifting a 64-bit value by 64 is undefined, so the full width has its own case. With 36 valid
  // bits the mask is 2^36 - 1, and with none it is 0.
  timestamp_mask_ = valid_bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valid_bits) - 1;
  VkFormatProperties rgba32f;
  vkGetPhysicalDeviceFormatProperties(physical_, VK_FORMAT_R32G32B32A32_SFLOAT, &rgba32f);
  // Concerns linear filtering of optimally tiled images. chain_pass reads it to refuse trilinear
  // tables on devices that cannot do this.
  float32_filterable_ = (rgba32f.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;

  if (auto s = build_pipelines(); !s) return s;
  if (auto s = build_table_defaults(); !s) return s;
  // Four bytes are enough, since the buffer is bound only to fill a slot that has nothing of its
  // own.
  auto dummy = create_buffer(4, kStorage);
  if (!dummy) return fail(dummy.error());
  dummy_storage_ = *dummy;
  // `timing_` holds a value only in sync mode, so its presence doubles as the mode flag.
  if (sync) timing_.emplace();
  return {};
}

// Compiles one kernel against an existing layout, which stays the caller's. It touches no member
// state, so specialised can call it without holding the lock.
Result<VkPipeline> VulkanContext::compile(const KernelInfo& k, bool half, VkPipelineLayout layout,
                                          std::span<const std::uint32_t> constants) const {
  // The half variant is a separate module: a module called `m` is looked up as m.spv or m.f16.spv.
  const std::string file = fmt::format("{}{}.spv", k.module, half ? ".f16" : "");
  const auto spirv = embedded::SPIRV_FILES.get(file);
  // SPIR-V is a stream of 32-bit words, so a length that is not a multiple of 4 cannot be a whole
  // module.
  if (!spirv || spirv->data.size() % 4 != 0) return fail(fmt::format("{}: no SPIR-V module {}", k.label, file));
  VkShaderModuleCreateInfo module_info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  module_info.codeSize = spirv->data.size();
  module_info.pCode = reinterpret_cast<const std::uint32_t*>(spirv->data.data());
  VkShaderModule module = VK_NULL_HANDLE;
  if (VkResult r = vkCreateShaderModule(device_, &module_info, nullptr, &module); r != VK_SUCCESS)
    return fail(fmt::format("{}: vkCreateShaderModule: {}", k.label, vk_result_name(r)));
  // Constant i of the kernel takes value i.
  std::vector<VkSpecializationMapEntry> entries;
  // Values are packed tightly as 32-bit words, so constant 3 is read from byte 12.
  for (std::uint32_t i = 0; i < constants.size(); ++i)
    entries.push_back({i, static_cast<std::uint32_t>(i * sizeof(std::uint32_t)), sizeof(std::uint32_t)});
  const VkSpecializationInfo specialisation{static_cast<std::uint32_t>(entries.size()), entries.data(),
                                            constants.size_bytes(), constants.data()};
  VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  // With no constants the kernel keeps the defaults written in its shader.
  info.stage.pSpecializationInfo = constants.empty() ? nullptr : &specialisation;
  info.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult r = vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  // A pipeline does not need its module once created, and destroying it before the result is
  // checked covers the failure path too.
  vkDestroyShaderModule(device_, module, nullptr);
  if (r != VK_SUCCESS) return fail(fmt::format("{}: vkCreateComputePipelines: {}", k.label, vk_result_name(r)));
  return pipeline;
}

// Fills two lists indexed by kernel: `single_` for the main build and `half_` for the 16-bit one.
// Entries that are not built keep null handles, which pipeline, has_pipeline and the destructor
// test for.
Status VulkanContext::build_pipelines() {
  const auto table = kernel_table();
  single_.resize(table.size());
  half_.resize(table.size());
  auto build_one = [&](const KernelInfo& k, bool half) -> Result<Pipeline> {
    Pipeline p;
    p.label = std::string(k.label);
    p.slots = k.slots;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (std::size_t i = 0; i < k.slots.size(); ++i) {
      VkDescriptorSetLayoutBinding b{};
      // Binding numbers follow slot order, so callers must list their Binds in the order of the
      // kernel table.
      b.binding = static_cast<std::uint32_t>(i);
      b.descriptorType = descriptor_type(k.slots[i]);
      b.descriptorCount = 1;
      b.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
      bindings.push_back(b);
    }
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // Bindings are pushed into the command buffer, so no descriptor pool or set is allocated; the
    // layout has to be created with this flag for that.
    set_info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    set_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    set_info.pBindings = bindings.data();
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    // Only the address is stored. The handle is still null here and is filled in before the
    // pipeline layout is created.
    layout_info.pSetLayouts = &p.set_layout;
    // Until it is returned, `p` is in neither list and the destructor would miss it, so its
    // layouts are released here.
    auto fail_with = [&](std::string message) -> Result<Pipeline> {
      if (p.layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device_, p.layout, nullptr);
      if (p.set_layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device_, p.set_layout, nullptr);
      return fail(std::move(message));
    };
    if (VkResult r = vkCreateDescriptorSetLayout(device_, &set_info, nullptr, &p.set_layout); r != VK_SUCCESS)
      return fail_with(fmt::format("{}: vkCreateDescriptorSetLayout: {}", p.label, vk_result_name(r)));
    if (VkResult r = vkCreatePipelineLayout(device_, &layout_info, nullptr, &p.layout); r != VK_SUCCESS)
      return fail_with(fmt::format("{}: vkCreatePipelineLayout: {}", p.label, vk_result_name(r)));
    auto pipeline = compile(k, half, p.layout, {});
    if (!pipeline) return fail_with(pipeline.error());
    p.pipeline = *pipeline;
    return p;
  };
  for (const KernelInfo& k : table) {
    const auto i = static_cast<std::size_t>(k.kernel);
    // Without 16-bit support the entry stays empty. With it, a HalfOnly kernel is built under its
    // plain module name and stored in `single_`, which is therefore the list to test for any
    // kernel.
    if (k.variants == Variants::HalfOnly && !has_f16_) continue;
    auto single = build_one(k, false);
    if (!single) return fail(single.error());
    single_[i] = std::move(*single);
    if (k.variants == Variants::SingleAndHalf && has_f16_) {
      auto half = build_one(k, true);
      if (!half) return fail(half.error());
      half_[i] = std::move(*half);
    }
  }
  return {};
}

// Tears down in reverse dependency: the device goes after everything made from it, and the
// instance goes last. Null checks let it run on a context whose build stopped halfway.
VulkanContext::~VulkanContext() {
  composed_.clear();  // their volumes retire onto the list below
  if (device_ != VK_NULL_HANDLE) {
    // Nothing may be destroyed while the GPU still uses it, so all submitted work is waited for
    // first.
    vkDeviceWaitIdle(device_);
    for (auto& [thread, record] : frames_) vkDestroyQueryPool(device_, record.queries, nullptr);
    for (Retired& r : retired_) r.destroy();
    for (const auto& [name, raw] : constants_) destroy_buffer(raw);
    buffer_pool_.clear([&](RawBuffer b) { destroy_buffer(b); });
    texture_pool_.clear([&](RawTexture t) { destroy_texture(t); });
    for (const CommandSlot& slot : command_slots_) vkDestroyCommandPool(device_, slot.pool, nullptr);
    // Only the pipeline handle is freed, because a specialised entry shares its layouts with the
    // base pipeline, which frees them below.
    for (const auto& [key, p] : specialised_) vkDestroyPipeline(device_, p.pipeline, nullptr);
    for (auto* list : {&single_, &half_})
      for (const Pipeline& p : *list) {
        if (p.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device_, p.pipeline, nullptr);
        if (p.layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device_, p.layout, nullptr);
        if (p.set_layout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device_, p.set_layout, nullptr);
      }
    if (dummy_storage_.buffer != VK_NULL_HANDLE) destroy_buffer(dummy_storage_);
    if (pq_dummy_.buffer != VK_NULL_HANDLE) destroy_buffer(pq_dummy_);
    if (lut3d_dummy_.image != VK_NULL_HANDLE) destroy_volume(lut3d_dummy_);
    if (lut3d_sampler_ != VK_NULL_HANDLE) vkDestroySampler(device_, lut3d_sampler_, nullptr);
    if (timeline_ != VK_NULL_HANDLE) vkDestroySemaphore(device_, timeline_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

// A half request falls back to the 32-bit build when there is no half one, so the caller gets a
// usable pipeline either way. Asking for a kernel that was never built is a programming error.
const Pipeline& VulkanContext::pipeline(Kernel kernel, Precision precision) const {
  const auto i = static_cast<std::size_t>(kernel);
  if (precision == Precision::Half && half_[i].pipeline != VK_NULL_HANDLE) return half_[i];
  TALVANE_ASSERT(single_[i].pipeline != VK_NULL_HANDLE, "a kernel in use was built with the context");
  return single_[i];
}

// Returns a pointer into the cache that outlives the lock, so entries must not be erased or moved
// while the context lives.
Result<const Pipeline*> VulkanContext::specialised(Kernel kernel, Precision precision,
                                                   std::span<const std::uint32_t> constants) {
  const Pipeline& base = pipeline(kernel, precision);
  // Judged by address, not by the requested precision: after a fallback to the 32-bit build, key
  // and module must both say 32-bit.
  const bool half = &base == &half_[static_cast<std::size_t>(kernel)];
  SpecialisedKey key{kernel, half, {constants.begin(), constants.end()}};
  {
    std::lock_guard lock(specialised_mutex_);
    if (auto it = specialised_.find(key); it != specialised_.end()) return &it->second;
  }
  // Compiled outside the lock so that a slow compile does not hold up other threads. Two of them
  // may then build the same variant, which the insertion below sorts out.
  auto made = compile(kernel_info(kernel), half, base.layout, constants);
  if (!made) return fail(made.error());
  Pipeline p{base.label, base.slots, base.set_layout, base.layout, *made};
  std::lock_guard lock(specialised_mutex_);
  auto [it, inserted] = specialised_.emplace(std::move(key), p);
  if (!inserted) vkDestroyPipeline(device_, *made, nullptr);  // another thread made it first
  return &it->second;
}

// Looking at `single_` is enough, as kernels with only a half variant are stored there too.
bool VulkanContext::has_pipeline(Kernel kernel) const {
  return single_[static_cast<std::size_t>(kernel)].pipeline != VK_NULL_HANDLE;
}

// Adds up non-null handles, each comparison counting as 0 or 1. Specialised variants are not
// included.
std::size_t VulkanContext::pipeline_count() const {
  std::size_t n = 0;
  for (const auto* list : {&single_, &half_})
    for (const Pipeline& p : *list) n += p.pipeline != VK_NULL_HANDLE;
  return n;
}

// Three limits must hold: the count fits a 32-bit index, 12 bytes a pixel fit one storage binding,
// and the adjustable limit is kept. A binding range of 134217728 bytes allows 11184810 pixels.
bool VulkanContext::takes_frame(std::size_t width, std::size_t height) const {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Relaxed ordering will do, as the limit is a lone number that guards no other data.
  return pixels <= UINT32_MAX && pixels * 12 <= max_storage_range_ &&
         pixels <= frame_pixel_limit_.load(std::memory_order_relaxed);
}

Result<GpuImagePtr> VulkanContext::upload(const HostFrame& frame, Precision precision) {
  return upload_image(*this, frame, precision);
}

Result<HostFrame> VulkanContext::download(const GpuImage& image) { return download_image(*this, image); }

Result<GpuImagePtr> VulkanContext::convert(const GpuImage& image, Precision precision) {
  return convert_image(*this, image, precision);
}

// Samples on the device first, so only the reduced image is transferred to the host.
Result<HostFrame> VulkanContext::stride_sample(const GpuImage& image, std::size_t n) {
  auto sampled = stride_sample_on_device(image, n);
  if (!sampled) return fail(sampled.error());
  return download_image(*this, **sampled);
}

Result<GpuImagePtr> VulkanContext::stride_sample_on_device(const GpuImage& image, std::size_t n) {
  TALVANE_ASSERT(n >= 1, "a sampling stride is at least 1");
  // Strides past the longer side all keep the one pixel (0, 0).
  const std::size_t stride = std::min<std::size_t>(n, std::max<std::size_t>({image.width(), image.height(), 1}));
  // The clamp also makes the narrowing harmless: for a 4000 x 3000 image a stride of ten billion
  // becomes 4000.
  return gpu::stride_sample(*this, image, static_cast<std::uint32_t>(stride));
}

// The histogram is moved into a shared object, so the caller can hold it through the
// DeviceHistogram interface.
Result<std::shared_ptr<film_simulation::DeviceHistogram>> VulkanContext::histogram(const GpuImage& image, bool decode,
                                                                                   bool rgb, float scale) {
  auto pending = luma_histogram(*this, image, decode, rgb, scale);
  if (!pending) return fail(pending.error());
  return std::make_shared<PendingHistogram>(std::move(*pending));
}

// The explicit conversion turns the concrete texture pointer into a pointer to the const interface
// type; ownership moves along with it.
Result<std::shared_ptr<const film_simulation::RenderTexture>> VulkanContext::texture_from_image(const GpuImage& image) {
  auto texture = gpu::texture_from_image(*this, image);
  if (!texture) return fail(texture.error());
  return std::shared_ptr<const film_simulation::RenderTexture>(std::move(*texture));
}

// The `gpu::` prefix is needed here and in the other forwarding methods: inside the class the bare
// name finds the member and hides the free function.
Result<image_processing::PictureBytes> VulkanContext::quantise_to_bytes(const GpuImage& image) {
  return gpu::quantise_to_bytes(*this, image);
}

Result<GpuImagePtr> VulkanContext::scale_channels(const GpuImage& image,
                                                                      const std::array<float, 3>& gains) {
  return gpu::scale_channels(*this, image, gains);
}

// An empty result is not an error; it means the steps are to be run as given.
std::optional<std::vector<film_simulation::Step>> VulkanContext::compose_lut(
    std::span<const film_simulation::Step> steps) {
  return gpu::compose_lut(*this, steps);
}

Result<GpuImagePtr> VulkanContext::linear_combine(const GpuImage& a, const GpuImage& b, const std::array<float, 3>& k0,
                                                  const std::array<float, 3>& k1) {
  return gpu::linear_combine(*this, a, b, k0, k1);
}

Result<GpuImagePtr> VulkanContext::gpu_gaussian_blur(const GpuImage& image, float sigma) {
  return gpu::gpu_gaussian_blur(*this, image, sigma);
}

Result<GpuImagePtr> VulkanContext::blur_mixture(const GpuImage& image, const film_simulation::ChannelMixture& mixture) {
  return gpu::blur_mixture(*this, image, mixture);
}

// `banded` is a pointer and is handed on unchanged, null included.
Result<GpuImagePtr> VulkanContext::blur_mixture_banded(const GpuImage& field,
                                                       std::span<const film_simulation::GaussianTerm> terms,
                                                       const GpuImage* banded) {
  return gpu::blur_mixture_banded(*this, field, terms, banded);
}

Result<GpuImagePtr> VulkanContext::print_diffusion(const GpuImage& image,
                                                   const film_simulation::ChannelMixture& mixture) {
  return gpu::print_diffusion(*this, image, mixture);
}

// device_table turns the interface type into this back end's table, so `table` has to come from
// this back end.
Result<GpuImagePtr> VulkanContext::apply_lut3d(const GpuImage& image, const film_simulation::DeviceLut& table,
                                               bool tetrahedral) {
  return gpu::apply_lut3d(*this, image, device_table(table), tetrahedral);
}

Result<std::shared_ptr<const film_simulation::DeviceLut>> VulkanContext::gpu_bake_spectral_lut(
    const film_simulation::Lut3D& header, std::span<const float> axis, const film_simulation::SpectralBakeInputs& inputs,
    const std::array<float, 3>& preflash, float exposure) {
  auto table = gpu::bake_spectral_lut(*this, header, axis, inputs, preflash, exposure);
  if (!table) return fail(table.error());
  return std::shared_ptr<const film_simulation::DeviceLut>(std::move(*table));
}

Result<GpuImagePtr> VulkanContext::project_print(const GpuImage& dyes,
                                                 const film_simulation::SpectralBakeInputs& inputs,
                                                 const std::array<float, 3>& preflash, float exposure) {
  return gpu::project_print(*this, dyes, inputs, preflash, exposure);
}

Result<GpuImagePtr> VulkanContext::apply_grain_on_device(const GpuImage& clean,
                                                         const film_simulation::DeviceGrainModel& model,
                                                         const film_simulation::GrainPassOptions& options) {
  return gpu::apply_grain_on_device(*this, clean, model, options);
}

Result<GpuImagePtr> VulkanContext::sharpen_on_device(const GpuImage& image, float sigma, float amount,
                                                     float luma_mix) {
  return gpu::sharpen_on_device(*this, image, sigma, amount, luma_mix);
}

Result<GpuImagePtr> VulkanContext::run_chain(const GpuImage& source, std::span<const film_simulation::Step> steps) {
  return gpu::run_chain(*this, source, steps);
}

Result<film_simulation::BandedChainOutput> VulkanContext::run_chain_banded(const GpuImage& source,
                                                                           std::span<const film_simulation::Step> steps,
                                                                           const film_simulation::Fork& fork) {
  return gpu::run_chain_banded(*this, source, steps, fork);
}

Result<image_processing::PictureBytes> VulkanContext::run_chain_to_bytes(const GpuImage& source,
                                                                    std::span<const film_simulation::Step> steps) {
  return gpu::run_chain_to_bytes(*this, source, steps);
}

// The texture is complete with its smaller levels when the call succeeds, as the free function
// records them in the same submission.
Result<std::shared_ptr<const film_simulation::RenderTexture>> VulkanContext::run_chain_to_texture(
    const GpuImage& source, std::span<const film_simulation::Step> steps) {
  auto texture = gpu::run_chain_to_texture(*this, source, steps);
  if (!texture) return fail(texture.error());
  return std::shared_ptr<const film_simulation::RenderTexture>(std::move(*texture));
}

Result<std::shared_ptr<const film_simulation::CurveTables>> VulkanContext::upload_curve_tables(
    std::span<const film_simulation::Sampled> curves) {
  auto uploaded = gpu::upload_curve_tables(*this, curves);
  if (!uploaded) return fail(uploaded.error());
  return std::shared_ptr<const film_simulation::CurveTables>(std::move(*uploaded));
}

Result<std::shared_ptr<const film_simulation::DeviceLut>> VulkanContext::upload_lut3d(
    const film_simulation::Lut3D& table) {
  auto uploaded = gpu::upload_lut3d(*this, table);
  if (!uploaded) return fail(uploaded.error());
  return std::shared_ptr<const film_simulation::DeviceLut>(std::move(*uploaded));
}

namespace {

// Casting a pointer gives null on a mismatch, where casting a reference would throw, so the
// assertion can name the broken rule. Unlike curves_of in the chain code, it takes a reference and
// no shared pointer.
const GpuCurves& device_curves(const film_simulation::CurveTables& tables) {
  const auto* curves = dynamic_cast<const GpuCurves*>(&tables);
  TALVANE_ASSERT(curves != nullptr, "a curve set on the Vulkan device is one of its uploads");
  return *curves;
}

}  // namespace

Result<GpuImagePtr> VulkanContext::apply_curves(const GpuImage& image, const film_simulation::CurveTables& curves,
                                                film_simulation::CurveInput input, const GpuImage& other) {
  return gpu::apply_curves(*this, image, device_curves(curves), input, other);
}

Result<GpuImagePtr> VulkanContext::dir_release(const GpuImage& density,
                                               const film_simulation::DirConstants& constants) {
  return gpu::dir_release(*this, density, constants);
}

// Takes the exposure and the curves in one call, where dir_release starts from a density image.
Result<GpuImagePtr> VulkanContext::dir_release_fused(const GpuImage& exposure,
                                                     const film_simulation::CurveTables& curves,
                                                     const film_simulation::DirConstants& constants) {
  return gpu::dir_release_fused(*this, exposure, device_curves(curves), constants);
}

Result<GpuImagePtr> VulkanContext::dir_receive(const GpuImage& field, const film_simulation::DirConstants& constants) {
  return gpu::dir_receive(*this, field, constants);
}

Result<GpuImagePtr> VulkanContext::apply_boost(const GpuImage& image, float boost_ev, float boost_range,
                                               float protect_ev, float boost_ceiling_ev) {
  return gpu::apply_boost(*this, image, boost_ev, boost_range, protect_ev, boost_ceiling_ev);
}

// Codes not listed are all reported as VK_ERROR_UNKNOWN. The views refer to string literals and
// stay valid for good.
std::string_view vk_result_name(VkResult result) {
  switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_INVALID_SHADER_NV: return "VK_ERROR_INVALID_SHADER_NV";
    default: return "VK_ERROR_UNKNOWN";
  }
}

// Anything but VK_SUCCESS becomes a failure, including positive status codes such as
// VK_INCOMPLETE, so calls that may return those need their own handling. `what` leads the message.
Status vk_check(VkResult result, std::string_view what) {
  if (result == VK_SUCCESS) return {};
  return fail(fmt::format("{}: {}", what, vk_result_name(result)));
}

}  // namespace talvane::gpu
