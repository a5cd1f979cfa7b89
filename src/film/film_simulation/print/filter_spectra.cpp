#include "film_simulation/print/filter_spectra.hpp"

#include "spectral/filters.hpp"

namespace talvane::film_simulation {

Result<FilterSpectra> make_filter_spectra(bool ideal) {
  auto table = spectral::dichroic_filter_spectra(ideal);
  if (!table) return fail(table.error());
  return FilterSpectra{*table};
}

}  // namespace talvane::film_simulation
