#version 450
// One pass of the recursive Gaussian of Young and van Vliet along rows (axis 0) or
// columns (axis 1), as the host's blur runs it: one invocation per line and channel
// sweeps forward from the line's first sample (its three states set to that sample) and
// stores each result, then backward from the stored last result, in place in the
// destination. A step is the host's single-precision one, y = y1 + ((b (x - y1) + a3
// (y3 - y1)) + a2 (y2 - y1)) with a1 = 1 - b - a2 - a3: the rounding falls on differences,
// and a constant line stays constant.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;  // lines x 3
  uint row_stride;
  uint width;
  uint height;
  uint axis;  // 0 along rows, 1 along columns
  uint pad0;
  uint pad1;
  uint pad2;
  vec4 coefficients;  // (b, a1, a2, a3); a1 is not read
} p;

void main() {
  uint id = flat_index(p.row_stride);
  if (id >= p.n) return;
  uint line = id / 3u, c = id % 3u;
  bool along_rows = p.axis == 0u;
  uint count = along_rows ? p.width : p.height;
  uint first = 3u * (along_rows ? line * p.width : line) + c;
  uint step = along_rows ? 3u : 3u * p.width;
  float b = p.coefficients.x, a2 = p.coefficients.z, a3 = p.coefficients.w;
  float y1 = float(src[first]);
  float y2 = y1, y3 = y1;
  for (uint i = 0u; i < count; ++i) {
    uint at = first + i * step;
    precise float y = y1 + ((b * (float(src[at]) - y1) + a3 * (y3 - y1)) + a2 * (y2 - y1));
    dst[at] = texel(y);
    y3 = y2;
    y2 = y1;
    y1 = y;
  }
  y1 = float(dst[first + (count - 1u) * step]);
  y2 = y1;
  y3 = y1;
  for (uint i = count; i-- > 0u;) {
    uint at = first + i * step;
    precise float y = y1 + ((b * (float(dst[at]) - y1) + a3 * (y3 - y1)) + a2 * (y2 - y1));
    dst[at] = texel(y);
    y3 = y2;
    y2 = y1;
    y1 = y;
  }
}
