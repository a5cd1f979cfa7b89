// The bilinear read of a coarse image at fine pixel (dx, dy), the coarse grid being
// `factor` times coarser: a coarse sample sits at the centre of the box it averaged, so
// fine pixel x reads coarse position (x − (factor − 1) / 2) / factor, clamped to the
// grid. A template: define UPSAMPLE_AT (the function's name) and COARSE(j) (texel j of
// the coarse image as f32) first.
vec3 UPSAMPLE_AT(uint dx, uint dy, uint w, uint h, uint factor) {
  precise float inv = 1.0 / float(factor);
  precise float off = float(factor - 1u) * 0.5;
  precise float gx = (float(dx) - off) * inv;
  precise float gy = (float(dy) - off) * inv;
  float fx = gx > 0.0 ? min(gx, float(w - 1u)) : 0.0;
  float fy = gy > 0.0 ? min(gy, float(h - 1u)) : 0.0;
  uint x0 = uint(fx), y0 = uint(fy);
  uint x1 = min(x0 + 1u, w - 1u), y1 = min(y0 + 1u, h - 1u);
  precise float tx = fx - float(x0);
  precise float ty = fy - float(y0);
  uint s00 = 3u * (y0 * w + x0), s10 = 3u * (y0 * w + x1), s01 = 3u * (y1 * w + x0), s11 = 3u * (y1 * w + x1);
  vec3 c00 = vec3(COARSE(s00), COARSE(s00 + 1u), COARSE(s00 + 2u));
  vec3 c10 = vec3(COARSE(s10), COARSE(s10 + 1u), COARSE(s10 + 2u));
  vec3 c01 = vec3(COARSE(s01), COARSE(s01 + 1u), COARSE(s01 + 2u));
  vec3 c11 = vec3(COARSE(s11), COARSE(s11 + 1u), COARSE(s11 + 2u));
  precise vec3 top = c00 * (1.0 - tx) + c10 * tx;
  precise vec3 bottom = c01 * (1.0 - tx) + c11 * tx;
  precise vec3 v = top * (1.0 - ty) + bottom * ty;
  return v;
}
