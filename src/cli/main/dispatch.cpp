/*
 * Picks the headless mode that the arguments name and runs it to an exit status. run_headless_mode
 * tests for the mode words and hands the arguments to one runner, which reads its own options,
 * calls the library that does the work and turns each error into text on the error stream plus a
 * status. Options that can be malformed come back as a UsageError, whose message is printed as it
 * stands and whose status becomes the exit status. The render path depends on order:
 * read_render_options has to accept the arguments before run_render_mode reads the dichroic set
 * again.
 */
#include "main/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "film_simulation/print/dichroic_set.hpp"
#include "film_simulation/render/neutral_solve.hpp"
#include "film_simulation/render/render_params.hpp"
#include "film_simulation/render/worker.hpp"
#include "lut_bake/lut_bake.hpp"
#include "lut_export/lut_export.hpp"
#include "lut_bake/lut_checks.hpp"
#include "main/raw_to_tiff.hpp"
#include "sidebar/panel/set_assignments.hpp"
#include "profile_generator/fit_report.hpp"
#include "profile_generator/mod.hpp"
#include "render_cli/render_command.hpp"
#include "sidebar/panel/headless.hpp"
#include "util/number_text.hpp"

namespace talvane::main {

namespace {

using film_simulation::DichroicSet;

// --dichroic: absent is the head curves; an unknown name stops with its message.
std::expected<DichroicSet, UsageError> read_dichroic(const Args& args) {
  const auto text = args.value("--dichroic");
  if (!text) return DichroicSet::Durst;
  auto set = film_simulation::parse_dichroic_set(*text);
  // The status is given here because UsageError would otherwise default to kExitUsage. Callers
  // print the message untouched, so it needs its line end.
  if (!set) return std::unexpected(UsageError{set.error() + "\n", kExitFailure});
  return *set;
}

// Where the profile generator's data tree lives.
std::filesystem::path profile_data_root() { return std::filesystem::current_path(); }

int run_export_lut(const Args& args, std::ostream& out, std::ostream& err) {
  const auto output = args.value("--export-lut");
  if (!output) {
    err << kExportLutUsage;
    return kExitUsage;
  }
  // Errors from here on carry the mode's prefix and end with status 1; a missing output path has
  // already ended with 2.
  auto failed = [&](std::string_view text) {
    err << fmt::format("--export-lut: {}\n", text);
    return kExitFailure;
  };
  // A malformed assignment stops the mode before anything is resolved, in its own words.
  const auto assignments = collect_set_assignments(args);
  if (!assignments) {
    err << assignments.error() << "\n";
    return kExitFailure;
  }
  const auto values = sidebar::panel::collect_control_ids(*assignments);
  if (!values) return failed(values.error());
  // The assignments go onto the defaults before prepare_render, so the prepared parameters and the
  // settings snapshot already hold the --set values.
  auto defaults = settings::default_render_params();
  if (auto applied = sidebar::panel::apply_set_controls(defaults, *values); !applied) return failed(applied.error());
  auto prepared = film_simulation::prepare_render(defaults.params, defaults.settings);
  if (!prepared) return failed(prepared.error());

  // Has to run before the job is built, because the job takes the snapshot by move. The list is
  // only a notice: the LUT is baked and written all the same.
  const std::string missing = effect_names(effects_not_in_lut(prepared->params, prepared->snapshot.records()));
  if (!missing.empty()) out << fmt::format("[lut] not in the LUT: {}\n", missing);

  const auto start = std::chrono::steady_clock::now();
  lut_bake::LutBakeJob job{prepared->params, defaults.further.lut_export, std::move(prepared->snapshot),
                           prepared->film_profile, prepared->paper_profile};
  // The cancel flag starts false and no handle to it is kept here, so this mode never cancels its
  // own bake.
  auto colours = lut_bake::lut_bake(job, nullptr, std::make_shared<lut_bake::CancelFlag>(false));
  if (!colours) return failed(colours.error());
  const std::uint32_t n = lut_export::cube_size(job.lut.size);
  if (auto written = lut_export::write_cube(std::filesystem::path(std::string(*output)), lut_bake::lut_title(job), n,
                                            *colours);
      !written)
    return failed(written.error());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Widening n first keeps the node count exact: 65 gives 274625, and a 32-bit product would wrap
  // from n = 1626 on.
  out << fmt::format("[lut] {} nodes in {:.2f} s -> {}\n", std::uint64_t{n} * n * n, seconds, *output);
  return 0;
}

int run_make_profiles(const Args& args, std::ostream& out, std::ostream& err) {
  const auto root = profile_data_root();
  const auto source = root / "data" / "source";
  const auto profiles = root / "data" / "profiles";
  const auto output = root / "data" / "profiles_generated";
  std::error_code ec;
  if (!std::filesystem::is_directory(source, ec)) {
    err << fmt::format("ERROR: Source data directory not found: {}\n", source.string());
    err << "Expected CSV source data in data/source/\n";
    return kExitFailure;
  }
  // The error code is tested, not the return value, which is false when the directory already
  // exists; a second run into the same directory therefore goes on.
  std::filesystem::create_directories(output, ec);
  if (ec) {
    err << fmt::format("ERROR: Failed to create output directory: {}\n", ec.message());
    return kExitFailure;
  }
  profile_generator::MakeProfilesOptions options;
  if (const auto stock = args.value("--stock")) options.stock = std::string(*stock);
  options.force = args.flag("--force");
  const auto outcome = profile_generator::make_profiles(source, profiles, output, options, out, err);
  // A stock that could not be generated is reported on the error stream and the others
  // go on: the run succeeds. Only a run that a density-curve fit stopped, leaving the
  // stocks after it unmade, fails.
  return outcome.stopped ? kExitFailure : 0;
}

int run_fit_density_curves_model(const Args& args, std::ostream& out) {
  std::optional<std::string> stock;
  if (const auto value = args.value("--stock")) stock = std::string(*value);
  profile_generator::report_density_curve_fits(stock, out);
  return 0;
}

int run_calibrate_neutral_filters(const Args& args, std::ostream& out, std::ostream& err) {
  const bool write = args.flag("--write-neutral-filters");
  const auto set = read_dichroic(args);
  if (!set) {
    err << set.error().message;
    return set.error().status;
  }
  // Stops before any solving. Without the write flag the Analytic set is still calibrated and
  // reported.
  if (write && *set == DichroicSet::Analytic) {
    err << "--write-neutral-filters only writes the set the application renders with\n";
    return kExitFailure;
  }
  // A film outside the catalogue is tried as given: each of its pairs fails with its load error.
  std::optional<std::string> film;
  if (const auto id = args.value("--film")) film = std::string(*id);
  const auto pairs = film_simulation::calibrate_neutral_filters("TH-KG3-L", write, film, *set, out, err);
  // A write that failed leaves the database behind the report.
  const bool all_written = std::ranges::none_of(pairs, [](const auto& p) { return p.write_failed; });
  // Only write_failed counts here: a pair that failed for another reason leaves the status at 0,
  // and so does an empty list.
  return all_written ? 0 : kExitFailure;
}

int run_render_mode(const Args& args, std::size_t at, std::ostream&, std::ostream& err) {
  // `at` is the index of --render and the two paths must follow it. With --render at index 1,
  // three arguments give 1 + 2 >= 3 and print the usage; four are enough.
  if (at + 2 >= args.size()) {
    err << kRenderUsage;
    return kExitUsage;
  }
  const auto options = read_render_options(args);
  if (!options) {
    err << options.error().message;
    return options.error().status;
  }
  // run_render checks the format too, but its failure would end with status 1. Asking first makes
  // an unsupported output name a usage error.
  if (const auto format = render_cli::output_format(std::string(args[at + 2])); !format) {
    err << fmt::format("ERROR: {}\n", format.error());
    return kExitUsage;
  }
  // Dereferenced below without a test: read_render_options has already refused a name that does
  // not parse, and it read the same arguments.
  const auto dichroic = read_dichroic(args);
  const auto done = render_cli::run_render(std::string(args[at + 1]), std::string(args[at + 2]), *dichroic, *options, err);
  if (!done) {
    err << fmt::format("ERROR: {}\n", done.error());
    return kExitFailure;
  }
  return 0;
}

}  // namespace

// Stops at the first bad option in the order of the blocks below, so one run reports one error.
std::expected<render_cli::RenderOptions, UsageError> read_render_options(const Args& args) {
  using render_cli::RenderOptions;
  RenderOptions options;
  // Leaves the status at its default, kExitUsage. The --set and --dichroic errors bypass this
  // helper to keep their own wording and status 1.
  auto usage = [](std::string message) { return std::unexpected(UsageError{"ERROR: " + message + "\n"}); };

  // Text that does not parse counts as one run instead of stopping the command; plan_render raises
  // a zero to 1.
  if (const auto text = args.value("--repeat"))
    options.repeat = parse_unsigned(*text, UINT64_MAX).value_or(1);

  if (const auto text = args.value("--sweep")) {
    auto sweep = render_cli::parse_sweep(*text);
    if (!sweep) return usage(sweep.error());
    // Read only with a sweep; without --sweep the flag has no effect.
    sweep->gesture = args.flag("--gesture");
    options.sweep = std::move(*sweep);
  }

  if (const auto text = args.value("--roi")) {
    auto roi = render_cli::parse_roi(*text);
    if (!roi) return usage(roi.error());
    // Looked at only inside --roi, so a margin without a region is ignored, even a malformed one.
    if (const auto margin = args.value("--roi-margin")) {
      const auto n = parse_unsigned(*margin, UINT32_MAX);
      if (!n) return usage("--roi-margin: expected a whole number of pixels");
      roi->margin = static_cast<std::uint32_t>(*n);
    }
    options.roi = *roi;
  }

  std::optional<render_cli::IsolateKind> isolate;
  if (const auto text = args.value("--isolate")) {
    auto kind = render_cli::parse_isolate(*text);
    if (!kind) return usage(kind.error());
    if (!args.flag("--roi-verify")) return usage("--isolate names what --roi-verify measures; pass it too");
    isolate = *kind;
  }
  // An optional within an optional: the outer one says that verification was asked for, the inner
  // one which cause to isolate. Assigning an empty `isolate` still fills the outer one, so a plain
  // --roi-verify gets its extra whole-frame pass.
  if (args.flag("--roi-verify")) options.roi_verify = isolate;

  auto set = collect_set_assignments(args);
  if (!set) return std::unexpected(UsageError{set.error() + "\n", kExitFailure});
  options.set = std::move(*set);

  // The set itself is dropped; this call is only the check that run_render_mode relies on.
  if (auto set = read_dichroic(args); !set) return std::unexpected(set.error());

  options.analyse = args.flag("--analyse");

  if (const auto text = args.value("--zoom")) {
    const auto zoom = parse_float(*text);
    // Written as a negated comparison so that NaN is refused as well; `*zoom <= 0.0f` would let it
    // through.
    if (!zoom || !(*zoom > 0.0f)) return usage("--zoom: expected device pixels per source pixel, above zero");
    options.zoom = *zoom;
  }
  return options;
}

// The order decides when several words are present: --export-lut together with --render exports
// the LUT.
std::optional<int> run_headless_mode(const Args& args, std::ostream& out, std::ostream& err) {
  // This word counts only at index 1 with both paths after it. Otherwise the tests below go on,
  // and they find their words at other positions too.
  if (args.size() >= 4 && args[1] == "--raw-to-tiff") return convert_raw_to_tiff(args[2], args[3], out, err);
  if (args.flag("--export-lut")) return run_export_lut(args, out, err);
  if (args.flag("--make-profiles")) return run_make_profiles(args, out, err);
  if (args.flag("--calibrate-neutral-filters")) return run_calibrate_neutral_filters(args, out, err);
  if (const auto at = args.find("--render")) return run_render_mode(args, *at, out, err);
  if (args.flag("--fit-density-curves-model")) return run_fit_density_curves_model(args, out);
  return std::nullopt;
}

}  // namespace talvane::main
