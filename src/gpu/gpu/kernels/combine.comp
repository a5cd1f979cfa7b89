#version 450
// a x k0 + b x k1 per channel, the two products added in that order.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer A { texel a[]; };
layout(std430, binding = 1) readonly buffer B { texel b[]; };
layout(std430, binding = 2) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 3) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
  vec4 k0;
  vec4 k1;
} p;

float mix_of(uint s, float f0, float f1) {
  precise float v = float(a[s]) * f0 + float(b[s]) * f1;
  return v;
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
  dst[s] = texel(mix_of(s, p.k0.x, p.k1.x));
  dst[s + 1u] = texel(mix_of(s + 1u, p.k0.y, p.k1.y));
  dst[s + 2u] = texel(mix_of(s + 2u, p.k0.z, p.k1.z));
}
