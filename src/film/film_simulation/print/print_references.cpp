/*
 * Sends two film patches, one at the clear end and one at the densest, through projection, the
 * paper's density curves and the scanner's conversion to XYZ, and returns the Y of each. Both
 * share one frame and one pool.
 */
#include "film_simulation/print/print_references.hpp"

#include <array>

#include "film_data/profile.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/film/grain_model.hpp"
#include "film_simulation/film/spectral_ops.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/enlarger.hpp"
#include "film_simulation/scan/scanner.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation {

Result<PrintReferences> print_reference_levels(const EnlargerConfig& print, std::string_view illuminant) {
  const film_data::Profile& film = *print.film;
  const film_data::Profile& paper = *print.paper;
  const std::array<float, 3> clear = stock_grain_params(film).density_min;
  const std::array<float, 3> densest = max_density(film.data.density_curves);
  // The frame starts uninitialised, so the loop has to set all three channels of both pixels.
  HostFrame patches = HostFrame::uninitialised(2, 1);
  for (std::size_t c = 0; c < 3; ++c) {
    patches.at(0, 0, c) = -clear[c];
    patches.at(0, 1, c) = densest[c];
  }
  BufferPool pool;
  // The pool takes rows before columns, the frame width before height; both describe one row of
  // two pixels.
  pool.fit(1, 2, true);
  auto exposure = project_print(patches, print, pool, 1.0f);
  if (!exposure) return fail(exposure.error());
  const HostFrame density = interpolate_exposure_to_density(*exposure, paper.data.log_exposure,
                                                            paper.data.density_curves);
  auto xyz = densities_to_xyz(density, scanner_dyes(paper), illuminant, pool);
  if (!xyz) return fail(xyz.error());
  return PrintReferences{xyz->at(0, 0, 1), xyz->at(0, 1, 1)};
}

}  // namespace talvane::film_simulation
