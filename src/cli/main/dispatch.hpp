#pragma once
// The headless modes, tested in a fixed order; the first one whose word is found runs.
#include <optional>
#include <ostream>

#include "util/args.hpp"
#include "render_cli/render_options.hpp"
#include "util/result.hpp"

namespace talvane::main {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline constexpr const char* kExportLutUsage = "usage: --export-lut <out.cube> [--set id=value ...]\n";
inline constexpr const char* kRenderUsage =
    "usage: --render <input.DNG> <output.png> [--repeat N] [--set id=value ...] [--sweep id=from..to] "
    "[--analyse] [--roi x,y,w,h] [--roi-margin N] [--roi-verify [--isolate truncation|context|resolution]] "
    "[--zoom density]\n";

// The render command's options. On a usage error the text to print (with its line
// end) and the status to exit with.
struct UsageError {
  std::string message;
  int status = kExitUsage;
};
std::expected<render_cli::RenderOptions, UsageError> read_render_options(const Args& args);

// Runs the headless mode that the arguments name and returns its exit status, or none
// when no mode claims them (the window path runs then).
std::optional<int> run_headless_mode(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace talvane::main
