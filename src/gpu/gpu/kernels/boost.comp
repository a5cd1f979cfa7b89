#version 450
// The highlight boost: pixels whose largest channel exceeds the protected level lifted
// by one factor for all three channels.
#include "common.glsl"
#include "film_math.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
  vec4 curve;  // protected level, rate above it, exponent at the ceiling, lift
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
  vec3 v = boost_pixel(vec3(float(src[s]), float(src[s + 1u]), float(src[s + 2u])), p.curve);
  dst[s] = texel(v.x);
  dst[s + 1u] = texel(v.y);
  dst[s + 2u] = texel(v.z);
}
