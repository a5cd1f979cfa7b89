#pragma once
// Dense linear systems of the generator's least-squares fits.
#include <cstddef>
#include <optional>
#include <vector>

namespace talvane::profile_generator {

// Solves A x = g (A n x n, row-major) by Gaussian elimination with partial pivoting: in
// each column the row with the largest magnitude, the first of equals, is the pivot;
// rows of A and g are swapped and eliminated together, then back-substituted. None when
// a pivot's magnitude is below 1e-20. A and g are overwritten.
std::optional<std::vector<double>> solve_with_partial_pivoting(std::vector<double>& a, std::vector<double>& g,
                                                               std::size_t n);

}  // namespace talvane::profile_generator
