#version 450
// Each channel times its own factor.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
  vec4 factor;  // lanes x, y, z by name: a dynamic index into a uniform vector is avoided
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
  dst[s] = texel(float(src[s]) * p.factor.x);
  dst[s + 1u] = texel(float(src[s + 1u]) * p.factor.y);
  dst[s + 2u] = texel(float(src[s + 2u]) * p.factor.z);
}
