/*
 * Corrects a film profile's density curves so that a simulated print of mid grey stays neutral
 * over a range of exposures. The simulation runs from patch to film exposure, film densities,
 * light on the paper, paper densities and finally RGB under the viewing light.
 * correct_with_gray_ramp first fits the enlarger filters, then one scale per channel and shifts
 * for red and blue, and last lets neutralise_ramp_crossover bend the red and blue curves by
 * density. The order matters, because both curve steps print through a chain that holds the fitted
 * filters. A PrintChain carries the lights, sensitivities and matrices, so that repeated prints
 * need not rebuild them.
 */
#include "profile_generator/correction.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "film_data/profile_loader.hpp"
#include "film_simulation/print/enlarger.hpp"
#include "profile_generator/console_text.hpp"
#include "profile_generator/linear_solve.hpp"
#include "spectral/camera_encoding.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/filters.hpp"
#include "spectral/illuminant.hpp"
#include "spectral/quorvel2025.hpp"
#include "util/siphash.hpp"

namespace talvane::profile_generator {

using film_data::Profile;
using spectral::BAND_COUNT;
using spectral::Mat3;

namespace {

constexpr float kFilterMin = 0.0f, kFilterMax = 200.0f;
constexpr float kExposureMax = 10.0f;
// The three grids span 7 · 7 · 6 = 294 combinations, each costing one simulated print.
constexpr std::array<float, 7> kYellowGrid{15, 30, 52, 70, 100, 130, 160};
constexpr std::array<float, 7> kMagentaGrid{15, 30, 40, 52, 70, 100, 130};
constexpr std::array<float, 6> kExposureGrid{0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};
// Must stay in ascending order: neutralise_ramp_crossover takes the first and last entries as the
// ends of its own finer ramp.
constexpr std::array<float, 9> kRampStops{-2, -1, 0, 1, 2, 3, 4, 5, 6};
constexpr int kRestarts = 10;
// Limits the damped steps of one restart in the filter fit and also the iterations of the grey
// ramp fit, so a change affects both.
constexpr int kIterations = 50;

// XYZ to linear sRGB.
constexpr Mat3 kXyzToRgb{{{3.2404542f, -1.5371385f, -0.4985314f},
                          {-0.969266f, 1.8760108f, 0.041556f},
                          {0.0556434f, -0.2040259f, 1.0572252f}}};

float clamp_filter(float v) { return std::clamp(v, kFilterMin, kFilterMax); }

// 0.4 for a print material's base, 1.0 for a camera film's.
float base_factor(const Profile& p) { return p.info.stage == film_data::ProfileStage::Printing ? 0.4f : 1.0f; }

Rgb log_exposures(const Rgb& e) {
  Rgb x{};
  // The small offset turns zero exposure into a log exposure of -10 instead of minus infinity,
  // which keeps the curve lookup finite.
  for (int c = 0; c < 3; ++c) x[c] = std::log10(std::max(e[c], 0.0f) + 1e-10f);
  return x;
}

// 10^(−density) of the dyes at densities D, times the light, 0 where NaN.
spectral::BandArray transmitted(const Profile& p, const Rgb& d, const spectral::BandArray& light) {
  spectral::BandArray t{};
  const float beta = base_factor(p);
  const auto& dyes = p.data.channel_density;
  for (std::size_t b = 0; b < BAND_COUNT; ++b) {
    const float density = d[0] * dyes(b, 0) + d[1] * dyes(b, 1) + d[2] * dyes(b, 2) + beta * p.data.base_density[b];
    const float v = std::pow(10.0f, -density) * light[b];
    // A band with NaN data then adds nothing to the sums over bands, where a single NaN would
    // otherwise spoil the whole integral.
    t[b] = std::isnan(density) || std::isnan(v) ? 0.0f : v;
  }
  return t;
}

// The stops are applied to the linear exposure before the logarithm, so one stop moves the lookup
// by about 0.301 along the curve's axis.
Rgb film_densities(const Profile& film, float stops) {
  Rgb e = film_exposure({CORRECTION_GREY, CORRECTION_GREY, CORRECTION_GREY}, film);
  for (float& v : e) v *= std::exp2(stops);
  return curve_densities(log_exposures(e), film);
}

// 1 / (green paper exposure of mid grey printed `stops` off), or 1.
float print_midgray_factor(const Profile& film, const spectral::BandArray& light, const spectral::BandTable& s,
                           float stops) {
  const auto t = transmitted(film, film_densities(film, stops), light);
  float g = 0.0f;
  for (std::size_t b = 0; b < BAND_COUNT; ++b) g += t[b] * s[b][1];
  // The comparison is also false for a NaN sum, so that case falls back to 1 as well.
  return g > 0.0f ? 1.0f / g : 1.0f;
}

// The residual is kept beside its squared sum because the filter fit needs the separate channels
// for its Jacobian and the sum to accept or reject a step.
struct Evaluated {
  Rgb residual{};
  float cost = 0.0f;
};

Evaluated grey_residual(const Profile& film, const Profile& paper, const PrintChain& chain) {
  // The print is compared after encoding and clamping. A channel clipped at 0 or 1 does not
  // respond to small filter changes and gives a zero row in the Jacobian.
  const Rgb rgb = simulate_print({CORRECTION_GREY, CORRECTION_GREY, CORRECTION_GREY}, film, paper, chain, 0.0f, true);
  Evaluated e;
  for (int c = 0; c < 3; ++c) {
    e.residual[c] = rgb[c] - CORRECTION_GREY;
    e.cost += e.residual[c] * e.residual[c];
  }
  return e;
}

// The chain of `base` with other yellow and magenta filters (clamped) and an exposure.
PrintChain with_filters(PrintChain chain, float y, float m, float exposure) {
  chain.filter_values = {clamp_filter(y), clamp_filter(m), CORRECTION_CYAN_CC};
  chain.exposure = exposure;
  return chain;
}

// Expands along the top row. The filter fit uses it both for the determinant of its system and,
// through Cramer's rule, for each unknown.
double det3(const std::array<std::array<float, 3>, 3>& a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Minimises the grey residual over yellow, magenta and exposure. A coarse grid supplies the first
// start, and damped least squares (Levenberg-Marquardt) refines it from up to ten starting points,
// keeping the best result. When `base` holds an error, the grid is skipped, each restart reports
// the error to `err`, and the default FilterFit is returned.
FilterFit fit_print_filters(const Profile& film, const Profile& paper, const Result<PrintChain>& base,
                            std::ostream& out, std::ostream& err) {
  FilterFit best;
  if (base)
    for (float y : kYellowGrid)
      for (float m : kMagentaGrid)
        for (float p : kExposureGrid) {
          const float cost = grey_residual(film, paper, with_filters(*base, y, m, p)).cost;
          if (cost < best.cost) best = {y, m, p, cost};
        }
  out << fmt::format("    Grid search best: Y={}, M={} CC, pe={}, cost={}\n", fixed(best.y, 1), fixed(best.m, 1),
                     fixed(best.exposure, 4), scientific(best.cost, 2));

  for (int k = 0; k < kRestarts; ++k) {
    std::array<float, 3> q{best.y, best.m, best.exposure};
    if (k > 0) {
      const std::uint32_t n = static_cast<std::uint32_t>(k);
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                     static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
      // Hashing the restart number gives scattered starting points that are the same on every run,
      // so the fit is repeatable.
      const auto h = static_cast<std::uint32_t>(siphash13(bytes));
      const float u0 = static_cast<float>(h & 0xFFFFu) / 65535.0f;
      const float u1 = static_cast<float>(h >> 16) / 65535.0f;
      // Each filter starts between half the best value so far and 50 above that: with best.y = 60
      // the range is 30 to 80. Since best never exceeds 200, the start stays at or below 150 and
      // within the limits.
      q = {50.0f * u0 + 0.5f * best.y, 50.0f * u1 + 0.5f * best.m, best.exposure};
    }
    if (!base) {
      err << fmt::format("    Restart {} failed: {}\n", k, base.error());
      continue;
    }
    const auto limits = [](std::array<float, 3> v) {
      return std::array<float, 3>{clamp_filter(v[0]), clamp_filter(v[1]), std::clamp(v[2], 0.0f, kExposureMax)};
    };
    Evaluated now = grey_residual(film, paper, with_filters(*base, q[0], q[1], q[2]));
    float lambda = 0.001f;
    // A NaN cost ends this loop at once and also fails the comparison with best further down, so
    // such a start is simply dropped.
    for (int n = 0; now.cost >= 1e-12f; ++n) {
      constexpr std::array<float, 3> steps{0.5f, 0.5f, 0.001f};
      std::array<std::array<float, 3>, 3> jac{};  // jac[row][parameter]
      for (int i = 0; i < 3; ++i) {
        auto moved = q;
        moved[i] += steps[i];
        moved = limits(moved);
        // The step is measured again after limiting, because the clamp may have shortened it. A
        // parameter at its upper limit cannot move, so its column stays zero and the solve leaves
        // it where it is.
        const float delta = moved[i] - q[i];
        if (std::fabs(delta) < 1e-10f) continue;
        const Evaluated e = grey_residual(film, paper, with_filters(*base, moved[0], moved[1], moved[2]));
        for (int r = 0; r < 3; ++r) jac[r][i] = (e.residual[r] - now.residual[r]) / delta;
      }
      std::array<std::array<float, 3>, 3> a{};
      std::array<float, 3> b{};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
          for (int r = 0; r < 3; ++r) a[i][j] += jac[r][i] * jac[r][j];
        for (int r = 0; r < 3; ++r) b[i] += jac[r][i] * now.residual[r];
        // Damping enlarges the diagonal, which shortens the step and turns it towards steepest
        // descent as lambda grows. The floor keeps the diagonal positive when a parameter has no
        // effect.
        a[i][i] = std::max(a[i][i] * (1.0f + lambda), 1e-10f);
      }
      const double d = det3(a);
      if (std::fabs(d) < 1e-30) {
        lambda *= 10.0f;
      } else {
        std::array<float, 3> delta{};
        for (int i = 0; i < 3; ++i) {
          auto ai = a;
          // Cramer's rule: unknown i is the determinant with column i replaced by the right-hand
          // side, divided by d.
          for (int r = 0; r < 3; ++r) ai[r][i] = b[r];
          delta[i] = static_cast<float>(det3(ai) / d);
        }
        const auto candidate = limits({q[0] - delta[0], q[1] - delta[1], q[2] - delta[2]});
        const Evaluated e = grey_residual(film, paper, with_filters(*base, candidate[0], candidate[1], candidate[2]));
        // Only a step that lowers the cost is taken, and damping is then relaxed tenfold. A
        // rejected step leaves q in place and retries with ten times the damping.
        if (e.cost < now.cost) {
          q = candidate;
          now = e;
          lambda = std::max(0.1f * lambda, 1e-10f);
        } else {
          lambda = std::min(10.0f * lambda, 1e6f);
        }
      }
      // The loop's own test ends the fit below 1e-12. The looser 1e-10 counts only from the
      // seventh step on, and the fiftieth step is the last in any case.
      if ((n >= 6 && now.cost < 1e-10f) || n == kIterations - 1) break;
    }
    if (now.cost < best.cost) best = {q[0], q[1], q[2], now.cost};
    // Further restarts are skipped once the match is this close.
    if (best.cost < 1e-8f) break;
  }
  out << fmt::format("    Fitted filters: Y={}, M={}, C={} CC, print_exp={} (cost={})\n", fixed(best.y, 1),
                     fixed(best.m, 1), fixed(CORRECTION_CYAN_CC, 1), fixed(best.exposure, 4),
                     scientific(best.cost, 2));
  return best;
}

using RampParameters = std::array<float, 5>;  // s_r, s_g, s_b, t_r, t_b

// Returns 30 values: three channels at nine stops, then three that hold the scales near 1. Each
// call corrects a fresh copy of the film, so trial parameters do not build up on one another.
std::vector<float> ramp_residuals(const Profile& film, const Profile& paper, const PrintChain& chain,
                                  const RampParameters& p, float trustability) {
  Profile copy = film;
  apply_curve_correction(copy, {p[0], p[1], p[2]}, {p[3], 0.0f, p[4]});
  std::vector<float> r;
  r.reserve(30);
  for (float stops : kRampStops) {
    // Asks for linear, unclamped RGB, so values outside 0 to 1 still respond to the parameters.
    const Rgb rgb = simulate_print({CORRECTION_GREY, CORRECTION_GREY, CORRECTION_GREY}, copy, paper, chain, stops, false);
    for (float v : rgb) r.push_back(v - CORRECTION_GREY);
  }
  // With trustability 0.5 a scale of 1.1 leaves a residual of 0.1 and adds 0.01 to the cost. The
  // shifts carry no such penalty.
  for (int c = 0; c < 3; ++c) r.push_back(2.0f * trustability * (p[c] - 1.0f));
  return r;
}

// Gauss-Newton over the five parameters, with derivatives from forward differences, so one
// iteration evaluates the whole ramp six times. Each solved step is taken without checking that it
// lowers the cost, and the clamps at the end of the loop bound how far it can go. The result is
// the last set of parameters reached.
RampParameters fit_gray_ramp(const Profile& film, const Profile& paper, const PrintChain& chain, float trustability,
                             std::ostream& out) {
  RampParameters p{1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
  constexpr float kStep = 1e-4f;
  for (int it = 0; it < kIterations; ++it) {
    const std::vector<float> r = ramp_residuals(film, paper, chain, p, trustability);
    float cost = 0.0f;
    for (float v : r) cost += v * v;
    if (it % 10 == 0 || it == kIterations - 1)
      out << fmt::format("\t    Iter {}: cost={}, scale=[{}, {}, {}], shift=[{}, 0, {}]\n", it, fixed(cost, 6),
                         fixed(p[0], 4), fixed(p[1], 4), fixed(p[2], 4), fixed(p[3], 4), fixed(p[4], 4));
    if (cost < 1e-8f) break;
    std::vector<std::array<float, 5>> jac(r.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      RampParameters moved = p;
      moved[i] += kStep;
      const std::vector<float> rm = ramp_residuals(film, paper, chain, moved, trustability);
      for (std::size_t k = 0; k < r.size(); ++k) jac[k][i] = (rm[k] - r[k]) / kStep;
    }
    std::vector<double> a(25, 0.0), b(5, 0.0);
    for (std::size_t i = 0; i < 5; ++i) {
      for (std::size_t j = 0; j < 5; ++j) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < r.size(); ++k) sum += jac[k][i] * jac[k][j];
        // The small diagonal term keeps the system solvable when a parameter hardly changes the
        // ramp.
        a[i * 5 + j] = sum + (i == j ? 1e-4f : 0.0f);
      }
      float sum = 0.0f;
      for (std::size_t k = 0; k < r.size(); ++k) sum += jac[k][i] * r[k];
      b[i] = sum;
    }
    const auto delta = solve_with_partial_pivoting(a, b, 5);
    // Without a solution the parameters stay as they are and the next iteration starts from the
    // same point.
    if (!delta) continue;
    for (std::size_t i = 0; i < 5; ++i) p[i] -= static_cast<float>((*delta)[i]);
    for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c], 0.5f, 2.0f);
    p[3] = std::clamp(p[3], -1.0f, 1.0f);
    p[4] = std::clamp(p[4], -1.0f, 1.0f);
  }
  out << fmt::format("    Final: scale=[{}, {}, {}], shift=[{}, 0, {}]\n", fixed(p[0], 4), fixed(p[1], 4),
                     fixed(p[2], 4), fixed(p[3], 4), fixed(p[4], 4));
  return p;
}

// The column's value at `x`, linear between the axis points, flat beyond them.
float interpolate(const std::vector<float>& axis, const std::vector<float>& values, float x) {
  if (x <= axis.front()) return values.front();
  if (x >= axis.back()) return values.back();
  // Finds the segment holding x; the bound keeps k + 1 a valid index. For axis {0, 1, 2} and x =
  // 1.5, k ends at 1 and t is 0.5. The axis has to be ascending and not empty.
  std::size_t k = 0;
  while (k + 2 < axis.size() && x > axis[k + 1]) ++k;
  const float t = (x - axis[k]) / (axis[k + 1] - axis[k]);
  return values[k] + t * (values[k + 1] - values[k]);
}

}  // namespace

// Gathers what a print needs apart from the film. It fails when the filter spectra are unavailable
// or the paper's viewing illuminant cannot be parsed, and the error is passed on.
Result<PrintChain> build_print_chain(const Profile& paper, float y, float m, float c) {
  PrintChain chain;
  auto filters = spectral::dichroic_filter_spectra(false);
  if (!filters) return fail(filters.error());
  chain.filter_curves = *filters;
  chain.enlarger_light = spectral::illuminant_spectrum(spectral::Illuminant::named(spectral::Illuminant::Kind::ThKg3L));
  auto viewing = spectral::Illuminant::parse(paper.info.viewing_illuminant);
  if (!viewing) return fail(viewing.error());
  chain.viewing_light = spectral::illuminant_spectrum(*viewing);
  const auto& log_s = paper.data.log_sensitivity;
  for (std::size_t b = 0; b < std::min<std::size_t>(log_s.rows, BAND_COUNT); ++b)
    for (std::size_t k = 0; k < 3; ++k) {
      const float v = log_s(b, k);
      // Sensitivities are stored as base-10 logarithms. A NaN entry becomes zero sensitivity, so
      // that band does not expose the paper layer.
      chain.paper_sensitivity[b][k] = std::isnan(v) ? 0.0f : std::pow(10.0f, v);
    }
  chain.cmfs = spectral::cie1931_cmfs();
  // The luminance of the bare viewing light. print_of_densities divides by it, so a print that
  // returned all the light would have Y = 1.
  for (std::size_t b = 0; b < BAND_COUNT; ++b) chain.white_y += chain.viewing_light[b] * chain.cmfs[b][1];
  chain.filter_values = {y, m, c};
  const spectral::Chromaticity w = spectral::illuminant_white_point(*viewing);
  // The matrix below is filled in either way; this flag decides whether print_of_densities applies
  // it. A white within 0.001 of D65 in both coordinates is left alone.
  chain.adapt = std::fabs(w.x - 0.31271f) > 0.001f || std::fabs(w.y - 0.32902f) > 0.001f;
  // Bradford from the viewing light's own white to D65's (a projection light near D65
  // barely moves; D50 moves by the familiar D50-to-D65 matrix).
  const spectral::Mat3d adaptation = spectral::bradford_adaptation(w.x, w.y, 0.31271, 0.32902);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) chain.adaptation[r][c] = static_cast<float>(adaptation[r][c]);
  return chain;
}

// Exposes the film's three layers to an sRGB patch lit by D55, passing the profile's window and
// surface parameters only when it has them. The density curves play no part, so curve corrections
// leave the result unchanged.
Rgb film_exposure(const Rgb& patch, const Profile& film) {
  const auto& data = film.data;
  spectral::SpectralRequest request;
  request.log_sensitivity = {data.log_sensitivity.values, data.log_sensitivity.rows, data.log_sensitivity.cols};
  request.wavelengths = data.wavelengths;
  request.working_space = "sRGB";
  request.illuminant = "D55";
  if (data.quorvel2025_adaptation) {
    request.window = data.quorvel2025_adaptation->window_params;
    request.surface = data.quorvel2025_adaptation->surface_params;
  }
  Rgb e{};
  // A failure is reported as zero exposure, which log_exposures then maps to -10 per channel.
  if (!spectral::spectral_exposure(patch, e, request)) return {0.0f, 0.0f, 0.0f};
  return e;
}

// Reads each channel from its own curve, linearly between samples and flat beyond the ends. A NaN
// sample is not skipped: it gives a NaN density, which transmitted turns into no light in any
// band.
Rgb curve_densities(const Rgb& x, const Profile& profile) {
  const auto& axis = profile.data.log_exposure;
  const auto& curves = profile.data.density_curves;
  Rgb d{};
  for (std::size_t c = 0; c < 3; ++c) {
    if (x[c] <= axis.front()) {
      d[c] = curves(0, c);
    } else if (x[c] >= axis.back()) {
      d[c] = curves(axis.size() - 1, c);
    } else {
      std::size_t k = 0;
      while (k + 2 < axis.size() && x[c] > axis[k + 1]) ++k;
      const float t = (x[c] - axis[k]) / (axis[k + 1] - axis[k]);
      d[c] = curves(k, c) + t * (curves(k + 1, c) - curves(k, c));
    }
  }
  return d;
}

// The stops act twice: they scale the film exposure here, and print_of_densities uses them to
// normalise the print for mid grey at that exposure. A grey patch at +3 stops gets eight times the
// exposure, yet its green paper exposure still comes to chain.exposure, so what varies over the
// ramp is mainly colour balance.
Rgb simulate_print(const Rgb& patch, const Profile& film, const Profile& paper, const PrintChain& chain, float stops,
                   bool encode) {
  Rgb e = film_exposure(patch, film);
  for (float& v : e) v *= std::exp2(stops);
  return print_of_densities(curve_densities(log_exposures(e), film), film, paper, chain, stops, encode);
}

// Takes film densities directly, so neutralise_ramp_crossover can try values that are not on the
// curves. The normalising factor still comes from `film` and `stops`, not from `d`, and therefore
// stays constant while `d` is varied.
Rgb print_of_densities(const Rgb& d, const Profile& film, const Profile& paper, const PrintChain& chain, float stops,
                       bool encode) {
  const spectral::BandArray light =
      film_simulation::filter_transmittance(chain.enlarger_light, chain.filter_values, chain.filter_curves);
  const float g = print_midgray_factor(film, light, chain.paper_sensitivity, stops);
  const auto t = transmitted(film, d, light);
  Rgb y{};
  for (std::size_t c = 0; c < 3; ++c) {
    float p = 0.0f;
    for (std::size_t b = 0; b < BAND_COUNT; ++b) p += t[b] * chain.paper_sensitivity[b][c];
    p = p * g * chain.exposure;
    // Without light the logarithm is undefined, so the paper is given a log exposure of -10
    // instead.
    y[c] = p > 0.0f ? std::log10(p) : -10.0f;
  }
  const auto v = transmitted(paper, curve_densities(y, paper), chain.viewing_light);
  spectral::Vec3 xyz{};
  for (std::size_t b = 0; b < BAND_COUNT; ++b)
    for (std::size_t k = 0; k < 3; ++k) xyz[k] += v[b] * chain.cmfs[b][k];
  for (float& k : xyz) k /= chain.white_y;
  if (chain.adapt) xyz = spectral::mul(chain.adaptation, xyz);
  Rgb rgb = spectral::mul(kXyzToRgb, xyz);
  // Without encoding the result is linear and may be negative or above 1. With it, values are
  // limited to 0 to 1 after the sRGB curve.
  if (encode)
    for (float& c : rgb) {
      c = std::max(c, 0.0f);
      c = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
      c = std::min(c, 1.0f);
    }
  return rgb;
}

// The new curve at x is the scale times the old curve at x - shift, so a positive shift moves the
// curve towards higher exposure. With samples 0.1 apart, a shift of 0.1 gives sample i the scaled
// value of sample i - 1. Samples drawn from beyond an end take the end value. The axis needs one
// entry per curve row.
void apply_curve_correction(Profile& profile, const Rgb& scales, const Rgb& shifts) {
  auto& curves = profile.data.density_curves;
  const auto& axis = profile.data.log_exposure;
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<float> column(curves.rows);
    for (std::size_t i = 0; i < curves.rows; ++i) column[i] = curves.values[i * curves.cols + c] * scales[c];
    if (std::fabs(shifts[c]) > 1e-8f) {
      // Written to a second buffer, because the interpolation still needs unshifted neighbours.
      std::vector<float> moved(column.size());
      for (std::size_t i = 0; i < column.size(); ++i) moved[i] = interpolate(axis, column, axis[i] - shifts[c]);
      column = std::move(moved);
    }
    for (std::size_t i = 0; i < curves.rows; ++i) curves.values[i * curves.cols + c] = column[i];
  }
}

Result<Profile> correct_with_gray_ramp(const Profile& film, std::string_view paper_id, float trustability,
                                       std::ostream& out, std::ostream& err) {
  out << fmt::format("  Correcting negative curves with gray ramp (paper={})...\n", paper_id);
  auto paper = film_data::load_profile(paper_id);
  if (!paper) return fail(paper.error());
  return correct_with_gray_ramp(film, *paper, trustability, out, err);
}

FilterFit fit_print_filters(const Profile& film, const Profile& paper, std::ostream& out, std::ostream& err) {
  // The 100 and 30 are only placeholders for the fit, since with_filters replaces the filter
  // values and the exposure before each print.
  return fit_print_filters(film, paper, build_print_chain(paper, 100.0f, 30.0f, CORRECTION_CYAN_CC), out, err);
}

Result<Profile> correct_with_gray_ramp(const Profile& film, const Profile& paper, float trustability,
                                       std::ostream& out, std::ostream& err) {
  out << "  Fitting print filters...\n";
  const FilterFit filters = fit_print_filters(film, paper, out, err);
  auto chain = build_print_chain(paper, clamp_filter(filters.y), clamp_filter(filters.m), CORRECTION_CYAN_CC);
  if (!chain) return fail(chain.error());
  out << fmt::format("  Fitting gray ramp corrections (trustability={})...\n", trustability);
  const RampParameters p = fit_gray_ramp(film, paper, *chain, trustability, out);
  // The correction goes into a copy, so the caller's film keeps its measured curves.
  Profile corrected = film;
  apply_curve_correction(corrected, {p[0], p[1], p[2]}, {p[3], 0.0f, p[4]});
  neutralise_ramp_crossover(corrected, paper, *chain, out);
  out << "  Gray ramp correction complete\n";
  return corrected;
}

// Finds, for fine steps along the exposure ramp, the red and blue densities that would print
// neutral, turns them into shifts along the exposure axis, and warps the two curves by the
// smoothed shifts. Green is the reference and stays untouched. `film` is changed in place, and
// only if at least three steps could be solved.
void neutralise_ramp_crossover(Profile& film, const Profile& paper, const PrintChain& chain, std::ostream& out) {
  out << "  Neutralising the ramp's channel crossover...\n";
  // Depends on the film's sensitivities and not on its curves, so the value is still valid for the
  // final measurement after the curves have changed.
  const Rgb mid = film_exposure({CORRECTION_GREY, CORRECTION_GREY, CORRECTION_GREY}, film);
  const auto& axis = film.data.log_exposure;
  const auto column = [&](std::size_t c) {
    std::vector<float> v(axis.size());
    for (std::size_t i = 0; i < axis.size(); ++i) v[i] = film.data.density_curves(i, c);
    return v;
  };
  // Copies of the curves as they were on entry. The warp below overwrites the profile sample by
  // sample while still reading these.
  const std::array<std::vector<float>, 3> curves{column(0), column(1), column(2)};
  // The first log exposure at which a measured curve reaches `density`; NaN when none does.
  const auto exposure_of = [&](std::size_t c, float density) {
    const auto& d = curves[c];
    for (std::size_t k = 0; k + 1 < d.size(); ++k) {
      if (std::isnan(d[k]) || std::isnan(d[k + 1])) continue;
      const float lo = std::min(d[k], d[k + 1]), hi = std::max(d[k], d[k + 1]);
      if (density < lo || density > hi) continue;
      // A flat segment would divide zero by zero, so its start is returned.
      if (d[k + 1] == d[k]) return axis[k];
      return axis[k] + (axis[k + 1] - axis[k]) * ((density - d[k]) / (d[k + 1] - d[k]));
    }
    return std::numeric_limits<float>::quiet_NaN();
  };
  const auto spread = [](const Rgb& rgb) {
    const auto encode = [](float v) {
      v = std::clamp(v, 0.0f, 1.0f);
      return 255.0f * (v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f);
    };
    const float r = encode(rgb[0]), g = encode(rgb[1]), b = encode(rgb[2]);
    return std::max({r, g, b}) - std::min({r, g, b});
  };

  // Per step, the red and blue densities that print the step neutral with green's held
  // (the print normalised at the step, as the correction's ramp prints), and the shifts
  // that move the curves there.
  struct Step {
    float density[3];
    float shift[3];
  };
  std::vector<Step> steps;
  float before = 0.0f;
  // Runs from -2.5 to 6.5 in tenths of a stop. The small tolerance keeps accumulated rounding from
  // dropping the last step.
  for (float stops = kRampStops.front() - 0.5f; stops <= kRampStops.back() + 0.5f + 1e-4f; stops += 0.1f) {
    Rgb x{};
    for (int c = 0; c < 3; ++c) x[c] = std::log10(std::max(mid[c] * std::exp2(stops), 0.0f) + 1e-10f);
    Rgb d = curve_densities(x, film);
    // The extra half stop at each end helps to shape the shifts but is left out of the reported
    // spread.
    if (stops >= kRampStops.front() - 1e-4f && stops <= kRampStops.back() + 1e-4f)
      before = std::max(before, spread(print_of_densities(d, film, paper, chain, stops, false)));
    bool solved = false;
    for (int pass = 0; pass < 30; ++pass) {
      const Rgb rgb = print_of_densities(d, film, paper, chain, stops, false);
      // Neutral means that red and blue both equal green, which gives two equations for the two
      // unknown densities. Newton's method solves them, with the 2 × 2 Jacobian taken from forward
      // differences.
      const float f0 = rgb[0] - rgb[1], f1 = rgb[2] - rgb[1];
      if (std::fabs(f0) < 2e-6f && std::fabs(f1) < 2e-6f) {
        solved = true;
        break;
      }
      constexpr float kStep = 1e-3f;
      Rgb dr = d, db = d;
      dr[0] += kStep;
      db[2] += kStep;
      const Rgb pr = print_of_densities(dr, film, paper, chain, stops, false);
      const Rgb pb = print_of_densities(db, film, paper, chain, stops, false);
      const float j00 = ((pr[0] - pr[1]) - f0) / kStep, j10 = ((pr[2] - pr[1]) - f1) / kStep;
      const float j01 = ((pb[0] - pb[1]) - f0) / kStep, j11 = ((pb[2] - pb[1]) - f1) / kStep;
      const float det = j00 * j11 - j01 * j10;
      // Written as a negation so that a NaN determinant also stops the search; the step is then
      // dropped as unsolved.
      if (!(std::fabs(det) > 1e-20f)) break;
      d[0] -= (j11 * f0 - j01 * f1) / det;
      d[2] -= (-j10 * f0 + j00 * f1) / det;
    }
    if (!solved) continue;
    Step s{{d[0], d[1], d[2]}, {0.0f, 0.0f, 0.0f}};
    bool reached = true;
    for (std::size_t c : {std::size_t{0}, std::size_t{2}}) {
      const float e = exposure_of(c, d[c]);
      reached = reached && !std::isnan(e);
      // The wanted density now lies at log exposure e but is needed at x. If it is reached at 0.50
      // and the step sits at 0.52, the curve has to move by 0.02.
      s.shift[c] = x[c] - e;
    }
    if (reached) steps.push_back(s);
  }
  // No curve has been written yet, so returning here leaves the film as it came in.
  if (steps.size() < 3) {
    out << "    Too few steps reach a neutral: left as it is\n";
    return;
  }

  // Smoothed along the ramp, bounded, and read as a function of density; each sample
  // takes the density its curve has one shift earlier (a fixed point).
  float largest[3] = {0.0f, 0.0f, 0.0f};
  for (std::size_t c : {std::size_t{0}, std::size_t{2}}) {
    std::vector<float> shift;
    for (const Step& s : steps) shift.push_back(s.shift[c]);
    for (int pass = 0; pass < 3; ++pass) {
      std::vector<float> next(shift.size());
      // Weights of one quarter, one half and one quarter, with the end value repeated at the
      // borders: {0, 4, 0} becomes {1, 2, 1}. This relies on exposure order, so it must come
      // before the sort by density.
      for (std::size_t i = 0; i < shift.size(); ++i)
        next[i] = 0.25f * shift[i == 0 ? 0 : i - 1] + 0.5f * shift[i] + 0.25f * shift[i + 1 == shift.size() ? i : i + 1];
      shift = std::move(next);
    }
    std::vector<std::pair<float, float>> pairs;
    for (std::size_t i = 0; i < steps.size(); ++i)
      pairs.emplace_back(steps[i].density[c], std::clamp(shift[i], -kMaxRampShift, kMaxRampShift));
    std::sort(pairs.begin(), pairs.end());
    std::vector<float> ds, ts;
    for (const auto& [d, t] : pairs)
      if (ds.empty() || d > ds.back()) {
        ds.push_back(d);
        ts.push_back(t);
      }
    const auto shift_at = [&](float d) { return interpolate(ds, ts, d); };
    for (std::size_t i = 0; i < axis.size(); ++i) {
      if (std::isnan(curves[c][i])) continue;
      float d = curves[c][i];
      // The shift depends on the density that the shifted curve will have, so the two are iterated
      // together, starting from the old density, for a fixed twelve passes.
      for (int pass = 0; pass < 12; ++pass) d = interpolate(axis, curves[c], axis[i] - shift_at(d));
      film.data.density_curves.values[i * film.data.density_curves.cols + c] = d;
      // Compares magnitudes but keeps the sign, so the log line shows the direction of the largest
      // shift.
      if (std::fabs(shift_at(d)) > std::fabs(largest[c])) largest[c] = shift_at(d);
    }
  }
  float after = 0.0f;
  for (float stops : kRampStops) {
    Rgb x{};
    for (int c = 0; c < 3; ++c) x[c] = std::log10(std::max(mid[c] * std::exp2(stops), 0.0f) + 1e-10f);
    // Both the densities and the normalising factor now come from the corrected curves.
    after = std::max(after, spread(print_of_densities(curve_densities(x, film), film, paper, chain, stops, false)));
  }
  out << fmt::format("    Shifts up to: red {}, blue {} log E over {} steps\n", fixed(largest[0], 4), fixed(largest[2], 4),
                     steps.size());
  out << fmt::format("    Ramp spread: {} -> {} (8-bit levels)\n", fixed(before, 2), fixed(after, 2));
}

}  // namespace talvane::profile_generator
