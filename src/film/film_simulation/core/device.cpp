/*
 * Changes an image's precision on the device only when needed; a caller asking for half precision
 * must check the result's precision.
 */
#include "film_simulation/core/device.hpp"

namespace talvane::film_simulation {

Result<std::shared_ptr<const GpuImage>> convert_precision(GpuContext& gpu, const std::shared_ptr<const GpuImage>& image,
                                                          Precision precision) {
  if (image->precision() == precision) return image;
  if (precision == Precision::Half && !gpu.supports_half()) return image;
  return gpu.convert(*image, precision);
}

}  // namespace talvane::film_simulation
