#version 450
// Capture sharpening's result: each pixel's RGB scaled by 1 + mask x (estimate / max(y,
// 1e-9) - 1), negatives and NaN to 0; the source itself when the mask flag is unset.
#include "common.glsl"
#include "capture.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { float src[]; };
layout(std430, binding = 1) readonly buffer Y { float y[]; };
layout(std430, binding = 2) readonly buffer Estimate { float estimate[]; };
layout(std430, binding = 3) readonly buffer Mask { float mask[]; };
layout(std430, binding = 4) readonly buffer Flag { uint flag[]; };
layout(std430, binding = 5) writeonly buffer Dst { float dst[]; };
layout(std140, binding = 6) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  if (flag[0] == 0u) {
    for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = src[3u * i + c];
    return;
  }
  precise float factor = (estimate[i] / guarded(y[i]) - 1.0) * mask[i] + 1.0;
  for (uint c = 0u; c < 3u; ++c) {
    precise float v = src[3u * i + c] * factor;
    dst[3u * i + c] = v > 0.0 ? v : 0.0;
  }
}
