#version 450
// Packed 8-bit RGBA words: the little-endian bytes R, G, B, 255.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { uint dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
} p;

// clamp(v x 255, 0, 255) truncated toward zero, as the host quantises; NaN gives 0.
uint level(float v) {
  float s = v * 255.0;
  return s > 0.0 ? uint(min(s, 255.0)) : 0u;
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
  dst[i] = level(float(src[s])) | (level(float(src[s + 1u])) << 8) | (level(float(src[s + 2u])) << 16) | 0xff000000u;
}
