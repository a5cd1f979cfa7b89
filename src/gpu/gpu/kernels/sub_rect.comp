#version 450
// A rectangle of an image, texel for texel.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint dst_width;
  uint src_width;
  uint x0;
  uint y0;
  uint pad0;
  uint pad1;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint dx = i % p.dst_width;
  uint dy = i / p.dst_width;
  uint s = ((p.y0 + dy) * p.src_width + p.x0 + dx) * 3u;
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = src[s + c];
}
