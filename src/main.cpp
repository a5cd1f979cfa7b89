// The program's entry: logging first, then the headless modes, then the window.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "app/window_launch.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "gpu/gpu.hpp"
#include "logging/logging.hpp"
#include "util/args.hpp"
#include "main/dispatch.hpp"
#include "app/launch_options.hpp"
#include "settings/settings.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "util/assert.hpp"
#include "util/table_store.hpp"

int main(int argc, char** argv) {
  using namespace talvane;
  // A write beyond the file-size limit fails with its error, which names the file and
  // removes the temporary one, instead of ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  const main::Args args(argc, argv);

  const auto word = logging::level_word(args.items());
  const auto filter = logging::choose_filter(word, std::getenv(logging::kFilterVariable));
  if (!logging::install(filter, logging::colour_enabled(std::getenv("NO_COLOR"))))
    fatal("Unable to install global subscriber");
  gpu::install_headless_factory();
  // Baked tables are kept between runs in the user's cache.
  if (const auto cache = user_cache_folder()) set_table_store_folder(*cache / "tables");
  // Every render of every mode prints with the neutral filters the window's save keeps.
  (void)film_simulation::use_saved_neutral_filters(settings::data_dir());

  if (const auto status = main::run_headless_mode(args, std::cout, std::cerr)) {
    std::cout.flush();
    return *status;
  }

  auto launch = main::read_window_launch(args, std::cerr);
  if (!launch) {
    std::cerr << launch.error().message;
    return launch.error().status;
  }
  if (launch->theme) sidebar::theme::record_theme_choice(*launch->theme);
  if (launch->tune_scale)
    sidebar::theme::TOKENS.replace(sidebar::theme::Tokens::scaled(sidebar::theme::Tokens::DESIGN, *launch->tune_scale));
  return app::run_window(std::move(*launch), std::cerr);
}
