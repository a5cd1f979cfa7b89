#version 450
// Level 0 of a render texture from an image; the 8-bit store rounds to nearest.
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(binding = 1, rgba8) writeonly uniform image2D dst;
layout(std140, binding = 2) uniform Params {
  uint width;
  uint height;
  uint pad0;
  uint pad1;
} p;

void main() {
  uvec2 xy = gl_GlobalInvocationID.xy;
  if (xy.x >= p.width || xy.y >= p.height) return;
  uint i = (xy.y * p.width + xy.x) * 3u;
  imageStore(dst, ivec2(xy), vec4(unit(float(src[i])), unit(float(src[i + 1u])), unit(float(src[i + 2u])), 1.0));
}
