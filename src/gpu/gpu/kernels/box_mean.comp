#version 450
// One axis of the box mean over a field of BANDS f32 a cell, read as pairs: the mean of
// the 2 radius + 1 cells around each cell along the axis, edges repeating the border.
#include "common.glsl"

#if BANDS < 2 || BANDS % 2 != 0
#error a field read in pairs carries an even number of bands
#endif
#define PAIRS (BANDS / 2)

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { vec2 src[]; };
layout(std430, binding = 1) writeonly buffer Dst { vec2 dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint w;
  uint h;
  int radius;
  uint axis;
  uint pad0;
  uint pad1;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  int x = int(i % p.w);
  int y = int(i / p.w);
  vec2 a[PAIRS];
  for (int j = 0; j < PAIRS; ++j) a[j] = vec2(0.0);
  for (int t = -p.radius; t <= p.radius; ++t) {
    int cx = p.axis == 0u ? clamp(x + t, 0, int(p.w) - 1) : x;
    int cy = p.axis == 1u ? clamp(y + t, 0, int(p.h) - 1) : y;
    uint s = uint(cy * int(p.w) + cx) * uint(PAIRS);
    for (int j = 0; j < PAIRS; ++j) a[j] += src[s + uint(j)];
  }
  float inv = 1.0 / float(2 * p.radius + 1);
  uint o = i * uint(PAIRS);
  for (int j = 0; j < PAIRS; ++j) dst[o + uint(j)] = a[j] * inv;
}
