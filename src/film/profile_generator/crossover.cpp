#include "profile_generator/crossover.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "profile_generator/console_text.hpp"

namespace talvane::profile_generator {
namespace {

using Vector3 = DyeMixColour::Vector3;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One channel's measured samples, in axis order.
struct Curve {
  std::vector<double> x, d;

  Curve(const MeasuredProfile& p, std::size_t c) {
    for (std::size_t s = 0; s < p.log_exposure.size(); ++s)
      if (!std::isnan(p.density_curves(s, c))) {
        x.push_back(p.log_exposure[s]);
        d.push_back(p.density_curves(s, c));
      }
  }

  bool empty() const { return x.empty(); }

  // The density at log exposure q, linear between samples, the end values outside.
  double at(double q) const {
    if (x.empty()) return NaN;
    if (q <= x.front()) return d.front();
    if (q >= x.back()) return d.back();
    const auto k = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), q) - x.begin());
    const double u = (q - x[k - 1]) / (x[k] - x[k - 1]);
    return d[k - 1] + (d[k] - d[k - 1]) * u;
  }

  // The first log exposure at which the curve reaches `density`; NaN when it never does.
  double exposure_of(double density) const {
    for (std::size_t k = 0; k + 1 < x.size(); ++k) {
      const double lo = std::min(d[k], d[k + 1]), hi = std::max(d[k], d[k + 1]);
      if (density < lo || density > hi) continue;
      if (d[k + 1] == d[k]) return x[k];
      return x[k] + (x[k + 1] - x[k]) * ((density - d[k]) / (d[k + 1] - d[k]));
    }
    return NaN;
  }

  double lowest() const { return x.empty() ? NaN : *std::min_element(d.begin(), d.end()); }
  double highest() const { return x.empty() ? NaN : *std::max_element(d.begin(), d.end()); }
};

double encoded_level(double linear) {
  const double v = std::clamp(linear, 0.0, 1.0);
  return 255.0 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055);
}

double spread_of(const Vector3& rgb) {
  const double r = encoded_level(rgb[0]), g = encoded_level(rgb[1]), b = encoded_level(rgb[2]);
  return std::max({r, g, b}) - std::min({r, g, b});
}

// The red and blue amounts that make (r, g, b) neutral with green held, by Newton's
// method from the given start; none when it does not converge to amounts of at least 0.
std::optional<std::array<double, 2>> neutral_partners(const DyeMixColour& colour, double green, double r, double b) {
  const auto residual = [&](double rr, double bb) {
    const Vector3 rgb = colour({rr, green, bb});
    return std::array<double, 2>{rgb[0] - rgb[1], rgb[2] - rgb[1]};
  };
  constexpr double kStep = 1e-6;
  for (int pass = 0; pass < 40; ++pass) {
    const auto f = residual(r, b);
    if (std::abs(f[0]) < 1e-12 && std::abs(f[1]) < 1e-12) return std::array<double, 2>{r, b};
    const auto fr = residual(r + kStep, b), fb = residual(r, b + kStep);
    const double j00 = (fr[0] - f[0]) / kStep, j10 = (fr[1] - f[1]) / kStep;
    const double j01 = (fb[0] - f[0]) / kStep, j11 = (fb[1] - f[1]) / kStep;
    const double det = j00 * j11 - j01 * j10;
    if (!(std::abs(det) > 1e-30)) return std::nullopt;
    r -= (j11 * f[0] - j01 * f[1]) / det;
    b -= (-j10 * f[0] + j00 * f[1]) / det;
    if (!std::isfinite(r) || !std::isfinite(b)) return std::nullopt;
  }
  const auto f = residual(r, b);
  if (std::abs(f[0]) < 1e-9 && std::abs(f[1]) < 1e-9 && r >= 0.0 && b >= 0.0) return std::array<double, 2>{r, b};
  return std::nullopt;
}

// (density, shift) pairs of one channel, sorted by density.
struct ShiftTable {
  std::vector<double> density, shift;

  double at(double d) const {
    if (density.empty()) return 0.0;
    if (d <= density.front()) return shift.front();
    if (d >= density.back()) return shift.back();
    const auto k = static_cast<std::size_t>(std::upper_bound(density.begin(), density.end(), d) - density.begin());
    const double u = (d - density[k - 1]) / (density[k] - density[k - 1]);
    return shift[k - 1] + (shift[k] - shift[k - 1]) * u;
  }
};

// Three passes of a [1, 2, 1] / 4 kernel, the ends held.
void smooth(std::vector<double>& v) {
  for (int pass = 0; pass < 3 && v.size() > 2; ++pass) {
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      const double l = v[i == 0 ? 0 : i - 1], r = v[i + 1 == v.size() ? i : i + 1];
      out[i] = 0.25 * l + 0.5 * v[i] + 0.25 * r;
    }
    v = std::move(out);
  }
}

std::vector<double> series_exposures(const CrossoverSeries& s) {
  std::vector<double> out;
  const auto n = static_cast<std::size_t>(std::llround((s.to - s.from) / s.step));
  for (std::size_t i = 0; i <= n; ++i) out.push_back(s.from + s.step * static_cast<double>(i));
  return out;
}

// The exposures (red, green, blue) of the series' middle step: green at log exposure 0,
// red and blue where their curves give what makes it neutral, as the enlarger's
// filtration moves them for a print material; all 0 for a series that is not anchored.
// None when that step has no neutral.
std::optional<Vector3> anchor_of(const Curve (&curves)[3], const DyeMixColour& colour, bool anchored) {
  if (!anchored) return Vector3{0.0, 0.0, 0.0};
  const auto partners = neutral_partners(colour, curves[1].at(0.0), curves[0].at(0.0), curves[2].at(0.0));
  if (!partners) return std::nullopt;
  const Vector3 e{curves[0].exposure_of((*partners)[0]), 0.0, curves[2].exposure_of((*partners)[1])};
  if (std::isnan(e[0]) || std::isnan(e[2])) return std::nullopt;
  return e;
}

double spread_of_series(const Curve (&curves)[3], const DyeMixColour& colour, const CrossoverSeries& series,
                        double from = -1e30, double to = 1e30) {
  const auto anchor = anchor_of(curves, colour, series.anchored);
  if (!anchor) return std::numeric_limits<double>::infinity();
  double worst = 0.0;
  for (const double x : series_exposures(series)) {
    if (x < from - 1e-9 || x > to + 1e-9) continue;
    const Vector3 amounts{curves[0].at(x + (*anchor)[0]), curves[1].at(x), curves[2].at(x + (*anchor)[2])};
    if (std::isnan(amounts[0]) || std::isnan(amounts[1]) || std::isnan(amounts[2])) continue;
    worst = std::max(worst, spread_of(colour(amounts)));
  }
  return worst;
}

// A neutral step of the series: the amounts of the three channels and the exposures at
// which the measured curves give them.
struct Step {
  double x = 0.0;
  Vector3 density{};
  Vector3 exposure{};
};

// The neutral whose three exposures average `mean`: green's amount found by bisection,
// red and blue as its neutral partners. None where no neutral the curves can make lies
// at that mean.
std::optional<Step> neutral_at(const Curve (&curves)[3], const DyeMixColour& colour, double x, double mean) {
  const auto solve = [&](double green) -> std::optional<Step> {
    const auto partners = neutral_partners(colour, green, green, green);
    if (!partners) return std::nullopt;
    Step s{x, {(*partners)[0], green, (*partners)[1]}, {}};
    for (std::size_t c = 0; c < 3; ++c) s.exposure[c] = curves[c].exposure_of(s.density[c]);
    if (std::isnan(s.exposure[0]) || std::isnan(s.exposure[1]) || std::isnan(s.exposure[2])) return std::nullopt;
    return s;
  };
  const auto average = [](const Step& s) { return (s.exposure[0] + s.exposure[1] + s.exposure[2]) / 3.0; };
  // Green's amounts from its base up to the densest one whose neutral the other two
  // curves can still make; the exposures' average runs one way over them (up for a
  // rising curve, down for a falling one).
  const double lowest = curves[1].lowest(), highest = curves[1].highest(), range = highest - lowest;
  double lo = lowest + 0.002 * range, hi = highest - 0.002 * range;
  std::optional<Step> below = solve(lo), above = solve(hi);
  // A tinted base may need less than none of a dye in its lightest greys: start where a
  // neutral can be made.
  for (double share = 0.004; !below && share < 0.5; share *= 1.5) below = solve(lo = lowest + share * range);
  for (int tries = 0; tries < 60 && !above && hi > lo; ++tries) above = solve(hi = lo + 0.9 * (hi - lo));
  if (!below || !above) return std::nullopt;
  const bool rising = average(*above) > average(*below);
  const auto short_of = [&](const Step& s) { return rising ? average(s) < mean : average(s) > mean; };
  if (!short_of(*below) || short_of(*above)) return std::nullopt;
  std::optional<Step> best;
  for (int pass = 0; pass < 48; ++pass) {
    const double mid = 0.5 * (lo + hi);
    const auto s = solve(mid);
    if (!s) {
      hi = mid;
      continue;
    }
    best = s;
    (short_of(*s) ? lo : hi) = mid;
  }
  if (!best || std::abs(average(*best) - mean) > 1e-6) return std::nullopt;
  return best;
}

}  // namespace

double crossover_spread(const MeasuredProfile& p, const DyeMixColour& colour, const CrossoverSeries& series) {
  const Curve curves[3] = {Curve(p, 0), Curve(p, 1), Curve(p, 2)};
  return spread_of_series(curves, colour, series);
}

CrossoverOutcome neutralise_crossover(MeasuredProfile& p, const DyeMixColour& colour, const CrossoverSeries& series,
                                      std::ostream& out) {
  out << "  Neutralising channel crossover...\n";
  CrossoverOutcome outcome;
  const Curve curves[3] = {Curve(p, 0), Curve(p, 1), Curve(p, 2)};
  if (curves[0].empty() || curves[1].empty() || curves[2].empty()) {
    out << "    A channel has no measured density: left as it is\n";
    return outcome;
  }
  const auto anchor = anchor_of(curves, colour, series.anchored);
  if (!anchor) {
    out << "    The series' middle step has no neutral: left as it is\n";
    return outcome;
  }
  // Per step, the neutral whose exposures average the step's: where the filtered series
  // should have them.
  const double offset = ((*anchor)[0] + (*anchor)[1] + (*anchor)[2]) / 3.0;
  std::vector<Step> steps;
  for (const double x : series_exposures(series))
    if (const auto s = neutral_at(curves, colour, x, x + offset)) steps.push_back(*s);
  if (steps.size() < 3) {
    out << "    Too few steps reach a neutral: left as it is\n";
    return outcome;
  }
  // Measured where a neutral can be had at all.
  const double from = steps.front().x, to = steps.back().x;
  outcome.spread_before = spread_of_series(curves, colour, series, from, to);

  // The shift that makes each corrected curve give the neutral amount at the step's own
  // exposure (plus the anchor's offset), smoothed along the series, zero at the anchor
  // again, bounded, and read as a function of density.
  std::array<std::vector<double>, 3> shifts;
  double needed = 0.0;
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double>& shift = shifts[c];
    for (const Step& s : steps) shift.push_back(s.x + (*anchor)[c] - s.exposure[c]);
    smooth(shift);
    double zero = 0.0;
    if (series.anchored) {
      ShiftTable along;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        along.density.push_back(steps[i].x);
        along.shift.push_back(shift[i]);
      }
      zero = along.at(0.0);
    }
    for (double& t : shift) {
      t -= zero;
      needed = std::max(needed, std::abs(t));
    }
  }
  const double bound =
      series.bound_by_data ? std::clamp(needed, series.bound, std::max(series.bound, kMaxReversalShift)) : series.bound;
  outcome.bound = bound;
  ShiftTable tables[3];
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t i = 0; i < steps.size(); ++i)
      pairs.emplace_back(steps[i].density[c], std::clamp(shifts[c][i], -bound, bound));
    std::sort(pairs.begin(), pairs.end());
    for (const auto& [d, t] : pairs) {
      if (!tables[c].density.empty() && d <= tables[c].density.back()) continue;
      tables[c].density.push_back(d);
      tables[c].shift.push_back(t);
    }
  }

  // Each measured sample takes the density its curve has one shift earlier, the shift
  // being that of the density it ends with (a fixed point).
  for (std::size_t c = 0; c < 3; ++c) {
    double largest = 0.0;
    for (std::size_t i = 0; i < p.log_exposure.size(); ++i) {
      if (std::isnan(p.density_curves(i, c))) continue;
      double d = curves[c].at(p.log_exposure[i]);
      for (int pass = 0; pass < 12; ++pass) d = curves[c].at(p.log_exposure[i] - tables[c].at(d));
      p.density_curves(i, c) = d;
      const double t = tables[c].at(d);
      if (std::abs(t) > std::abs(largest)) largest = t;
    }
    outcome.largest_shift[c] = largest;
  }
  outcome.applied = true;
  const Curve moved[3] = {Curve(p, 0), Curve(p, 1), Curve(p, 2)};
  outcome.spread_after = spread_of_series(moved, colour, series, from, to);
  out << fmt::format("    Shifts up to: red {}, green {}, blue {} log E over {} steps from {} to {} log E\n",
                     fixed(outcome.largest_shift[0], 4), fixed(outcome.largest_shift[1], 4),
                     fixed(outcome.largest_shift[2], 4), steps.size(), fixed(from, 2), fixed(to, 2));
  if (series.bound_by_data)
    out << fmt::format("    Bound: {} log E (the series asks for {})\n", fixed(bound, 4), fixed(needed, 4));
  out << fmt::format("    Neutral series spread: {} -> {} (8-bit levels)\n", fixed(outcome.spread_before, 2),
                     fixed(outcome.spread_after, 2));
  return outcome;
}

namespace {

// The neutral (red, green, blue amounts) of every green amount from `from` up to `to` or
// the darkest green that still has one, solved every `step` and read linearly between.
class NeutralLocus {
 public:
  NeutralLocus(const DyeMixColour& colour, double from, double to, double step) : from_(from), step_(step) {
    const auto n = static_cast<std::size_t>(std::ceil((to - from) / step));
    double r = from, b = from;
    for (std::size_t i = 0; i <= n; ++i) {
      const double g = from + step * static_cast<double>(i);
      auto partners = neutral_partners(colour, g, r, b);
      if (!partners) partners = neutral_partners(colour, g, g, g);
      if (!partners) break;  // beyond a green this dark no amounts of red and blue make a neutral
      r = (*partners)[0];
      b = (*partners)[1];
      // The red and blue a neutral needs rise with its green; where they would not, the
      // neutrals end.
      if (!points_.empty() && (r < points_.back()[0] || b < points_.back()[2])) break;
      points_.push_back({r, g, b});
    }
  }

  bool empty() const { return points_.size() < 2; }
  double to() const { return from_ + step_ * static_cast<double>(points_.size() - 1); }

  Vector3 at(double g) const {
    const double q = std::clamp((g - from_) / step_, 0.0, static_cast<double>(points_.size() - 1));
    const auto k = std::min(static_cast<std::size_t>(q), points_.size() - 2);
    const double u = q - static_cast<double>(k);
    Vector3 v;
    for (std::size_t c = 0; c < 3; ++c) v[c] = points_[k][c] + (points_[k + 1][c] - points_[k][c]) * u;
    return v;
  }

  // The green of the neutral whose channel c holds `density`, held at the ends.
  double green_of(std::size_t c, double density) const {
    const auto below = [&](double d, const Vector3& v) { return d < v[c]; };
    const auto k =
        static_cast<std::size_t>(std::upper_bound(points_.begin(), points_.end(), density, below) - points_.begin());
    if (k == 0) return points_.front()[1];
    if (k == points_.size()) return points_.back()[1];
    const Vector3 &lo = points_[k - 1], &hi = points_[k];
    const double u = hi[c] > lo[c] ? (density - lo[c]) / (hi[c] - lo[c]) : 0.0;
    return lo[1] + (hi[1] - lo[1]) * u;
  }

 private:
  double from_, step_;
  std::vector<Vector3> points_;
};

Vector3 tops_of(const Curve (&curves)[3]) { return {curves[0].highest(), curves[1].highest(), curves[2].highest()}; }

// The smaller of a and b, rounded over where they lie within `width` of each other
// (never above either, continuous in slope).
double smooth_min(double a, double b, double width) {
  const double h = std::max(width - std::abs(a - b), 0.0) / width;
  return std::min(a, b) - 0.25 * width * h * h;
}

// 0 at 0, 1 from 1 on, flat at both ends.
double smoothstep(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

double dark_end_spread(const MeasuredProfile& p, const DyeMixColour& colour) {
  const Curve curves[3] = {Curve(p, 0), Curve(p, 1), Curve(p, 2)};
  if (curves[0].empty() || curves[1].empty() || curves[2].empty()) return NaN;
  return spread_of(colour(tops_of(curves)));
}

DarkEndOutcome neutralise_dark_end(MeasuredProfile& p, const DyeMixColour& colour, std::ostream& out) {
  out << "  Neutralising the dark end...\n";
  DarkEndOutcome outcome;
  const Curve curves[3] = {Curve(p, 0), Curve(p, 1), Curve(p, 2)};
  if (curves[0].empty() || curves[1].empty() || curves[2].empty()) {
    out << "    A channel has no measured density: left as it is\n";
    return outcome;
  }
  const Vector3 top = tops_of(curves);
  outcome.top_before = outcome.top_after = top;
  outcome.black_before = outcome.black_after = spread_of(colour(top));
  if (outcome.black_before < kDarkEndSpread) {
    out << "    The largest densities print a neutral: left as they are\n";
    return outcome;
  }
  const auto anchor = anchor_of(curves, colour, true);
  if (!anchor) {
    out << "    Mid grey has no neutral: left as it is\n";
    return outcome;
  }
  const double mid = curves[1].at(0.0);
  const NeutralLocus locus(colour, mid, top[1], 0.001);
  if (locus.empty()) {
    out << "    The neutrals above mid grey cannot be solved: left as it is\n";
    return outcome;
  }

  // The anchored series from mid grey to where every channel has reached its largest
  // density. At each step, the darkest neutral its three densities can form: the
  // smallest of the greens whose neutrals hold each channel's density.
  const double end = p.log_exposure.back() - std::min({(*anchor)[0], 0.0, (*anchor)[2]});
  const auto at = [&](std::size_t c, double x) { return curves[c].at(x + (*anchor)[c]); };
  const auto darkest_at = [&](double x, double rounding) {
    const double g = std::min(at(1, x), locus.to());
    const double r = locus.green_of(0, at(0, x)), b = locus.green_of(2, at(2, x));
    if (rounding == 0.0) return std::min({g, r, b});
    return smooth_min(smooth_min(g, r, rounding), b, rounding);
  };
  // The mend starts where a channel first holds more than kDarkEndTolerance over that
  // darkest neutral.
  constexpr double step = 0.005;
  std::optional<double> start;
  for (double x = 0.0; x <= end && !start; x += step) {
    const Vector3 neutral = locus.at(darkest_at(x, 0.0));
    for (std::size_t c = 0; c < 3 && !start; ++c)
      if (at(c, x) - neutral[c] > kDarkEndTolerance) start = x;
  }
  if (!start) {
    out << "    The series stays neutral to its end: left as it is\n";
    return outcome;
  }
  // Channel c's density at step x: its own up to kDarkEndBlend before that step, the
  // darkest neutral's from that step on, blended smoothly between.
  const double from = std::max(*start - kDarkEndBlend, 0.0);
  const auto mended = [&](std::size_t c, double x) {
    const double own = at(c, x);
    if (x <= from) return own;
    const double w = smoothstep((x - from) / (*start - from));
    const double g = at(1, x) - w * (at(1, x) - darkest_at(x, kDarkEndRounding));
    return own + w * (locus.at(g)[c] - own);
  };
  for (std::size_t c = 0; c < 3; ++c) {
    double highest = 0.0;
    for (std::size_t i = 0; i < p.log_exposure.size(); ++i) {
      double& d = p.density_curves(i, c);
      if (std::isnan(d)) continue;
      const double x = p.log_exposure[i] - (*anchor)[c];
      if (x > from) d = std::max(mended(c, x), highest);
      highest = std::max(highest, d);
    }
  }
  const Curve moved[3] = {Curve(p, 0), Curve(p, 1), Curve(p, 2)};
  outcome.top_after = tops_of(moved);
  outcome.black_after = spread_of(colour(outcome.top_after));
  outcome.start = at(1, from);
  outcome.applied = true;
  out << fmt::format("    Rolled off above green {}: largest densities [{}, {}, {}] -> [{}, {}, {}]\n",
                     fixed(outcome.start, 4), fixed(top[0], 4), fixed(top[1], 4), fixed(top[2], 4),
                     fixed(outcome.top_after[0], 4), fixed(outcome.top_after[1], 4), fixed(outcome.top_after[2], 4));
  out << fmt::format("    Black's spread: {} -> {} (8-bit levels)\n", fixed(outcome.black_before, 2),
                     fixed(outcome.black_after, 2));
  return outcome;
}

}  // namespace talvane::profile_generator
