/*
 * Maps a filter set's name to its enum value by exact comparison, and returns an error quoting the
 * text for anything else.
 */
#include "film_simulation/print/dichroic_set.hpp"

#include <fmt/format.h>

namespace talvane::film_simulation {

Result<DichroicSet> parse_dichroic_set(std::string_view text) {
  if (text == "durst" || text == "durst_digital_light") return DichroicSet::Durst;
  if (text == "analytic" || text == "custom") return DichroicSet::Analytic;
  return fail(fmt::format("unknown dichroic set '{}' -- expected 'durst' or 'analytic'", text));
}

}  // namespace talvane::film_simulation
