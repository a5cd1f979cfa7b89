/*
 * Reduces the system to upper triangular form in place, then solves it from the last unknown
 * upwards.
 */
#include "profile_generator/linear_solve.hpp"

#include <cmath>
#include <utility>

namespace talvane::profile_generator {

std::optional<std::vector<double>> solve_with_partial_pivoting(std::vector<double>& a, std::vector<double>& g,
                                                               std::size_t n) {
  const auto at = [&](std::size_t r, std::size_t c) -> double& { return a[r * n + c]; };
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::abs(at(i, k)) > std::abs(at(pivot, k))) pivot = i;
    if (std::abs(at(pivot, k)) < 1e-20) return std::nullopt;
    if (pivot != k) {
      for (std::size_t c = 0; c < n; ++c) std::swap(at(k, c), at(pivot, c));
      std::swap(g[k], g[pivot]);
    }
    for (std::size_t i = k + 1; i < n; ++i) {
      const double factor = at(i, k) / at(k, k);
      // Starts at column k because the columns to its left are already zero in both rows.
      for (std::size_t c = k; c < n; ++c) at(i, c) -= factor * at(k, c);
      g[i] -= factor * g[k];
    }
  }
  std::vector<double> x(n);
  // Testing before decrementing lets the unsigned index run from n - 1 down to 0 without wrapping
  // inside the loop; x[c] for c > k is already known.
  for (std::size_t k = n; k-- > 0;) {
    double sum = 0.0;
    for (std::size_t c = k + 1; c < n; ++c) sum += at(k, c) * x[c];
    x[k] = (g[k] - sum) / at(k, k);
  }
  return x;
}

}  // namespace talvane::profile_generator
