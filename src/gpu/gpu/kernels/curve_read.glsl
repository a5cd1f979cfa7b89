// The read of one evenly sampled curve of a curve set, as the host's Sampled::at reads
// it: the first value at or below the first point, the last at or above the last, else
// the interval guessed from the even step, settled by a walk each way, and a linear
// blend; 0 for a curve without points or a NaN query. A template: define CURVE_AT (the
// function's name), CURVE_X(j) and CURVE_Y(j) (abscissa and value j of the set) and
// CURVE_PARAM (parameters the reads take before the query, with their trailing comma, or
// nothing) first.
float CURVE_AT(CURVE_PARAM float q, uint off, uint cnt, float first, float inv_step) {
  if (cnt == 0u) return 0.0;
  uint last = off + cnt - 1u;
  if (cnt == 1u || q <= CURVE_X(off)) return CURVE_Y(off);
  if (q >= CURVE_X(last)) return CURVE_Y(last);
  if (isnan(q)) return 0.0;
  precise float guess = (q - first) * inv_step;
  uint lo = guess > 0.0 ? (guess < float(cnt - 2u) ? uint(guess) : cnt - 2u) : 0u;
  while (lo > 0u && CURVE_X(off + lo) > q) --lo;
  while (lo + 2u < cnt && CURVE_X(off + lo + 1u) <= q) ++lo;
  float x0 = CURVE_X(off + lo), x1 = CURVE_X(off + lo + 1u);
  float y0 = CURVE_Y(off + lo), y1 = CURVE_Y(off + lo + 1u);
  precise float value = y0 + (y1 - y0) * ((q - x0) / (x1 - x0));
  return value;
}
