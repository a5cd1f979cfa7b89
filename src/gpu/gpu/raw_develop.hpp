#pragma once
// The raw development on the device, the host development's twin: the mosaic uploaded
// once as packed 16-bit photosites, normalised, its blown photosites optionally rebuilt,
// demosaiced with RCD (or binned 2 x 2 at half size), blended, taken through the camera
// matrix with the highlight boost and written in the raw's orientation, all in one
// submission. The result stays on the device.
#include <memory>

#include "gpu/context.hpp"
#include "raw_processing/raw_processing.hpp"

namespace talvane::gpu {

// A new 32-bit image of the oriented development. The mosaic is at least 2 x 2 photosites
// of a Bayer layout 0 to 3 and holds width x height samples.
Result<GpuImagePtr> demosaic_on_device(VulkanContext& context, const raw_decode::BayerMosaic& mosaic,
                                       const raw_processing::WhiteBalanceFacts& wb, raw_processing::DevelopMode mode,
                                       raw_processing::HighlightMode highlights, std::int32_t flip, float boost);

}  // namespace talvane::gpu
