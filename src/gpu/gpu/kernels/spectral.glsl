// The print's spectral integral, shared by the table bake and the per-pixel integral: at
// dye amounts (c, m, y) the film's spectral density (three dyes and the weighted base,
// added in that order), its transmittance as the host reads it, the filtered lamp through
// it, summed against the paper's sensitivity over the 81 bands in order and scaled. The
// inputs carry no NaN: the host silences a band that holds one.
layout(std430, binding = 2) readonly buffer Channel { float channel[]; };
layout(std430, binding = 3) readonly buffer Base { float base[]; };
layout(std430, binding = 4) readonly buffer Light { float light[]; };
layout(std430, binding = 5) readonly buffer Response { float response[]; };
layout(std430, binding = 6) readonly buffer Trans { float trans[]; };

// As the host: 1 at or below 0, 10^-d from 4 on (and for NaN, which never indexes the
// table), the table in between.
float transmittance(float d) {
  if (d <= 0.0) return 1.0;
  if (!(d < 4.0)) return pow(10.0, -d);
  float idx = d * 1024.0;
  uint k = uint(idx);
  return trans[k] + (idx - float(k)) * (trans[k + 1u] - trans[k]);
}

// Each product is added on its own, as the host adds it.
vec3 integrate(float c, float m, float y, float base_factor, float scale) {
  precise vec3 sum = vec3(0.0);
  for (uint wl = 0u; wl < 81u; ++wl) {
    precise float d = c * channel[3u * wl] + m * channel[3u * wl + 1u] + y * channel[3u * wl + 2u] +
                      base[wl] * base_factor;
    precise float lit = transmittance(d) * light[wl];
    sum += lit * vec3(response[3u * wl], response[3u * wl + 1u], response[3u * wl + 2u]);
  }
  return sum * scale;
}
