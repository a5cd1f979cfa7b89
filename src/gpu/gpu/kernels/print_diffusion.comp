#version 450
// The two ends of print diffusion around the mixture blur: INTO_LINEAR raises log10
// exposures to light (10^x); otherwise the plain and the scattered light are mixed by the
// deflected share and taken back to log10 with a floor of 1e-10, mixed light of 0 or
// below (or NaN) counting as none.
#include "common.glsl"

layout(local_size_x = 64) in;
#ifdef INTO_LINEAR
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
} p;
#else
layout(std430, binding = 0) readonly buffer Plain { texel plain[]; };
layout(std430, binding = 1) readonly buffer Scattered { texel scattered[]; };
layout(std430, binding = 2) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 3) uniform Params {
  uint n;
  uint row_stride;
  float deflected;
  uint pad0;
} p;
#endif

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  for (uint c = 3u * i; c < 3u * i + 3u; ++c) {
#ifdef INTO_LINEAR
    dst[c] = texel(pow(10.0, float(src[c])));
#else
    precise float mixed = (1.0 - p.deflected) * float(plain[c]) + p.deflected * float(scattered[c]);
    precise float logged = log((mixed > 0.0 ? mixed : 0.0) + 1e-10) * 0.43429448190325176;
    dst[c] = texel(logged);
#endif
  }
}
