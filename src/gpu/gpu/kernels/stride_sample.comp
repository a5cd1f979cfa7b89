#version 450
// The top-left pixel of every stride x stride block, texel for texel.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint out_width;
  uint stride;
  uint src_width;
  uint pad0;
  uint pad1;
  uint pad2;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint x = (i % p.out_width) * p.stride;
  uint y = (i / p.out_width) * p.stride;
  uint s = (y * p.src_width + x) * 3u;
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = src[s + c];
}
