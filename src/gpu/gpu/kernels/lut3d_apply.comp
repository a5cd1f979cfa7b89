#version 450
// One 3-D table over an image: each pixel mapped onto the grid through the table's input
// warp and read tetrahedrally by hand or by the sampler's trilinear filter, as a table
// slot of the pointwise chain reads it. The interpolation is a specialisation constant.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(constant_id = 0) const uint TETRAHEDRAL = 1u;

struct TableParams {
  float resolution;
  uint uniform_grid;
  uint tetrahedral;
  uint pad;
  vec4 input_min;
  vec4 inv_range;
};

layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(binding = 2) uniform texture3D table;
layout(binding = 3) uniform sampler samp;
layout(std430, binding = 4) readonly buffer Pq { float pq[]; };
layout(std140, binding = 5) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
  TableParams t;
} p;

#define TABLE_READ table_read
#define TABLE_MAP table_map
#define TABLE_NODE table_node
#define TABLE_TEX table
#define TABLE_SAMP samp
#define TABLE_PQ pq
#include "table_read.glsl"

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
  vec3 v = table_read(vec3(float(src[s]), float(src[s + 1u]), float(src[s + 2u])), p.t, TETRAHEDRAL == 1u);
  dst[s] = texel(v.x);
  dst[s + 1u] = texel(v.y);
  dst[s + 2u] = texel(v.z);
}
