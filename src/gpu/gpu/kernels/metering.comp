#version 450
// The metering thumbnail: the nearest source pixel of each thumbnail pixel, clamped to 0 … 1.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { float dst[]; };
layout(std140, binding = 2) uniform Params {
  uint dst_w;
  uint dst_h;
  uint src_w;
  uint src_h;
  float ratio_x;
  float ratio_y;
  uint n;
  uint row_stride;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint x = i % p.dst_w;
  uint y = i / p.dst_w;
  // A multiply of a sum, floored: the same float as the host's.
  precise float fx = (float(x) + 0.5) * p.ratio_x;
  precise float fy = (float(y) + 0.5) * p.ratio_y;
  uint sx = min(uint(fx), p.src_w - 1u);
  uint sy = min(uint(fy), p.src_h - 1u);
  uint s = (sy * p.src_w + sx) * 3u;
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = unit(float(src[s + c]));
}
