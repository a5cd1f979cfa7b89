#version 450
// The paper's log exposure from a frame of spectral integrals: (sum + preflash) x
// exposure, taken to log10, -10 where nothing is lit (not a number included).
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { float src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  float exposure;
  uint pad;
  vec4 preflash;  // lanes x, y, z by name: a dynamic index into a uniform vector is avoided
} p;

float logged(float v) { return v > 0.0 ? log(v) * 0.4342944819032518 : -10.0; }

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
  precise float r = (src[s] + p.preflash.x) * p.exposure;
  precise float g = (src[s + 1u] + p.preflash.y) * p.exposure;
  precise float b = (src[s + 2u] + p.preflash.z) * p.exposure;
  dst[s] = texel(logged(r));
  dst[s + 1u] = texel(logged(g));
  dst[s + 2u] = texel(logged(b));
}
