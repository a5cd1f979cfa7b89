#version 450
// An image at the other texel precision, each value converted through 32-bit float.
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
#extension GL_EXT_shader_16bit_storage : require
#include "common.glsl"

#ifdef FROM_F16
#define from_t float16_t
#else
#define from_t float
#endif
#ifdef INTO_F16
#define into_t float16_t
#else
#define into_t float
#endif

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { from_t src[]; };
layout(std430, binding = 1) writeonly buffer Dst { into_t dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = into_t(float(src[3u * i + c]));
}
