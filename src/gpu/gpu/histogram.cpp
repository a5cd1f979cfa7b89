/*
 * Counts an image's histograms on the device and hands them over once they have arrived.
 * luma_histogram records clear, count and copy in one submission and returns a PendingHistogram
 * holding the staging buffer and the submission's value. Its poll compares that value with the
 * context's progress and copies the counts out once. collect_histogram joins two such results.
 */
#include "gpu/histogram.hpp"

#include <cstring>
#include <span>

#include "gamut/srgb_transfer.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu {

namespace {

using film_simulation::SCAN_BINS;

// Eight four-byte fields in the order the kernel reads them, 32 bytes in all.
struct HistogramParams {
  std::uint32_t n = 0;
  std::uint32_t row_stride = 0;
  std::uint32_t decode = 0;
  std::uint32_t rgb = 0;
  float scale = 1.0f;
  std::uint32_t bins = SCAN_BINS;
  std::uint32_t pad2 = 0;
  std::uint32_t pad3 = 0;
};
static_assert(sizeof(HistogramParams) == 32);

template <class Table>
std::vector<std::byte> bytes_of(const Table& table) {
  const auto bytes = std::as_bytes(std::span(table));
  return {bytes.begin(), bytes.end()};
}

}  // namespace

// The context is held as well as the buffer; being declared first, it is destroyed after the
// staging buffer.
PendingHistogram::PendingHistogram(std::shared_ptr<VulkanContext> context, std::unique_ptr<DeviceBuffer> staging,
                                   bool rgb, std::uint64_t stamp)
    : context_(std::move(context)), staging_(std::move(staging)), rgb_(rgb), stamp_(stamp) {}

bool PendingHistogram::poll() {
  // Has to come first: after delivery the staging buffer is gone and must not be touched again.
  if (delivered()) return true;
  if (context_->completed() < stamp_) return false;
  const std::byte* counts = staging_->mapped();
  Histogram luma;
  // The luma counts come first, then channel c at (c + 1) x sizeof(Histogram), so the last channel
  // starts three histograms in.
  std::memcpy(luma.data(), counts, sizeof luma);
  if (rgb_) {
    RgbHistograms channels;
    for (std::size_t c = 0; c < 3; ++c)
      std::memcpy(channels[c].data(), counts + (c + 1) * sizeof(Histogram), sizeof(Histogram));
    channels_ = channels;
  }
  // Set after the channels, since delivered() looks at the luma alone.
  luma_ = luma;
  staging_.reset();
  return true;
}

Result<PendingHistogram> luma_histogram(VulkanContext& context, const GpuImage& image, bool decode, bool rgb,
                                        float scale) {
  // Bin k's lower edge: the smallest linear value whose sRGB code is at least k.
  auto edges = context.constant_buffer("bin edges", [] { return bytes_of(gamut::SRGB_ENCODE_TABLE->thresholds); });
  if (!edges) return fail(edges.error());
  auto decoded = context.constant_buffer("srgb decode", [] { return bytes_of(*gamut::SRGB_DECODE_TABLE); });
  if (!decoded) return fail(decoded.error());

  // One histogram for luma, and three more with `rgb`.
  const std::uint64_t bytes = (rgb ? 4 : 1) * sizeof(Histogram);
  auto counts = context.acquire_buffer(bytes, kStorage | kCopySource | kCopyDestination);
  if (!counts) return fail(counts.error());
  auto staging = context.acquire_buffer(bytes, kMapRead);
  if (!staging) return fail(staging.error());

  const std::uint64_t n = std::uint64_t{image.width()} * image.height();
  const Launch launch = context.launch(n);
  const HistogramParams params{static_cast<std::uint32_t>(n), launch.row_stride, decode ? 1u : 0u, rgb ? 1u : 0u,
                               scale};
  const Bind bindings[] = {Bind::image(image), Bind::whole(**counts), *edges, *decoded, Bind::uniform(params)};
  auto encoder = context.encoder();
  if (!encoder) return fail(encoder.error());
  encoder->barrier();
  // A pooled buffer may still hold old counts, so it is zeroed before the pass; the barrier after
  // the pass orders the counting before the copy.
  vkCmdFillBuffer(encoder->commands(), (*counts)->handle(), 0, bytes, 0);
  if (auto s = context.encode_pass(*encoder, context.pipeline(Kernel::Histogram, image.precision()), bindings,
                                   {launch.x, launch.y}, "histogram");
      !s)
    return fail(s.error());
  encoder->barrier();
  const VkBufferCopy region{0, 0, bytes};
  vkCmdCopyBuffer(encoder->commands(), (*counts)->handle(), (*staging)->handle(), 1, &region);
  encoder->barrier();
  // The function returns before the device has finished, so the encoder takes over the counts
  // buffer, while the staging buffer goes to the result.
  encoder->keep(std::move(*counts));
  auto value = context.submit(std::move(*encoder));
  if (!value) return fail(value.error());
  return PendingHistogram(context.handle(), std::move(*staging), rgb, *value);
}

std::optional<CollectedHistograms> collect_histogram(PendingHistogram& first, PendingHistogram& second) {
  // Both are polled before either is tested, so one that is ready is taken even while the other is
  // still pending. Repeated calls are harmless, as a delivered histogram just reports true.
  const bool a = first.poll();
  const bool b = second.poll();
  if (!a || !b) return std::nullopt;
  return CollectedHistograms{*first.luma(), *second.luma(), second.channels()};
}

}  // namespace talvane::gpu
