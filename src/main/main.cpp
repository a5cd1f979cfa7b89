// The program's entry: logging first, then the headless modes, then the window.
#include <cstdlib>
#include <iostream>

#include "gpu/gpu.hpp"
#include "logging/logging.hpp"
#include "main/args.hpp"
#include "main/dispatch.hpp"
#include "util/assert.hpp"

// Serves the headless modes alone: a run that none of them takes ends with an error and a failing
// status instead of a window.
int main(int argc, char** argv) {
  using namespace talvane;
  const main::Args args(argc, argv);

  const auto word = logging::level_word(args.items());
  const auto filter = logging::choose_filter(word, std::getenv(logging::kFilterVariable));
  if (!logging::install(filter, logging::colour_enabled(std::getenv("NO_COLOR"))))
    fatal("Unable to install global subscriber");
  gpu::install_headless_factory();

  // A status, zero included, means a headless mode handled the run, and it becomes the exit code.
  // An empty result falls through to the message below.
  if (const auto status = main::run_headless_mode(args, std::cout, std::cerr)) {
    std::cout.flush();
    return *status;
  }

  std::cerr << "ERROR: the window is not available in this build; the headless modes are "
               "--raw-to-tiff, --export-lut, --make-profiles, --calibrate-neutral-filters, --render "
               "and --fit-density-curves-model\n";
  return main::kExitFailure;
}
