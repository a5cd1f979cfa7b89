#pragma once
// Luminance and channel histograms of a device image for the scan analysis, counted on
// the device and collected later without blocking. They count as the host's analysis
// does: the Rec. 709 luma of the values (decoded from sRGB first when asked) times a
// scale, clamped to 0 … 1 and binned on the encoded axis; each channel clamped to 0 … 1
// into min(⌊256 v⌋, 255). NaN counts as 0.
#include <memory>
#include <optional>

#include "film_simulation/scan/scan_analysis.hpp"
#include "gpu/context.hpp"

namespace talvane::gpu {

using film_simulation::Histogram;
using film_simulation::RgbHistograms;

// Counts on their way back from the device.
class PendingHistogram final : public film_simulation::DeviceHistogram {
 public:
  PendingHistogram(std::shared_ptr<VulkanContext> context, std::unique_ptr<DeviceBuffer> staging, bool rgb,
                   std::uint64_t stamp);

  // Takes the counts when the device has written them; never blocks. True once taken.
  bool poll() override;
  bool delivered() const { return luma_.has_value(); }
  const std::optional<Histogram>& luma() const override { return luma_; }
  const std::optional<RgbHistograms>& channels() const override { return channels_; }

 private:
  std::shared_ptr<VulkanContext> context_;
  std::unique_ptr<DeviceBuffer> staging_;
  bool rgb_;
  std::uint64_t stamp_;
  std::optional<Histogram> luma_;
  std::optional<RgbHistograms> channels_;
};

// One histogram of the whole image: luma of the values (of their sRGB decoding with
// `decode`) times `scale`, and with `rgb` the channels of the values as they are.
Result<PendingHistogram> luma_histogram(VulkanContext& context, const GpuImage& image, bool decode, bool rgb,
                                        float scale);

struct CollectedHistograms {
  Histogram first_luma{};
  Histogram second_luma{};
  std::optional<RgbHistograms> channels;  // the second histogram's
};

// Both histograms once both have come back, else none; never blocks.
std::optional<CollectedHistograms> collect_histogram(PendingHistogram& first, PendingHistogram& second);

}  // namespace talvane::gpu
