#pragma once
// The render command: one picture through the whole simulation without a window, a cold
// run and warm runs timed, optionally only a region of interest verified against the
// whole frame, the last run written as a PNG.
#include <filesystem>
#include <ostream>

#include "film_simulation/print/dichroic_set.hpp"
#include "render_cli/render_options.hpp"
#include "util/result.hpp"

namespace talvane::render_cli {

// Everything it prints goes to `err`; the error text of the first failing step.
Status run_render(const std::filesystem::path& input, const std::filesystem::path& output,
                  film_simulation::DichroicSet dichroic, const RenderOptions& options, std::ostream& err);

}  // namespace talvane::render_cli
