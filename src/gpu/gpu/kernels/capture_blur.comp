#version 450
// One separable pass of capture sharpening's Gaussian: four consecutive outputs of a line
// (a row for axis 0, a column for axis 1) from one window of samples sliding along it,
// positions clamped into the line, taps summed first to last as the host sums them. The
// store: the blur itself; with RATIO other / max(blur, 1e-9); with MULTIPLY dst x blur.
#include "common.glsl"
#include "capture.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 0) readonly buffer Src { float src[]; };
#ifdef MULTIPLY
layout(std430, binding = 1) buffer Dst { float dst[]; };
#else
layout(std430, binding = 1) writeonly buffer Dst { float dst[]; };
#endif
layout(std430, binding = 2) readonly buffer Taps { float taps[]; };
layout(std140, binding = 3) uniform Params {
  uint width;
  uint height;
  int radius;
  uint axis;
  int taps;
  uint pad0;
  uint pad1;
  uint pad2;
} p;
#ifdef RATIO
layout(std430, binding = 4) readonly buffer Other { float other[]; };
#endif

void store(uint i, float v) {
#if defined(RATIO)
  dst[i] = other[i] / guarded(v);
#elif defined(MULTIPLY)
  precise float m = dst[i] * v;
  dst[i] = m;
#else
  dst[i] = v;
#endif
}

void main() {
  bool rows = p.axis == 0u;
  uint line = rows ? gl_GlobalInvocationID.y : gl_GlobalInvocationID.x;
  uint start = 4u * (rows ? gl_GlobalInvocationID.x : gl_GlobalInvocationID.y);
  uint length = rows ? p.width : p.height;
  if (line >= (rows ? p.height : p.width) || start >= length) return;
  int last = int(length) - 1;
  int first = int(start) - p.radius;
  uint base = rows ? line * p.width : line;
  uint step = rows ? 1u : p.width;
  float s[4];
  for (int j = 0; j < 4; ++j) s[j] = src[base + step * uint(clamp(first + j, 0, last))];
  precise vec4 acc = vec4(0.0);
  for (int k = 0; k < p.taps; ++k) {
    float w = taps[k];
    acc += w * vec4(s[0], s[1], s[2], s[3]);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = src[base + step * uint(clamp(first + k + 4, 0, last))];
  }
  uint remaining = min(4u, length - start);
  for (uint j = 0u; j < remaining; ++j) store(base + step * (start + j), acc[j]);
}
