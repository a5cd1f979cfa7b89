#pragma once
// Rows on the thread pool: each call of the body writes its own row's results, so the
// output never depends on the thread count. Include it from .cpp files only, since it
// brings TBB in.
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace talvane::util {

// body(y) for every y in [0, rows); a task takes at least `rows_per_task` rows.
template <class Body>
void for_rows(std::size_t rows, const Body& body, std::size_t rows_per_task = 1) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, rows_per_task),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t y = r.begin(); y != r.end(); ++y) body(y);
                    });
}

}  // namespace talvane::util
