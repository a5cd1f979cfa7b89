// The raw development's shared uniform and site functions, in the host development's
// order of operations (precise: no contraction into fused multiply-adds). Binding 0 of
// every kernel of the development, the RCD passes and the highlight passes.
layout(std140, binding = 0) uniform Params {
  uint width;
  uint height;
  uint cells_width;   // whole 2 x 2 cells across
  uint pattern;       // two bits a site, site = (row & 1) * 2 + (col & 1)
  vec4 black;
  vec4 white;
  vec4 gain;
  vec4 clip;          // 0.995 x gain: a photosite at or above its colour's level is blown
  vec4 m0;            // the camera matrix into the working primaries, by rows
  vec4 m1;
  vec4 m2;
  uint border;        // the ring taken from the bilinear fill
  float boost;
  uint flip;          // 4 transpose, 2 mirror rows, 1 mirror columns
  uint grid_width;
  uint grid_height;
  uint out_width;
  uint out_height;
  uint cells_height;
  uint vote_groups;   // workgroups of the highlight vote pass
  float blend_clip;   // 1e30 when the blend is off
  uint pad0;
  uint pad1;
  vec4 ceiling;       // the level each colour of the plane is clamped at
  vec4 out_ceiling;   // the level each output channel is clamped at, before the boost
} p;

const float EPS = 1e-5;
const float EPSSQ = 1e-10;

uint colour_at(int row, int col) {
  uint site = uint(row & 1) * 2u + uint(col & 1);
  return (p.pattern >> (2u * site)) & 3u;
}

// The column parity of the row's red or blue sites.
int rb_parity(int row) { return colour_at(row, 0) == 1u ? 1 : 0; }

// A sample normalised, white-balanced and clamped to 0..its colour's ceiling (a NaN
// passes, as on the host).
float photosite(uint s, int row, int col) {
  uint c = colour_at(row, col);
  precise float v = (float(s) - p.black[c]) / (p.white[c] - p.black[c]) * p.gain[c];
  return v < 0.0 ? 0.0 : (v > p.ceiling[c] ? p.ceiling[c] : v);
}

// Sample i of the packed mosaic, two 16-bit photosites to a word, the first in the low half.
uint raw_sample(uint word, uint i) { return (word >> ((i & 1u) * 16u)) & 0xffffu; }

// Reflection by two, which keeps the Bayer parity, repeated until inside 0 .. n - 1.
int mirror(int v, int n) {
  if (n <= 1) return 0;
  while (v < 0 || v >= n) v = v < 0 ? -v : n - 2 - (v - n);
  return v;
}

// The grid position an output pixel gathers from: transposed first, then mirrored.
ivec2 source_of(int row, int col) {
  int r = row, c = col;
  if ((p.flip & 4u) != 0u) {
    r = col;
    c = row;
  }
  if ((p.flip & 2u) != 0u) r = int(p.grid_height) - 1 - r;
  if ((p.flip & 1u) != 0u) c = int(p.grid_width) - 1 - c;
  return ivec2(r, c);
}

// The blend of clipped highlights: the luminance axis keeps the unclipped sum, the chroma
// is scaled to what the clipped values would have had. A NaN channel counts as clipped
// and is held at the clip level.
vec3 blend_highlights(vec3 cam) {
  float clip = p.blend_clip;
  if (cam.r <= clip && cam.g <= clip && cam.b <= clip) return cam;
  vec3 held = vec3(cam.r < clip ? cam.r : clip, cam.g < clip ? cam.g : clip, cam.b < clip ? cam.b : clip);
  precise vec3 open = vec3(cam.r + cam.g + cam.b, 1.7320508 * cam.r - 1.7320508 * cam.g, -cam.r - cam.g + 2.0 * cam.b);
  precise vec3 shut =
      vec3(held.r + held.g + held.b, 1.7320508 * held.r - 1.7320508 * held.g, -held.r - held.g + 2.0 * held.b);
  precise float a = open.y * open.y + open.z * open.z;
  if (a <= 0.0) return cam;
  precise float ratio = sqrt((shut.y * shut.y + shut.z * shut.z) / a);
  precise vec3 s = vec3(open.x, open.y * ratio, open.z * ratio);
  precise vec3 out_rgb = vec3((s.x + 0.8660254 * s.y - 0.5 * s.z) / 3.0, (s.x - 0.8660254 * s.y - 0.5 * s.z) / 3.0,
                              (s.x + s.z) / 3.0);
  return out_rgb;
}

// One row of the camera matrix, clamped to 0..the channel's ceiling (a NaN passes) and
// boosted.
float output_channel(vec4 m, vec3 c, float ceiling) {
  precise float v = m.x * c.r + m.y * c.g + m.z * c.b;
  precise float o = (v < 0.0 ? 0.0 : (v > ceiling ? ceiling : v)) * p.boost;
  return o;
}

vec3 to_output(vec3 c) {
  return vec3(output_channel(p.m0, c, p.out_ceiling.x), output_channel(p.m1, c, p.out_ceiling.y),
              output_channel(p.m2, c, p.out_ceiling.z));
}
