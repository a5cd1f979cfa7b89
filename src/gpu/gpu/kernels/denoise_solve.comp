#version 450
// Chroma denoise's guided filter per cell: the linear model of chroma on luma from the
// box-mean moments, and the chroma range of the 3 x 3 cells around.
#include "common.glsl"
#include "denoise_records.h"
#if DENOISE_HULL != 4 || DENOISE_MODEL != 4
#error "a hull and a model are read and written as one vec4"
#endif

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Means { float means[]; };
layout(std430, binding = 1) readonly buffer Hull { vec4 hull[]; };
layout(std430, binding = 2) writeonly buffer Model { vec4 model[]; };
layout(std430, binding = 3) writeonly buffer Widened { vec4 widened[]; };
layout(std140, binding = 4) uniform Solve {
  uint n;
  uint row_stride;
  uint w;
  uint h;
  float eps;
  uint pad0;
  uint pad1;
  uint pad2;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint m = uint(DENOISE_MOMENTS) * i;
  float mean_y = means[m];
  precise float v = means[m + 1u] - mean_y * mean_y;
  float var_y = v > 0.0 ? v : 0.0;
  precise float a_co = (means[m + 4u] - mean_y * means[m + 2u]) / (var_y + p.eps);
  precise float a_cg = (means[m + 5u] - mean_y * means[m + 3u]) / (var_y + p.eps);
  precise float b_co = means[m + 2u] - a_co * mean_y;
  precise float b_cg = means[m + 3u] - a_cg * mean_y;
  model[i] = vec4(a_co, b_co, a_cg, b_cg);
  uint cx = i % p.w, cy = i / p.w;
  vec4 r = vec4(1.0 / 0.0, -1.0 / 0.0, 1.0 / 0.0, -1.0 / 0.0);
  for (uint ny = cy == 0u ? 0u : cy - 1u; ny <= min(cy + 1u, p.h - 1u); ++ny)
    for (uint nx = cx == 0u ? 0u : cx - 1u; nx <= min(cx + 1u, p.w - 1u); ++nx) {
      vec4 c = hull[ny * p.w + nx];
      if (c.x < r.x) r.x = c.x;
      if (c.y > r.y) r.y = c.y;
      if (c.z < r.z) r.z = c.z;
      if (c.w > r.w) r.w = c.w;
    }
  widened[i] = r;
}
