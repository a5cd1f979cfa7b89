/*
 * Replaces a profile's measured density curves with smooth ones: each channel becomes a sum of
 * three scaled normal CDFs over log exposure. A damped least-squares search (Levenberg-Marquardt)
 * runs from nine starting points per channel, and the cheapest result is kept. The search works in
 * unbounded variables that tanh maps into a box of allowed values, so a step cannot leave the box.
 * The profile is written only after all channels have been fitted; its curves, its separate terms
 * and its stored model then come from that one fit.
 */
#include "profile_generator/density_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "film_data/density_model.hpp"
#include "profile_generator/console_text.hpp"
#include "profile_generator/linear_solve.hpp"

namespace talvane::profile_generator {
namespace {

// Parameter k belongs to term k % 3 and group k / 3: k = 7 is the sigma of term 1. The Jacobian
// and the unpacking of the result rely on this order.
constexpr std::size_t PARAMETERS = 9;  // mu0 mu1 mu2, A0 A1 A2, sigma0 sigma1 sigma2
using Parameters = std::array<double, PARAMETERS>;

struct Bounds {
  double amplitude_lo, amplitude_hi, sigma_lo, sigma_hi;
  bool falling;
};

// Centres have no limits here, as theirs come from the measured exposures. The return after the
// switch covers a value outside the enumeration.
Bounds bounds_of(FitKind kind) {
  switch (kind) {
    case FitKind::negative: return {0.2, 1.35, 0.05, 2.0, false};
    case FitKind::positive: return {0.25, 5.0, 0.05, 1.0, true};
    case FitKind::paper: return {0.25, 5.0, 0.05, 1.0, false};
  }
  return {0.2, 1.35, 0.05, 2.0, false};
}

// erfc keeps the far lower tail accurate, where 0.5 * (1 + erf) would cancel to 0.
double normal_cdf(double t) { return 0.5 * std::erfc(-t / std::numbers::sqrt2); }

// One channel's fit: the measured points and the box the parameters live in, reached
// through p = lo + (hi - lo) (tanh u + 1) / 2.
class ChannelFit {
 public:
  ChannelFit(std::vector<double> x, std::vector<double> y, const Parameters& lo, const Parameters& hi, bool falling)
      : x_(std::move(x)), y_(std::move(y)), lo_(lo), hi_(hi), falling_(falling), cdf_(x_.size() * 3), terms_(x_.size() * 3),
        f_(x_.size()), r_(x_.size()), jacobian_(x_.size() * PARAMETERS) {}

  // Inverse of to_p inside the box; a start outside it is first moved to the nearest limit.
  Parameters to_u(const Parameters& p) const {
    Parameters u;
    for (std::size_t k = 0; k < PARAMETERS; ++k) {
      double s = (std::clamp(p[k], lo_[k], hi_[k]) - lo_[k]) / (hi_[k] - lo_[k]);
      // The ends themselves would need an infinite u. Held 1e-10 away from them, u stays within
      // about 11.5 of 0.
      s = std::fmin(std::fmax(s, 1e-10), 0.9999999999);  // a box of zero width gives NaN: its lower end
      const double t = 2.0 * s - 1.0;
      // This is atanh(t): the middle of the box, s = 0.5, gives u = 0.
      u[k] = 0.5 * std::log1p(2.0 * t / (1.0 - t));
    }
    return u;
  }

  double to_p(std::size_t k, double u) const { return lo_[k] + (hi_[k] - lo_[k]) * (std::tanh(u) + 1.0) / 2.0; }

  Parameters to_p(const Parameters& u) const {
    Parameters p;
    for (std::size_t k = 0; k < PARAMETERS; ++k) p[k] = to_p(k, u[k]);
    return p;
  }

  // Runs the damped iteration from `start` (parameters); returns the end parameters and
  // their cost.
  std::pair<Parameters, double> run(const Parameters& start) {
    Parameters u = to_u(start);
    double lambda = 1e-3;
    int iterations = 0;
    const std::size_t m = x_.size();
    // Starts false so that buffers left by an earlier run on the same object are not used.
    bool evaluated = false;  // the terms, model and residuals hold the state at u
    double cost = 0.0;
    for (;;) {
      if (!evaluated) cost = evaluate(to_p(u));
      evaluated = true;
      if (cost < 1e-14) break;
      ++iterations;

      const Parameters at = to_p(u);
      for (std::size_t k = 0; k < PARAMETERS; ++k) {
        Parameters p = at;
        // The step is taken in u, not in p, so the slope of the tanh mapping is part of the
        // derivative.
        p[k] = to_p(k, u[k] + 1e-7);
        const std::size_t j = k % 3;
        const bool amplitude = k / 3 == 1;  // moves the term's scale only: its CDF stays
        for (std::size_t i = 0; i < m; ++i) {
          // Only term j depends on parameter k; the other two come from the buffers, which must
          // hold the state at u.
          std::array<double, 3> t{terms_[i * 3], terms_[i * 3 + 1], terms_[i * 3 + 2]};
          t[j] = amplitude ? p[3 + j] * cdf_[i * 3 + j] : term(p, j, x_[i]);
          const double moved = t[0] + t[1] + t[2];
          // The step is negated because this is the derivative of the residual y - f, which falls
          // as the model rises. Subtracting delta from u below goes with this sign.
          jacobian_[k * m + i] = (moved - f_[i]) / -1e-7;
        }
      }

      std::vector<double> a(PARAMETERS * PARAMETERS, 0.0), g(PARAMETERS, 0.0);
      for (std::size_t p = 0; p < PARAMETERS; ++p) {
        for (std::size_t q = p; q < PARAMETERS; ++q) {
          double sum = 0.0;
          const double* jp = &jacobian_[p * m];
          const double* jq = &jacobian_[q * m];
          for (std::size_t i = 0; i < m; ++i) sum += jp[i] * jq[i];
          a[p * PARAMETERS + q] = sum;
          a[q * PARAMETERS + p] = sum;
        }
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) sum += jacobian_[p * m + i] * r_[i];
        g[p] = sum;
      }
      // The + 1 lifts the diagonal even for a parameter that barely moves the model, as near a box
      // end where tanh is flat: with lambda 0.001 an entry of 0 becomes 0.001 and one of 9 becomes
      // 9.01.
      for (std::size_t k = 0; k < PARAMETERS; ++k) a[k * PARAMETERS + k] += lambda * (a[k * PARAMETERS + k] + 1.0);

      const auto delta = solve_with_partial_pivoting(a, g, PARAMETERS);
      if (!delta) {
        // Without a solution u and the buffers are unchanged, so only the damping grows before the
        // next attempt.
        lambda *= 4.0;
        if (lambda > 1e10) break;
      } else {
        Parameters trial;
        for (std::size_t k = 0; k < PARAMETERS; ++k) trial[k] = u[k] - (*delta)[k];
        const double trial_cost = evaluate(to_p(trial));
        // A NaN trial cost fails this test too, so that step is rejected.
        if (trial_cost < cost) {
          const double improvement = (cost - trial_cost) / (cost + 1e-30);
          u = trial;
          cost = trial_cost;  // the terms now hold the state at the new u
          lambda = std::max(lambda / 2.0, 1e-10);
          if (improvement < 1e-12) break;
        } else {
          // The buffers now describe the rejected point; without this the next Jacobian would mix
          // them with u.
          evaluated = false;
          lambda *= 4.0;
          // From the initial 0.001, 22 rejections in a row take lambda past 1e10 and end the run.
          if (lambda > 1e10) break;
        }
      }
      // Rejected steps count towards the limit as well.
      if (iterations >= 500) break;
    }
    const Parameters p = to_p(u);
    // Evaluated afresh, since the buffers may hold a rejected trial.
    return {p, evaluate(p)};
  }

 private:
  double cdf(const Parameters& p, std::size_t j, double x) const {
    double z = (x - p[j]) / p[6 + j];
    // Flipping z gives 1 minus the CDF, so the term falls from its full amplitude to 0 and still
    // has half of it at the centre.
    if (falling_) z = -z;
    return normal_cdf(z);
  }
  double term(const Parameters& p, std::size_t j, double x) const { return p[3 + j] * cdf(p, j, x); }

  // Fills the CDFs, terms, model and residuals at p; returns the cost.
  double evaluate(const Parameters& p) {
    double cost = 0.0;
    for (std::size_t i = 0; i < x_.size(); ++i) {
      double sum = 0.0;
      for (std::size_t j = 0; j < 3; ++j) {
        cdf_[i * 3 + j] = cdf(p, j, x_[i]);
        terms_[i * 3 + j] = p[3 + j] * cdf_[i * 3 + j];
        sum += terms_[i * 3 + j];
      }
      f_[i] = sum;
      r_[i] = y_[i] - sum;
      cost += r_[i] * r_[i];
    }
    return cost;
  }

  // x_ has to stay declared before the buffers: members are initialised in this order, and the
  // buffers take their sizes from it.
  std::vector<double> x_, y_;
  Parameters lo_, hi_;
  bool falling_;
  std::vector<double> cdf_, terms_, f_, r_;
  std::vector<double> jacobian_;  // one column of the points per parameter
};

// "[a, b, c], shape=[3], strides=[1], layout=CFcf (0xf), const ndim=1"
std::string row_text(const film_data::Array2D& m, std::size_t row) {
  return fmt::format("[{}, {}, {}], shape=[3], strides=[1], layout=CFcf (0xf), const ndim=1", shortest(m(row, 0)),
                     shortest(m(row, 1)), shortest(m(row, 2)));
}

// A one-by-one table, so that one term can be evaluated as a model of its own.
film_data::Array2D single_term(float value) { return {1, 1, {value}}; }

}  // namespace

Result<film_data::DensityCurvesModel> fit_norm_cdfs(std::span<const double> log_exposure, const Table& densities,
                                                    FitKind kind) {
  const Bounds bounds = bounds_of(kind);
  const std::size_t channels = densities.cols();
  film_data::DensityCurvesModel model;
  model.centers = {channels, 3, std::vector<float>(channels * 3)};
  model.amplitudes = model.centers;
  model.sigmas = model.centers;

  for (std::size_t c = 0; c < channels; ++c) {
    std::vector<double> x, y;
    const std::size_t n = std::min(log_exposure.size(), densities.rows());
    for (std::size_t i = 0; i < n; ++i) {
      // Steps outside a curve's measured range arrive as NaN; the fit uses what is left.
      if (std::isnan(densities(i, c))) continue;
      x.push_back(log_exposure[i]);
      y.push_back(densities(i, c));
    }
    if (x.empty()) return fail(fmt::format("channel {} has no measured density points to fit", c));

    const double x_lo = *std::min_element(x.begin(), x.end());
    const double x_hi = *std::max_element(x.begin(), x.end());
    const double y_min = *std::min_element(y.begin(), y.end());
    const double y_max = *std::max_element(y.begin(), y.end());
    const double half = (y_max + y_min) / 2.0;
    // Looks for the point nearest half density, the first one on a tie: densities from 0.1 to 2.5
    // make it 1.3. The starting centres are placed around its exposure.
    std::size_t middle = 0;
    for (std::size_t i = 1; i < y.size(); ++i)
      if (std::abs(y[i] - half) < std::abs(y[middle] - half)) middle = i;
    const double x_mid = x[middle];
    // Three equal terms share the range: 2.4 / 3 = 0.8. For a negative, a range of 0.3 gives 0.1,
    // which is lifted to the limit of 0.2.
    const double a0 = std::clamp((y_max - y_min) / 3.0, bounds.amplitude_lo, bounds.amplitude_hi);

    const Parameters lo{x_lo, x_lo, x_lo, bounds.amplitude_lo, bounds.amplitude_lo, bounds.amplitude_lo,
                        bounds.sigma_lo, bounds.sigma_lo, bounds.sigma_lo};
    const Parameters hi{x_hi, x_hi, x_hi, bounds.amplitude_hi, bounds.amplitude_hi, bounds.amplitude_hi,
                        bounds.sigma_hi, bounds.sigma_hi, bounds.sigma_hi};
    ChannelFit fit(std::move(x), std::move(y), lo, hi, bounds.falling);

    // The search settles in a nearby minimum, so several starts are tried. With x_mid 0.1 and d
    // 0.5 the centres begin at -0.4, 0.1 and 0.6. A sigma of 1.53 is cut to 1.0 by to_u where that
    // is the limit.
    constexpr double spreads[] = {0.25, 0.5, 1.0};
    constexpr std::array<double, 3> sigma_sets[] = {{0.15, 0.3, 0.45}, {0.3, 0.6, 0.9}, {0.51, 1.02, 1.53}};
    Parameters best{};
    double best_cost = std::numeric_limits<double>::infinity();
    bool first = true;
    for (double d : spreads) {
      for (const auto& sigmas : sigma_sets) {
        const Parameters start{x_mid - d, x_mid, x_mid + d, a0, a0, a0, sigmas[0], sigmas[1], sigmas[2]};
        const auto [p, cost] = fit.run(start);
        if (first || cost < best_cost) {
          best = p;
          best_cost = cost;
          first = false;
        }
      }
    }
    for (std::size_t j = 0; j < 3; ++j) {
      model.centers.values[c * 3 + j] = static_cast<float>(best[j]);
      model.amplitudes.values[c * 3 + j] = static_cast<float>(best[3 + j]);
      model.sigmas.values[c * 3 + j] = static_cast<float>(best[6 + j]);
    }
  }
  return model;
}

// An unknown kind is an error here, unlike in stock_dir, because the kind decides the limits and
// the direction of the curve.
Result<FitKind> fit_kind_of(std::string_view kind) {
  if (kind == "negative") return FitKind::negative;
  if (kind == "positive") return FitKind::positive;
  if (kind == "paper") return FitKind::paper;
  return fail(fmt::format("unknown stock type '{}'", kind));
}

// On failure `p` is unchanged, though the heading has been printed. Expects three density columns
// with a row for each log exposure.
Status fit_density_curves(MeasuredProfile& p, std::string_view kind, std::ostream& out) {
  out << "  Fitting density curves (norm_cdfs model)...\n";
  const auto fit_kind = fit_kind_of(kind);
  if (!fit_kind) return fail(fit_kind.error());
  const bool falling = *fit_kind == FitKind::positive;
  auto model = fit_norm_cdfs(p.log_exposure, p.density_curves, *fit_kind);
  if (!model) return fail(model.error());

  const std::size_t steps = p.log_exposure.size();
  std::vector<double> layers(steps * 3 * 3, 0.0);
  for (std::size_t c = 0; c < 3; ++c) {
    out << fmt::format("    Channel {}: centers={} amps={} sigmas={}\n", c, row_text(model->centers, c),
                       row_text(model->amplitudes, c), row_text(model->sigmas, c));
    // Overwrites the measured values, NaN steps included, with the model evaluated from its stored
    // single-precision parameters, so that curve and model agree.
    for (std::size_t s = 0; s < steps; ++s)
      p.density_curves(s, c) = static_cast<double>(
          film_data::eval_cdfs_density_model(*model, c, falling, static_cast<float>(p.log_exposure[s])));
    for (std::size_t j = 0; j < 3; ++j) {
      film_data::DensityCurvesModel component{film_data::DensityCurvesModelType::Cdfs,
                                              single_term(model->centers(c, j)),
                                              single_term(model->amplitudes(c, j)), single_term(model->sigmas(c, j))};
      // Layers are ordered by step, then channel, then term: step 2, channel 1, term 0 lies at (2
      // * 3 + 1) * 3 + 0 = 21.
      for (std::size_t s = 0; s < steps; ++s)
        layers[(s * 3 + c) * 3 + j] = static_cast<double>(
            film_data::eval_cdfs_density_model(component, 0, falling, static_cast<float>(p.log_exposure[s])));
    }
  }
  p.density_curves_layers = std::move(layers);
  // Moved only now, as the loops above still read the model.
  p.density_curves_model = std::move(*model);
  return {};
}

}  // namespace talvane::profile_generator
