#pragma once
// The compute device as the pipeline sees it. A back end (the Vulkan one, or a host
// emulation in tests) derives from GpuContext and from the opaque device objects below;
// the run driver and the stages only hold and pass them.
//
// Conventions: every operation that touches the device returns its error as text;
// images are immutable once made and shared by reference counting.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "film_simulation/core/gaussian_term.hpp"
#include "film_simulation/core/precision.hpp"
#include "film_simulation/core/step.hpp"
#include "image_processing/bytes.hpp"
#include "image_processing/host_frame.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation {

class GpuContext;
class Sampled;
struct Lut3D;
struct FusionModel;
struct FusionParams;
namespace exposure_fusion {
struct Placement;
}

// A buffer of device memory that goes back to the device's pool when it is dropped.
class PooledBuffer {
 public:
  virtual ~PooledBuffer() = default;
};

// Height x width x 3 texels at one precision, in a pooled buffer.
class GpuImage {
 public:
  GpuImage(std::shared_ptr<GpuContext> context, std::unique_ptr<PooledBuffer> buffer, std::size_t width,
           std::size_t height, Precision precision)
      : context_(std::move(context)),
        buffer_(std::move(buffer)),
        width_(width),
        height_(height),
        precision_(precision) {}

  GpuContext& context() const { return *context_; }
  const std::shared_ptr<GpuContext>& context_handle() const { return context_; }
  const PooledBuffer& buffer() const { return *buffer_; }
  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  Precision precision() const { return precision_; }
  std::uint64_t bytes() const { return std::uint64_t{width_} * height_ * 3 * texel_bytes(precision_); }

 private:
  std::shared_ptr<GpuContext> context_;
  std::unique_ptr<PooledBuffer> buffer_;
  std::size_t width_;
  std::size_t height_;
  Precision precision_;
};

// A quantised frame on the device that the window can draw.
class RenderTexture {
 public:
  virtual ~RenderTexture() = default;
  virtual std::size_t width() const = 0;
  virtual std::size_t height() const = 0;
};

struct CurveTables {
  virtual ~CurveTables() = default;
};

struct DeviceLut {
  virtual ~DeviceLut() = default;
};

struct TimestampSummary {
  std::uint64_t passes = 0;
  float busy_ms = 0.0f;  // the passes' own time, summed
  float span_ms = 0.0f;  // from the first pass's start to the last one's end
};

struct PassTime {
  std::string label;
  float ms = 0.0f;
};

struct LabelTime {
  std::string label;
  float total_ms = 0.0f;
  std::uint64_t count = 0;
};

// The device's per-pass timestamps of one run, read back asynchronously.
struct FrameTimestamps {
  virtual ~FrameTimestamps() = default;
  // Never blocks: the summary on the call that finds the device done with the run, which
  // fills per_pass (in pass order) and per_label (largest total first); none otherwise.
  virtual std::optional<TimestampSummary> read() = 0;

  std::vector<PassTime> per_pass;
  std::vector<LabelTime> per_label;
};

// What the DIR coupler passes read: the silver a layer developed (offset + sign x
// density), the donors' and the receivers' Langmuir saturation x (1 + a r) / (1 + a x)
// with a = knee and r = reference (a = 0: none), and the coupler matrix (donor row,
// receiver column, already scaled). A reversal film receives: its arrived inhibitor is
// saturated on the receiving side.
struct DirConstants {
  std::array<float, 3> silver_offset{};
  float silver_sign = 1.0f;
  std::array<float, 3> donor_knee{};
  std::array<float, 3> donor_reference{};
  std::array<float, 3> receiver_knee{};
  std::array<float, 3> receiver_reference{};
  std::array<std::array<float, 3>, 3> matrix{};
  bool receives = false;
};

// What a fused chain needs to release the DIR inhibitor from its own output: the film's
// measured curves, the release constants, and the rows a band of the banded release
// sums (1 when the spread stays at full resolution: no band means).
struct Fork {
  std::uint32_t ladder_factor = 1;
  std::shared_ptr<const CurveTables> curves;
  DirConstants constants;
};

// The inhibitor a forked chain released beside its output, at the output's precision;
// both images go back to the pool when the record is dropped.
struct ReleasedField {
  std::shared_ptr<const GpuImage> full;    // the inhibitor each pixel released
  std::shared_ptr<const GpuImage> banded;  // ⌈height / rows⌉ x width band means; only when rows > 1
};

struct BandedChainOutput {
  std::shared_ptr<const GpuImage> image;
  ReleasedField released;
};

// A Gaussian mixture for each channel (R, G, B): term j of the three lists is one
// component, its sigmas in pixels; `deflected` is the share of the light a diffusion
// filter deflects, read by print diffusion only.
struct ChannelMixture {
  std::array<std::vector<GaussianTerm>, 3> terms;
  float deflected = 0.0f;
};

// The spectral inputs of the print-exposure bake and the exact print: the film's channel
// density (81 x 3, cyan, magenta, yellow columns) and base density (81) with the base's
// weight, the filtered lamp (81), the paper's sensitivity (81 x 3) and the mid-grey scale
// of the sum.
struct SpectralBakeInputs {
  std::vector<float> channel_density;
  std::vector<float> base_density;
  std::vector<float> illuminant;
  std::vector<float> response;
  float base_factor = 1.0f;
  float scale = 1.0f;
};

// The grain stage's particle model as the device draws it: each channel's density curve
// (x samples, `points` per channel, channel after channel, `sign` x the clean density) and
// its sub-layers' densities there (y samples, `points` per sub-layer, sub-layer after
// sub-layer within a channel); per channel and sub-layer (at most four) the floor added to
// the curve, the ceiling of the variance law and 1 / the particle count; per channel the
// law's uniformity, the random stream, the spread sigma of the grain in pixels and the
// minimum density.
struct DeviceGrainModel {
  std::vector<float> xs;
  std::vector<float> ys;
  std::uint64_t points = 0;
  std::uint64_t sublayers = 0;
  std::array<std::array<float, 4>, 3> floor{};
  std::array<std::array<float, 4>, 3> ceiling{};
  std::array<std::array<float, 4>, 3> inv_particles{};
  float sign = 1.0f;
  std::array<float, 3> uniformity{};
  std::array<std::uint32_t, 3> stream{};
  std::array<float, 3> blur_radius{};
  std::array<float, 3> density_min{};
};

// How the drawn grain is finished: acutance (radius in pixels, amount), the grain blur's
// sigma in pixels, the share of the grain common to the three channels, and whether the
// grain alone is processed and laid over the clean image; `origin` is the frame's first
// column and row in the full picture, where the random numbers are drawn.
struct GrainPassOptions {
  bool acutance_on = false;
  float acutance_radius = 0.0f;
  float acutance_amount = 0.0f;
  float blur_radius = 0.0f;
  float luma_mix = 0.0f;
  bool grain_only = false;
  std::array<std::uint32_t, 2> origin{};
};

// An exposure-fused frame with the model fitted on it, which other rectangles of the same
// picture reuse.
struct FusedFrame {
  std::shared_ptr<const GpuImage> image;
  std::shared_ptr<const FusionModel> model;
};

class GpuContext : public std::enable_shared_from_this<GpuContext> {
 public:
  virtual ~GpuContext() = default;

  virtual std::uint32_t max_texture_dimension_2d() const = 0;
  virtual bool supports_half() const = 0;
  // Whether frames of this size fit the device's buffer bindings; runs of larger frames
  // take the host path.
  virtual bool takes_frame(std::size_t width, std::size_t height) const = 0;

  virtual Result<std::shared_ptr<const GpuImage>> upload(const HostFrame& frame, Precision precision) = 0;
  virtual Result<HostFrame> download(const GpuImage& image) = 0;
  // The "precision convert" pass: a new image of the same size at `precision`.
  virtual Result<std::shared_ptr<const GpuImage>> convert(const GpuImage& image, Precision precision) = 0;
  // Every n-th pixel of both directions, sampled on the device and downloaded.
  virtual Result<HostFrame> stride_sample(const GpuImage& image, std::size_t n) = 0;
  virtual Result<std::shared_ptr<const RenderTexture>> texture_from_image(const GpuImage& image) = 0;
  // Packed 8-bit RGBA (alpha 255): clamp(v x 255, 0, 255) truncated, as the host does.
  virtual Result<image_processing::PictureBytes> quantise_to_bytes(const GpuImage& image) = 0;
  // Channel c times gains[c] ("channel scale").
  virtual Result<std::shared_ptr<const GpuImage>> scale_channels(const GpuImage& image,
                                                                 const std::array<float, 3>& gains) = 0;

  // Three curves of a curve set on the device, each read there as Sampled::at reads it
  // on the host.
  virtual Result<std::shared_ptr<const CurveTables>> upload_curve_tables(std::span<const Sampled> curves) = 0;
  // A baked table on the device.
  virtual Result<std::shared_ptr<const DeviceLut>> upload_lut3d(const Lut3D& table) = 0;
  // Every channel through its curve (densities never below 0), the curve's abscissa
  // taken as `input` says; `other` is the field of Log10Less and is read only then.
  virtual Result<std::shared_ptr<const GpuImage>> apply_curves(const GpuImage& image, const CurveTables& curves,
                                                               CurveInput input, const GpuImage& other) = 0;
  // The inhibitor the layers release at a frame of densities.
  virtual Result<std::shared_ptr<const GpuImage>> dir_release(const GpuImage& density,
                                                              const DirConstants& constants) = 0;
  // The undiffused inhibitor of an exposure: its log10 read through the film's curves,
  // then released.
  virtual Result<std::shared_ptr<const GpuImage>> dir_release_fused(const GpuImage& exposure,
                                                                    const CurveTables& curves,
                                                                    const DirConstants& constants) = 0;
  // The receivers' saturation of an arrived inhibitor field.
  virtual Result<std::shared_ptr<const GpuImage>> dir_receive(const GpuImage& field, const DirConstants& constants) = 0;
  // The highlight boost of these settings; "a highlight boost that is the identity" when
  // it would change nothing.
  virtual Result<std::shared_ptr<const GpuImage>> apply_boost(const GpuImage& image, float boost_ev,
                                                              float boost_range, float protect_ev,
                                                              float boost_ceiling_ev) = 0;

  // a x k0 + b x k1 per channel.
  virtual Result<std::shared_ptr<const GpuImage>> linear_combine(const GpuImage& a, const GpuImage& b,
                                                                 const std::array<float, 3>& k0,
                                                                 const std::array<float, 3>& k1) = 0;
  // One Gaussian of `sigma` pixels, unit gain; "a lens blur at sigma {}" unless sigma > 0.
  virtual Result<std::shared_ptr<const GpuImage>> gpu_gaussian_blur(const GpuImage& image, float sigma) = 0;
  // Channel c blurred by its own term list, over a decimation ladder for wide terms.
  virtual Result<std::shared_ptr<const GpuImage>> blur_mixture(const GpuImage& image,
                                                               const ChannelMixture& mixture) = 0;
  // The same with one term list for the three channels; `banded` (or null) holds the band
  // means a forked run wrote for the ladder's first decimation.
  virtual Result<std::shared_ptr<const GpuImage>> blur_mixture_banded(const GpuImage& field,
                                                                      std::span<const GaussianTerm> terms,
                                                                      const GpuImage* banded) = 0;
  // Log10 exposures diffused in linear light by the mixture and its deflected share.
  virtual Result<std::shared_ptr<const GpuImage>> print_diffusion(const GpuImage& image,
                                                                  const ChannelMixture& mixture) = 0;
  // Every pixel through an uploaded table, tetrahedrally or by the sampler's trilinear read.
  virtual Result<std::shared_ptr<const GpuImage>> apply_lut3d(const GpuImage& image, const DeviceLut& table,
                                                              bool tetrahedral) = 0;
  // The print-exposure table baked on the device over `axis` (the header's resolution of
  // values, one axis for the three channels), read back through the header's warp.
  virtual Result<std::shared_ptr<const DeviceLut>> gpu_bake_spectral_lut(const Lut3D& header,
                                                                         std::span<const float> axis,
                                                                         const SpectralBakeInputs& inputs,
                                                                         const std::array<float, 3>& preflash,
                                                                         float exposure) = 0;
  // The exact print of a frame of film dye densities, pixel by pixel: each pixel's
  // spectral integral, then log10((integral + preflash) x exposure), -10 where that is not
  // above 0, at the dyes' precision; a NaN band of the inputs is silenced as for the bake.
  virtual Result<std::shared_ptr<const GpuImage>> project_print(const GpuImage& dyes,
                                                                const SpectralBakeInputs& inputs,
                                                                const std::array<float, 3>& preflash,
                                                                float exposure) = 0;
  // A density image grained by the model's Gaussian statistics and finished as asked.
  virtual Result<std::shared_ptr<const GpuImage>> apply_grain_on_device(const GpuImage& clean,
                                                                        const DeviceGrainModel& model,
                                                                        const GrainPassOptions& options) = 0;
  // The unsharp mask of a display-encoded image in linear light; "an unsharp mask at
  // sigma {}" unless sigma > 0.
  virtual Result<std::shared_ptr<const GpuImage>> sharpen_on_device(const GpuImage& image, float sigma, float amount,
                                                                    float luma_mix) = 0;

  // Table steps composed into device tables; none leaves the steps as they are.
  virtual std::optional<std::vector<Step>> compose_lut(std::span<const Step> steps) = 0;
  // One pass of the pointwise chain kernel.
  virtual Result<std::shared_ptr<const GpuImage>> run_chain(const GpuImage& source, std::span<const Step> steps) = 0;
  virtual Result<BandedChainOutput> run_chain_banded(const GpuImage& source, std::span<const Step> steps,
                                                     const Fork& fork) = 0;
  virtual Result<image_processing::PictureBytes> run_chain_to_bytes(const GpuImage& source,
                                                                    std::span<const Step> steps) = 0;
  virtual Result<std::shared_ptr<const RenderTexture>> run_chain_to_texture(const GpuImage& source,
                                                                            std::span<const Step> steps) = 0;

  // Clears the kernel timing table and the dispatch and pool counters.
  virtual void reset_statistics() = 0;
  virtual void begin_frame_timestamps() = 0;
  virtual std::unique_ptr<FrameTimestamps> end_frame_timestamps() = 0;
  // The counters in one line.
  virtual std::string statistics() const = 0;
  // The kernel timing table, in the synchronous timing mode only.
  virtual std::optional<std::string> kernel_report() const = 0;
  // Bytes of the idle buffers and textures the pools keep for reuse.
  virtual std::uint64_t pool_held_bytes() const { return 0; }


  // Exposure fusion fitted on the whole frame and applied to it, and a fitted model
  // applied to a frame at its placement; none on a back end without them, where the HDR
  // stage runs on the host.
  virtual Result<std::optional<FusedFrame>> fuse_exposures(const GpuImage&, const FusionParams&, float /*keep*/,
                                                           float /*amount*/, float /*saturation*/) {
    return std::optional<FusedFrame>{};
  }
  virtual Result<std::optional<std::shared_ptr<const GpuImage>>> fusion_apply(const GpuImage&, const FusionModel&,
                                                                              const exposure_fusion::Placement&,
                                                                              float /*keep*/, float /*amount*/,
                                                                              float /*saturation*/) {
    return std::optional<std::shared_ptr<const GpuImage>>{};
  }
};

// The same image when its precision matches, or when half precision is asked of a device
// without it; otherwise a converted copy.
Result<std::shared_ptr<const GpuImage>> convert_precision(GpuContext& gpu, const std::shared_ptr<const GpuImage>& image,
                                                          Precision precision);

}  // namespace talvane::film_simulation
