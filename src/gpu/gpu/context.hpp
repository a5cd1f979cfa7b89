#pragma once
// The Vulkan compute back end's root object: one device and one queue, the pipeline of
// every kernel (all built with the context), pooled buffers and render textures, command
// encoders, the one dispatch routine, the statistics counters, sync mode's kernel timing
// and per-thread frame timestamps.
//
// Ordering: every submission signals the next value of one timeline semaphore. A buffer,
// texture or command pool given back is stamped with the last value submitted when it is
// given back; it is reused, or destroyed, only once the device has reached its stamp, so
// the host never writes memory the device may still read and nothing in flight is freed.
// Every pass and copy is recorded behind a full memory barrier, so passes on the one
// queue see each other's writes.
//
// Failures are values: device errors come back as text; facts that hold by construction
// are asserted. Outside sync mode nothing waits for the device but readbacks.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "film_simulation/core/device.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "gpu/kernels.hpp"
#include "gpu/pool.hpp"
#include "gpu/timing.hpp"
#include "gpu/vk.hpp"
#include "util/lru_cache.hpp"

namespace talvane::imageload {
class DevelopDevice;
}

namespace talvane::gpu {

using film_simulation::GpuImage;
using film_simulation::HostFrame;
using film_simulation::Precision;
using GpuImagePtr = std::shared_ptr<const GpuImage>;

// Buffer usages. Map-read, map-write and uniform buffers live in host-visible memory and
// stay mapped; the others in device-local memory where the device has it.
enum BufferUsage : std::uint32_t {
  kStorage = 1,
  kCopySource = 2,
  kCopyDestination = 4,
  kMapRead = 8,
  kMapWrite = 16,
  kUniform = 32,
};

// A device buffer with its memory, as the pool keeps it.
struct RawBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::byte* mapped = nullptr;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
  std::uint64_t stamp = 0;  // the timeline value after which the device no longer uses it
};

// A render texture's image with its memory and views, as the pool keeps it.
struct RawTexture {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;        // every level, 8-bit unsigned normalised
  std::vector<VkImageView> storage_levels;  // one level each, for storage writes
  std::vector<VkImageView> srgb_levels;     // one level each, sampled through the sRGB format
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t mip_levels = 0;
  std::uint64_t stamp = 0;
};

// A cube of side³ RGBA 32-bit float texels (a 3-D table) with its memory and view, in
// the general layout.
struct RawVolume {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  std::uint32_t side = 0;
};

struct BufferKey {
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
  bool operator==(const BufferKey&) const = default;
  struct Hash {
    std::size_t operator()(const BufferKey& k) const { return std::hash<std::uint64_t>{}(k.size * 64 + k.usage); }
  };
};

struct TextureKey {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const TextureKey&) const = default;
  struct Hash {
    std::size_t operator()(const TextureKey& k) const {
      return std::hash<std::uint64_t>{}(k.width * 0x9e3779b97f4a7c15ull ^ k.height);
    }
  };
};

// Levels of a full mip chain down to 1 x 1, and their bytes at 4 a texel.
std::uint32_t mip_levels(std::uint64_t width, std::uint64_t height);
std::uint64_t mip_chain_bytes(std::uint64_t width, std::uint64_t height);

struct BufferCost {
  std::uint64_t operator()(const BufferKey& k) const { return k.size; }
};
struct TextureCost {
  std::uint64_t operator()(const TextureKey& k) const { return mip_chain_bytes(k.width, k.height); }
};

inline constexpr std::size_t kBuffersPerKey = 12;
inline constexpr std::size_t kTexturesPerKey = 3;
inline constexpr std::uint64_t kPoolBytes = 2'000'000'000;

class VulkanContext;

// The parameter block of a one-dimensional kernel that takes nothing but its count.
struct FlatParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
};

// Three values as the lanes of a uniform vector, the fourth lane 0.
inline std::array<float, 4> lanes(const std::array<float, 3>& v) { return {v[0], v[1], v[2], 0.0f}; }

// A buffer on loan from the context's pool; dropping it gives it back.
class DeviceBuffer final : public film_simulation::PooledBuffer {
 public:
  DeviceBuffer(std::shared_ptr<VulkanContext> context, RawBuffer raw);
  ~DeviceBuffer() override;
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;

  VkBuffer handle() const { return raw_.buffer; }
  std::uint64_t size() const { return raw_.size; }
  std::uint32_t usage() const { return raw_.usage; }
  std::byte* mapped() const { return raw_.mapped; }  // host-visible usages only

 private:
  std::shared_ptr<VulkanContext> context_;
  RawBuffer raw_;
};

// One binding of a pass, in binding order: a buffer, a storage or sampled image view, a
// sampler, or the pass's parameters, which the dispatch writes into a uniform buffer.
struct Bind {
  enum class Kind : std::uint8_t { Buffer, StorageImage, SampledImage, Sampler, Params };
  Kind kind = Kind::Buffer;
  VkBuffer buffer = VK_NULL_HANDLE;
  std::uint64_t size = 0;
  VkImageView view = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  std::vector<std::byte> params;

  static Bind whole(VkBuffer buffer, std::uint64_t size) { return {.kind = Kind::Buffer, .buffer = buffer, .size = size}; }
  static Bind whole(const DeviceBuffer& b) { return whole(b.handle(), b.size()); }
  static Bind image(const GpuImage& image);
  static Bind storage_image(VkImageView view) { return {.kind = Kind::StorageImage, .view = view}; }
  static Bind sampled_image(VkImageView view) { return {.kind = Kind::SampledImage, .view = view}; }
  static Bind sampler_of(VkSampler sampler) { return {.kind = Kind::Sampler, .sampler = sampler}; }
  // A parameter block laid out as the kernel's std140 uniform block.
  template <class P>
  static Bind uniform(const P& p) {
    Bind b{.kind = Kind::Params};
    b.params.resize(sizeof(P));
    std::memcpy(b.params.data(), &p, sizeof(P));
    return b;
  }
};

struct Pipeline {
  std::string label;
  std::span<const Slot> slots;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// A command buffer being recorded. Everything it records is submitted by
// VulkanContext::submit; an encoder dropped before that runs nothing.
class Encoder {
 public:
  Encoder(Encoder&& other) noexcept;
  Encoder& operator=(Encoder&&) = delete;
  ~Encoder();

  VkCommandBuffer commands() const { return commands_; }
  // Keeps what the recorded work uses and the caller gives up before the submission.
  void keep(std::unique_ptr<DeviceBuffer> buffer) { buffers_.push_back(std::move(buffer)); }
  void keep(std::shared_ptr<const void> object) { objects_.push_back(std::move(object)); }
  // Earlier compute, transfer and host writes become visible to later compute, transfer
  // and host accesses.
  void barrier() const;

 private:
  friend class VulkanContext;
  Encoder(VulkanContext* context, VkCommandPool pool, VkCommandBuffer commands)
      : context_(context), pool_(pool), commands_(commands) {}

  VulkanContext* context_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  std::vector<std::unique_ptr<DeviceBuffer>> buffers_;
  std::vector<std::shared_ptr<const void>> objects_;
};

// The device's choice: the first usable candidate of the best type (discrete, integrated,
// virtual, other, then CPU, which only counts when `allow_cpu`).
struct DeviceCandidate {
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  bool usable = false;
};
std::optional<std::size_t> choose_device(std::span<const DeviceCandidate> candidates, bool allow_cpu);
// TALVANE_GPU_ALLOW_CPU: CPU devices count only when it is exactly "1".
bool cpu_devices_allowed(const char* variable_value);
// Whether the folder `dev` holds a node a GPU driver opens: a DRM render node
// (dri/renderD*), an NVIDIA device (nvidia0, nvidiactl) or WSL's dxg. Without one only
// CPU devices can answer a search.
bool gpu_device_node_present(const std::filesystem::path& dev);

class VulkanContext final : public film_simulation::GpuContext, public film_simulation::DeviceCounting {
 public:
  // Negotiates a device of its own; none when no device fits or anything fails while
  // the context is built (the callers then run on the host).
  static std::shared_ptr<VulkanContext> headless();

  struct Key {
   private:
    friend class VulkanContext;
    Key() = default;
  };
  explicit VulkanContext(Key);
  ~VulkanContext() override;
  VulkanContext(const VulkanContext&) = delete;
  VulkanContext& operator=(const VulkanContext&) = delete;

  std::shared_ptr<VulkanContext> handle() { return std::static_pointer_cast<VulkanContext>(shared_from_this()); }

  // Facts of the device, fixed for the context's life.
  const std::string& device_name() const { return device_name_; }
  VkPhysicalDeviceType device_type() const { return device_type_; }
  bool timestamps_supported() const { return timestamps_; }
  float timestamp_period() const { return timestamp_period_; }  // nanoseconds a tick
  bool has_f16() const { return has_f16_; }
  bool float32_filterable() const { return float32_filterable_; }
  bool sync_mode() const { return timing_.has_value(); }
  std::uint32_t max_workgroups_per_dimension() const { return max_workgroups_; }
  std::uint64_t max_storage_buffer_range() const { return max_storage_range_; }
  std::uint32_t max_volume_side() const { return max_volume_; }
  VkDevice device() const { return device_; }

  // The kernel's pipeline: its 16-bit variant for Half when the context built one, else
  // its 32-bit variant. Kernels that need 16-bit floats exist only with them.
  const Pipeline& pipeline(Kernel kernel, Precision precision = Precision::Full) const;
  // The kernel's pipeline at `precision` with its specialisation constants set (constant
  // i to value i), made on first use and kept as long as the context; the passes that use
  // it compile only the code the constants leave live.
  Result<const Pipeline*> specialised(Kernel kernel, Precision precision, std::span<const std::uint32_t> constants);
  bool has_pipeline(Kernel kernel) const;
  std::size_t pipeline_count() const;
  // A 4-byte storage buffer for storage bindings a pass does not use.
  const RawBuffer& dummy_storage() const { return dummy_storage_; }
  // The sampler of 3-D tables (linear filtering, edges clamped), and what a table slot
  // binds when it has no table: a 1 x 1 x 1 volume and a 4-byte warp buffer.
  VkSampler lut3d_sampler() const { return lut3d_sampler_; }
  const RawVolume& lut3d_dummy() const { return lut3d_dummy_; }
  const RawBuffer& pq_dummy() const { return pq_dummy_; }

  // A new volume of side³ texels; with `storage` kernels may also write it.
  Result<RawVolume> create_volume(std::uint32_t side, bool storage);
  // Destroys the volume once the device is done with what has been submitted.
  void retire_volume(const RawVolume& volume);
  // The last two composed tables, by the key of the run each replaces.
  LruCache<std::uint64_t, film_simulation::DeviceLut>& composed_tables() { return composed_; }
  // A storage buffer of constant contents, made from `contents` on first use under
  // `name` and kept for the context's life.
  Result<Bind> constant_buffer(std::string_view name, const std::function<std::vector<std::byte>()>& contents);

  // A pooled buffer of exactly `size` bytes and the usages: the most recently given back
  // one the device is done with, else a new one.
  Result<std::unique_ptr<DeviceBuffer>> acquire_buffer(std::uint64_t size, std::uint32_t usage);
  void release_buffer(RawBuffer raw);
  // Records and submits the copy of a staging buffer's first `bytes` into `destination`;
  // the staging buffer goes back once the copy has run.
  Status write_buffer(VkBuffer destination, std::unique_ptr<DeviceBuffer> staging, std::uint64_t bytes);
  Result<RawTexture> acquire_texture(std::uint32_t width, std::uint32_t height);
  void release_texture(RawTexture texture);

  Result<Encoder> encoder();
  // Records one pass: the bindings pushed in order (parameters written into a uniform
  // buffer the encoder keeps), the frame timestamps of the calling thread, and
  // groups.first x groups.second workgroups.
  Status encode_pass(Encoder& encoder, const Pipeline& pipeline, std::span<const Bind> bindings,
                     std::pair<std::uint32_t, std::uint32_t> groups, std::string_view label);
  // Submits the encoder; compute work counts as a dispatch. The timeline value it signals.
  Result<std::uint64_t> submit(Encoder&& encoder, bool compute = true);
  // One pass in its own submission; in sync mode it waits for the device and is timed.
  Status dispatch(const Pipeline& pipeline, std::span<const Bind> bindings,
                  std::pair<std::uint32_t, std::uint32_t> groups, std::string_view label);
  // The launch of a one-dimensional kernel over n items on this device.
  Launch launch(std::uint64_t n) const { return launch_1d(n, max_workgroups_); }

  // Blocks until the device has reached `value`; "\ngpu poll: {}" when it cannot.
  Status wait(std::uint64_t value);
  Status wait_idle() { return wait(submitted()); }
  std::uint64_t submitted() const { return submitted_.load(std::memory_order_acquire); }
  std::uint64_t completed() const;

  Statistics& counters() { return stats_; }
  const Statistics& counters() const { return stats_; }

  // Defers `destroy` until the device has reached `stamp`.
  void retire(std::uint64_t stamp, std::function<void()> destroy);

  // The device interface of the run driver.
  std::uint32_t max_texture_dimension_2d() const override { return max_texture_; }
  bool supports_half() const override { return has_f16_; }
  bool takes_frame(std::size_t width, std::size_t height) const override;
  // Lowers the largest frame, in pixels, that takes_frame admits, as a smaller device
  // would (tests stand in for one with it).
  void limit_frame_pixels(std::uint64_t pixels) { frame_pixel_limit_.store(pixels, std::memory_order_relaxed); }
  Result<GpuImagePtr> upload(const HostFrame& frame, Precision precision) override;
  Result<HostFrame> download(const GpuImage& image) override;
  Result<GpuImagePtr> convert(const GpuImage& image, Precision precision) override;
  Result<HostFrame> stride_sample(const GpuImage& image, std::size_t n) override;
  Result<GpuImagePtr> stride_sample_on_device(const GpuImage& image, std::size_t n) override;
  Result<std::shared_ptr<film_simulation::DeviceHistogram>> histogram(const GpuImage& image, bool decode, bool rgb,
                                                                      float scale) override;
  Result<std::shared_ptr<const film_simulation::RenderTexture>> texture_from_image(const GpuImage& image) override;
  Result<image_processing::PictureBytes> quantise_to_bytes(const GpuImage& image) override;
  Result<GpuImagePtr> scale_channels(const GpuImage& image,
                                                         const std::array<float, 3>& gains) override;
  Result<std::shared_ptr<const film_simulation::CurveTables>> upload_curve_tables(
      std::span<const film_simulation::Sampled> curves) override;
  Result<std::shared_ptr<const film_simulation::DeviceLut>> upload_lut3d(const film_simulation::Lut3D& table) override;
  Result<GpuImagePtr> apply_curves(const GpuImage& image, const film_simulation::CurveTables& curves,
                                   film_simulation::CurveInput input, const GpuImage& other) override;
  Result<GpuImagePtr> dir_release(const GpuImage& density, const film_simulation::DirConstants& constants) override;
  Result<GpuImagePtr> dir_release_fused(const GpuImage& exposure, const film_simulation::CurveTables& curves,
                                        const film_simulation::DirConstants& constants) override;
  Result<GpuImagePtr> dir_receive(const GpuImage& field, const film_simulation::DirConstants& constants) override;
  Result<GpuImagePtr> apply_boost(const GpuImage& image, float boost_ev, float boost_range, float protect_ev,
                                  float boost_ceiling_ev) override;
  Result<GpuImagePtr> linear_combine(const GpuImage& a, const GpuImage& b, const std::array<float, 3>& k0,
                                     const std::array<float, 3>& k1) override;
  Result<GpuImagePtr> gpu_gaussian_blur(const GpuImage& image, float sigma) override;
  Result<GpuImagePtr> blur_mixture(const GpuImage& image, const film_simulation::ChannelMixture& mixture) override;
  Result<GpuImagePtr> blur_mixture_banded(const GpuImage& field, std::span<const film_simulation::GaussianTerm> terms,
                                          const GpuImage* banded) override;
  Result<GpuImagePtr> print_diffusion(const GpuImage& image, const film_simulation::ChannelMixture& mixture) override;
  Result<GpuImagePtr> apply_lut3d(const GpuImage& image, const film_simulation::DeviceLut& table,
                                  bool tetrahedral) override;
  Result<std::shared_ptr<const film_simulation::DeviceLut>> gpu_bake_spectral_lut(
      const film_simulation::Lut3D& header, std::span<const float> axis,
      const film_simulation::SpectralBakeInputs& inputs, const std::array<float, 3>& preflash,
      float exposure) override;
  Result<GpuImagePtr> project_print(const GpuImage& dyes, const film_simulation::SpectralBakeInputs& inputs,
                                    const std::array<float, 3>& preflash, float exposure) override;
  Result<GpuImagePtr> apply_grain_on_device(const GpuImage& clean, const film_simulation::DeviceGrainModel& model,
                                            const film_simulation::GrainPassOptions& options) override;
  Result<GpuImagePtr> sharpen_on_device(const GpuImage& image, float sigma, float amount, float luma_mix) override;
  std::optional<std::vector<film_simulation::Step>> compose_lut(std::span<const film_simulation::Step>) override;
  Result<GpuImagePtr> run_chain(const GpuImage& source, std::span<const film_simulation::Step> steps) override;
  Result<film_simulation::BandedChainOutput> run_chain_banded(const GpuImage& source,
                                                              std::span<const film_simulation::Step> steps,
                                                              const film_simulation::Fork& fork) override;
  Result<image_processing::PictureBytes> run_chain_to_bytes(const GpuImage& source,
                                                       std::span<const film_simulation::Step> steps) override;
  Result<std::shared_ptr<const film_simulation::RenderTexture>> run_chain_to_texture(
      const GpuImage& source, std::span<const film_simulation::Step> steps) override;
  void reset_statistics() override;
  void begin_frame_timestamps() override;
  std::unique_ptr<film_simulation::FrameTimestamps> end_frame_timestamps() override;
  std::string statistics() const override { return stats_.line(); }
  std::uint64_t pool_held_bytes() const override { return stats_.pool_idle_bytes.load(std::memory_order_relaxed); }
  std::optional<std::string> kernel_report() const override;
  // The development's kernels on this context; registered with the develop layer as its
  // device factory by the first context that starts.
  std::shared_ptr<imageload::DevelopDevice> develop_device();
  static void register_develop_device();
  Result<std::optional<film_simulation::FusedFrame>> fuse_exposures(const GpuImage& frame,
                                                                   const film_simulation::FusionParams& params,
                                                                   float keep, float amount,
                                                                   float saturation) override;
  Result<std::optional<GpuImagePtr>> fusion_apply(const GpuImage& frame, const film_simulation::FusionModel& model,
                                                  const film_simulation::exposure_fusion::Placement& placement,
                                                  float keep, float amount, float saturation) override;

 private:
  struct FrameRecord {
    std::vector<std::string> labels;
    VkQueryPool queries = VK_NULL_HANDLE;
    std::uint32_t next = 0;
    bool overflowed = false;
  };
  struct CommandSlot {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    std::uint64_t stamp = 0;
  };
  struct Retired {
    std::uint64_t stamp = 0;
    std::function<void()> destroy;
  };
  friend class Encoder;
  friend class FrameTiming;

  Status build(bool allow_cpu, bool sync);
  Status build_pipelines();
  Result<VkPipeline> compile(const KernelInfo& kernel, bool half, VkPipelineLayout layout,
                             std::span<const std::uint32_t> constants) const;
  Result<RawBuffer> create_buffer(std::uint64_t size, std::uint32_t usage);
  void destroy_buffer(const RawBuffer& raw);
  Result<RawTexture> create_texture(std::uint32_t width, std::uint32_t height);
  void destroy_texture(const RawTexture& texture);
  void destroy_volume(const RawVolume& volume);
  Status build_table_defaults();
  std::optional<std::uint32_t> memory_type(std::uint32_t allowed, VkMemoryPropertyFlags required,
                                           VkMemoryPropertyFlags preferred) const;
  Result<VkDeviceMemory> allocate(const VkMemoryRequirements& needs, bool host_visible, bool host_read);
  void return_command_slot(CommandSlot slot);
  void collect_retired();
  // The calling thread's two timestamp queries for a pass, when its frame is timed.
  std::optional<std::pair<VkQueryPool, std::uint32_t>> frame_queries(std::string_view label);
  void destroy_queries(std::uint64_t stamp, VkQueryPool pool);

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  std::uint32_t queue_family_ = 0;
  VkSemaphore timeline_ = VK_NULL_HANDLE;
  PFN_vkCmdPushDescriptorSetKHR push_descriptors_ = nullptr;
  VkPhysicalDeviceMemoryProperties memory_{};

  std::string device_name_;
  VkPhysicalDeviceType device_type_ = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  bool has_f16_ = false;
  bool float32_filterable_ = false;
  bool timestamps_ = false;
  float timestamp_period_ = 0.0f;
  std::uint64_t timestamp_mask_ = ~std::uint64_t{0};
  std::uint32_t max_workgroups_ = 0;
  std::uint32_t max_texture_ = 0;
  std::uint32_t max_volume_ = 0;
  std::uint64_t max_storage_range_ = 0;
  std::uint64_t max_uniform_range_ = 0;
  std::atomic<std::uint64_t> frame_pixel_limit_{UINT64_MAX};

  std::vector<Pipeline> single_;  // by kernel; empty handles where a kernel is not built
  std::vector<Pipeline> half_;
  struct SpecialisedKey {
    Kernel kernel;
    bool half;
    std::vector<std::uint32_t> constants;
    auto operator<=>(const SpecialisedKey&) const = default;
  };
  std::mutex specialised_mutex_;
  std::map<SpecialisedKey, Pipeline> specialised_;  // sharing their layouts with the base pipelines
  RawBuffer dummy_storage_;
  VkSampler lut3d_sampler_ = VK_NULL_HANDLE;
  RawVolume lut3d_dummy_;
  RawBuffer pq_dummy_;

  std::optional<KernelTiming> timing_;  // sync mode only
  Statistics stats_;

  std::mutex queue_mutex_;
  std::atomic<std::uint64_t> submitted_{0};

  std::mutex buffer_mutex_;
  BoundedPool<BufferKey, RawBuffer, BufferCost> buffer_pool_;
  std::mutex texture_mutex_;
  BoundedPool<TextureKey, RawTexture, TextureCost> texture_pool_;
  std::mutex command_mutex_;
  std::vector<CommandSlot> command_slots_;
  std::mutex retired_mutex_;
  std::vector<Retired> retired_;
  LruCache<std::uint64_t, film_simulation::DeviceLut> composed_{2};
  std::mutex constants_mutex_;
  std::unordered_map<std::string, RawBuffer> constants_;
  std::mutex frames_mutex_;
  std::unordered_map<std::thread::id, FrameRecord> frames_;
};

}  // namespace talvane::gpu
