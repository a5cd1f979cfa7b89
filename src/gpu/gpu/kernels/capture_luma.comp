#version 450
// Capture sharpening's planes from the picture: luminance, its L* and the estimate the
// deconvolution starts from.
#include "common.glsl"
#include "capture.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { float src[]; };
layout(std430, binding = 1) writeonly buffer Y { float y[]; };
layout(std430, binding = 2) writeonly buffer Lstar { float lstar[]; };
layout(std430, binding = 3) writeonly buffer Estimate { float estimate[]; };
layout(std140, binding = 4) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  float v = luminance(src[3u * i], src[3u * i + 1u], src[3u * i + 2u]);
  y[i] = v;
  lstar[i] = lightness(v);
  estimate[i] = v;
}
