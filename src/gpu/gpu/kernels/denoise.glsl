// Chroma denoise's shared formulas and the frame uniform, in the host's order of
// operations (precise: no contraction into fused multiply-adds). min and max are written
// out where the host's fmin and fmax skip a NaN operand.
layout(std140, binding = DENOISE_FRAME_BINDING) uniform Frame {
  uint n;
  uint row_stride;
  uint lo_w;
  uint lo_h;
  uint full_w;
  uint full_h;
  uint subsample;
  float wet;
  float alpha;
  float gain;
  float offset;
  float recover;
  float floor_;
  uint pad0;
  uint pad1;
  uint pad2;
} p;

vec3 rgb_to_ycocg(vec3 c) {
  precise float y = 0.25 * c.r + 0.5 * c.g + 0.25 * c.b;
  precise float co = 0.5 * c.r + 0.0 * c.g - 0.5 * c.b;
  precise float cg = -0.25 * c.r + 0.5 * c.g - 0.25 * c.b;
  return vec3(y, co, cg);
}

vec3 ycocg_to_rgb(float y, float co, float cg) {
  precise float t = y - cg;
  precise vec3 rgb = vec3(t + co, y + cg, t - co);
  return rgb;
}

float denoise_luminance(vec3 c) {
  precise float l = 0.25 * c.r + 0.5 * c.g + 0.25 * c.b;
  return l;
}

vec3 hold_luminance(vec3 source, vec3 filtered) {
  float had = denoise_luminance(filtered);
  float want = denoise_luminance(source);
  if (!(had > 1e-12 && want > 1e-12)) return filtered;
  precise float ratio = want / had;
  precise vec3 held = filtered * ratio;
  return held;
}

// The variance-stabilising transform and its algebraic inverse.
float gat(float x) {
  precise float v = p.alpha * x + p.offset;
  precise float d = p.gain * sqrt(v > 0.0 ? v : 0.0);
  return d;
}

float inv_gat(float d) {
  precise float v = d * d * p.recover - p.floor_;
  return v > 0.0 ? v : 0.0;
}

vec3 stabilise(vec3 rgb) { return vec3(gat(rgb.r), gat(rgb.g), gat(rgb.b)); }
