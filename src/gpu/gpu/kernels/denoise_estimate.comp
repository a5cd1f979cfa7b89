#version 450
// The noise estimate's tiles: each 8 x 8 workgroup covers one 32 x 32 tile, each
// invocation a 4 x 4 block of it. Every pixel with all four neighbours inside the picture
// adds its green level and the square of green's Laplacian; the tile gets the mean level,
// the mean squared Laplacian over the Laplacian's gain, and the pixel count.
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 0) readonly buffer Src { float src[]; };
layout(std430, binding = 1) writeonly buffer Stats { vec4 stats[]; };
layout(std140, binding = 2) uniform Estimate {
  uint width;
  uint height;
  uint tiles_x;
  float laplacian_gain;
} p;

shared vec3 sums[64];

float green(uint x, uint y) { return src[3u * (y * p.width + x) + 1u]; }

void main() {
  uint x0 = gl_WorkGroupID.x * 32u + gl_LocalInvocationID.x * 4u;
  uint y0 = gl_WorkGroupID.y * 32u + gl_LocalInvocationID.y * 4u;
  precise float sum_c = 0.0, sum_l2 = 0.0;
  float n = 0.0;
  for (uint y = y0; y < y0 + 4u; ++y)
    for (uint x = x0; x < x0 + 4u; ++x) {
      if (x == 0u || y == 0u || x + 1u >= p.width || y + 1u >= p.height) continue;
      float c = green(x, y);
      precise float l = 4.0 * c - green(x - 1u, y) - green(x + 1u, y) - green(x, y - 1u) - green(x, y + 1u);
      sum_c += c;
      sum_l2 += l * l;
      n += 1.0;
    }
  uint li = gl_LocalInvocationIndex;
  sums[li] = vec3(sum_c, sum_l2, n);
  barrier();
  for (uint step = 32u; step >= 1u; step >>= 1u) {
    if (li < step) {
      precise vec3 s = sums[li] + sums[li + step];
      sums[li] = s;
    }
    barrier();
  }
  if (li == 0u) {
    vec3 s = sums[0];
    float count = s.z > 1.0 ? s.z : 1.0;
    precise float mean = s.x / count;
    precise float variance = s.y / count / p.laplacian_gain;
    stats[gl_WorkGroupID.y * p.tiles_x + gl_WorkGroupID.x] =
        s.z > 0.0 ? vec4(mean, variance, s.z, 0.0) : vec4(0.0, 0.0, 0.0, 0.0);
  }
}
