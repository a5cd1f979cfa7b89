// The read of a 3-D table through its input warp, as the host's Lut3D reads it: each
// channel normalised over the table's input box and clamped (NaN to 0), placed on the
// grid linearly or through the PQ warp (read at the square root of the normalised value,
// blended between neighbouring entries), then interpolated tetrahedrally by hand from
// four of the cell's eight corners, or trilinearly by the sampler half a texel in.
// A template: define the names of its three functions (TABLE_READ, TABLE_MAP,
// TABLE_NODE) and of the table's texture, sampler and warp buffer (TABLE_TEX,
// TABLE_SAMP, TABLE_PQ) first; TableParams comes from the including kernel.

float TABLE_MAP(float value, float lo, float inv_range, TableParams t) {
  float normalised = unit((value - lo) * inv_range);
  if (t.uniform_grid == 1u) return normalised * (t.resolution - 1.0);
  precise float idx = sqrt(normalised) * 65535.0;
  uint i0 = uint(idx);  // idx lies in 0 … 65535
  uint i1 = min(i0 + 1u, 65535u);
  precise float coordinate = TABLE_PQ[i0] + (TABLE_PQ[i1] - TABLE_PQ[i0]) * (idx - float(i0));
  return coordinate;
}

vec3 TABLE_NODE(uvec3 at) { return texelFetch(sampler3D(TABLE_TEX, TABLE_SAMP), ivec3(at), 0).rgb; }

vec3 TABLE_READ(vec3 v, TableParams t, bool tetrahedral) {
  vec3 c = vec3(TABLE_MAP(v.x, t.input_min.x, t.inv_range.x, t), TABLE_MAP(v.y, t.input_min.y, t.inv_range.y, t),
                TABLE_MAP(v.z, t.input_min.z, t.inv_range.z, t));
  if (!tetrahedral) return textureLod(sampler3D(TABLE_TEX, TABLE_SAMP), (c + 0.5) / t.resolution, 0.0).rgb;
  uint last = uint(t.resolution - 1.0);
  // The grid coordinates are never negative; past the last node they stay on it.
  uvec3 i0 = min(uvec3(c), uvec3(last));
  uvec3 i1 = min(i0 + 1u, uvec3(last));
  precise vec3 f = c - vec3(i0);
  // The first ordering of the fractions that holds picks the tetrahedron: its corners
  // c000, P, Q, c111 and their weights.
  uvec3 p, q;
  vec4 w;
  if (f.x >= f.y && f.y >= f.z) {
    p = uvec3(i1.x, i0.y, i0.z), q = uvec3(i1.x, i1.y, i0.z);
    w = vec4(1.0 - f.x, f.x - f.y, f.y - f.z, f.z);
  } else if (f.x >= f.z && f.z >= f.y) {
    p = uvec3(i1.x, i0.y, i0.z), q = uvec3(i1.x, i0.y, i1.z);
    w = vec4(1.0 - f.x, f.x - f.z, f.z - f.y, f.y);
  } else if (f.z >= f.x && f.x >= f.y) {
    p = uvec3(i0.x, i0.y, i1.z), q = uvec3(i1.x, i0.y, i1.z);
    w = vec4(1.0 - f.z, f.z - f.x, f.x - f.y, f.y);
  } else if (f.y >= f.x && f.x >= f.z) {
    p = uvec3(i0.x, i1.y, i0.z), q = uvec3(i1.x, i1.y, i0.z);
    w = vec4(1.0 - f.y, f.y - f.x, f.x - f.z, f.z);
  } else if (f.y >= f.z && f.z >= f.x) {
    p = uvec3(i0.x, i1.y, i0.z), q = uvec3(i0.x, i1.y, i1.z);
    w = vec4(1.0 - f.y, f.y - f.z, f.z - f.x, f.x);
  } else {
    p = uvec3(i0.x, i0.y, i1.z), q = uvec3(i0.x, i1.y, i1.z);
    w = vec4(1.0 - f.z, f.z - f.y, f.y - f.x, f.x);
  }
  precise vec3 out_ = TABLE_NODE(i0) * w.x + TABLE_NODE(p) * w.y + TABLE_NODE(q) * w.z + TABLE_NODE(i1) * w.w;
  return out_;
}
