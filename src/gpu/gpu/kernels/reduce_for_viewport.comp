#version 450
// One mip level of a render texture from the level above it, averaged in linear light:
// the source arrives through an sRGB view, the sum is encoded again before the store.
#extension GL_EXT_samplerless_texture_functions : require

layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 0) uniform texture2D src;
layout(binding = 1, rgba8) writeonly uniform image2D dst;
layout(std140, binding = 2) uniform Params {
  uint dst_w;
  uint dst_h;
  uint src_w;
  uint src_h;
} p;

// The weights of output texel i along an axis of s source and d output texels, and the
// first source texel they apply to: a copy when the axis does not halve, a pair when it
// halves evenly, three thirds-based weights when it is odd.
void taps(uint i, uint s, uint d, out vec3 w, out uint start) {
  if (s == d) {
    w = vec3(1.0, 0.0, 0.0);
    start = i;
  } else if (s == 2u * d) {
    w = vec3(0.5, 0.5, 0.0);
    start = 2u * i;
  } else {
    float fs = float(s);
    w = vec3(float(d - i) / fs, float(d) / fs, float(i + 1u) / fs);
    start = 2u * i;
  }
}

float encode(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055; }

void main() {
  uvec2 xy = gl_GlobalInvocationID.xy;
  if (xy.x >= p.dst_w || xy.y >= p.dst_h) return;
  vec3 wx, wy;
  uint x0, y0;
  taps(xy.x, p.src_w, p.dst_w, wx, x0);
  taps(xy.y, p.src_h, p.dst_h, wy, y0);
  vec3 sum = vec3(0.0);
  for (uint r = 0u; r < 3u; ++r) {
    for (uint c = 0u; c < 3u; ++c) {
      ivec2 at = ivec2(min(x0 + c, p.src_w - 1u), min(y0 + r, p.src_h - 1u));
      sum += wy[r] * wx[c] * texelFetch(src, at, 0).rgb;
    }
  }
  imageStore(dst, ivec2(xy), vec4(encode(sum.r), encode(sum.g), encode(sum.b), 1.0));
}
