/*
 * Finds the yellow and magenta enlarger filters at which a printed grey patch has equal R, G and
 * B. solve_neutral is a pure search over an evaluation callback; solve_neutral_pair supplies one
 * that prints the patch through print_neutral_patch, which goes through render_default_look and
 * the ordinary render path. calibrate_neutral_filters repeats that solve for every chosen film on
 * every calibration paper, starting from the stored filters and optionally storing the result. The
 * search works in absolute CC while the renders take offsets from the stored filters, so the two
 * must be converted at that one boundary.
 */
#include "film_simulation/render/neutral_solve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/render/render_params.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "spectral/white_balance.hpp"

namespace talvane::film_simulation {

namespace {

float clamp_filter(float v) { return std::clamp(v, FILTER_MIN, FILTER_MAX); }

// Green is the reference for both differences: a patch of (0.50, 0.48, 0.45) gives (0.02, -0.03),
// whose size of 0.03 is 7.65 levels.
Residual residual_of(const PatchColour& rgb) { return {rgb[0] - rgb[1], rgb[2] - rgb[1]}; }

// Only yellow and magenta are tested because cyan is never searched. Clamped values reach
// FILTER_MAX exactly, while the lower end also accepts anything within 1e-6 of zero.
bool against_limit(float y, float m) {
  return y >= FILTER_MAX || m >= FILTER_MAX || y <= 1e-6f || m <= 1e-6f;
}

// The filter curves of a set, read once per process.
Result<std::shared_ptr<const FilterSpectra>> filter_spectra_of(DichroicSet set) {
  // Function-local statics are initialised once even when several threads arrive together. The
  // first call reads both sets, whichever is asked for, and a failed read is kept and reported
  // again by later calls for that set.
  static const auto measured = make_filter_spectra(false);
  static const auto ideal = make_filter_spectra(true);
  const auto& spectra = set == DichroicSet::Analytic ? ideal : measured;
  if (!spectra) return fail(spectra.error());
  return std::make_shared<const FilterSpectra>(*spectra);
}

// "NaN" where fmt would write "nan".
std::string levels_text(float levels) {
  // Both branches pad to eight characters, so a row without a measurement still lines up in the
  // report.
  if (std::isnan(levels)) return fmt::format("{:>8}", "NaN");
  return fmt::format("{:>8.2f}", levels);
}

}  // namespace

// When both components are NaN the size is NaN too. Every `<` comparison with it is then false, so
// such a point is neither taken as neutral nor accepted by the line search.
float Residual::size() const { return std::fmax(std::fabs(red_green), std::fabs(blue_green)); }

std::string describe(const NeutralSolveError& error) {
  if (const auto* e = std::get_if<CouldNotEvaluate>(&error))
    return fmt::format("neutral solve could not evaluate: {}", e->error);
  const auto& d = std::get<DidNotConverge>(error);
  return fmt::format(
      "neutral solve did not converge: best residual R-G {:+.5f}, B-G {:+.5f} ({:.2f} levels) at Y {:.1f} M {:.1f} "
      "CC{}",
      d.best.residual.red_green, d.best.residual.blue_green, d.best.residual.size() * 255.0f, d.best.y, d.best.m,
      d.against_limit ? " -- against the head's limit, so no filter setting prints this pair neutral" : "");
}

// Damped Newton search in two unknowns. A new point replaces `current` only if its residual is
// strictly smaller, so `current` is at all times the best accepted point and can be reported as
// such when the search gives up. A failed evaluation, whether probe or trial, ends the search at
// once.
NeutralSolveOutcome solve_neutral(const std::array<float, 3>& start, const NeutralEvaluation& evaluate,
                                  std::optional<Residual>* first_residual) {
  const float c = start[2];
  auto eval = [&](float y, float m) -> Result<Residual> {
    auto rgb = evaluate(y, m, c);
    if (!rgb) return fail(rgb.error());
    const Residual r = residual_of(*rgb);
    // Filled only while empty, so later probes and trials leave the residual of the starting point
    // in place.
    if (first_residual && !*first_residual) *first_residual = r;
    return r;
  };
  auto could_not = [](std::string error) { return std::unexpected(NeutralSolveError{CouldNotEvaluate{std::move(error)}}); };

  // Yellow and magenta are clamped before the first print, so a start outside the range is
  // measured at the nearest limit; cyan passes through as given.
  NeutralPoint current{clamp_filter(start[0]), clamp_filter(start[1]), c, {}};
  auto r = eval(current.y, current.m);
  if (!r) return could_not(r.error());
  current.residual = *r;

  // The loop tests the threshold only at the top of an iteration, so the point accepted by the
  // last permitted iteration is tested here.
  auto finish = [&]() -> NeutralSolveOutcome {
    if (current.residual.size() < NEUTRAL_THRESHOLD) return current;
    return std::unexpected(NeutralSolveError{DidNotConverge{against_limit(current.y, current.m), current}});
  };

  for (int iteration = 0; iteration < NEUTRAL_MAX_ITERATIONS; ++iteration) {
    if (current.residual.size() < NEUTRAL_THRESHOLD) return current;
    // The probe turns round near the upper limit so that clamping cannot shorten it. From Y = 199
    // a step of +2 would be cut to 200 yet still be divided by 2; instead the probe goes to 197
    // and is divided by -2.
    const float sy = current.y + NEUTRAL_PROBE_CC > FILTER_MAX ? -NEUTRAL_PROBE_CC : NEUTRAL_PROBE_CC;
    const float sm = current.m + NEUTRAL_PROBE_CC > FILTER_MAX ? -NEUTRAL_PROBE_CC : NEUTRAL_PROBE_CC;
    auto ry = eval(clamp_filter(current.y + sy), current.m);
    if (!ry) return could_not(ry.error());
    auto rm = eval(current.y, clamp_filter(current.m + sm));
    if (!rm) return could_not(rm.error());

    // `r0` refers into `current`, which the line search overwrites. The step must therefore be
    // complete before the search starts, and the loop has to leave right after accepting a point.
    const Residual& r0 = current.residual;
    // Forward differences give the 2 x 2 Jacobian: rows are R-G and B-G, columns are yellow and
    // magenta, in residual units per CC.
    const float j00 = (ry->red_green - r0.red_green) / sy;
    const float j01 = (rm->red_green - r0.red_green) / sm;
    const float j10 = (ry->blue_green - r0.blue_green) / sy;
    const float j11 = (rm->blue_green - r0.blue_green) / sm;
    const float det = j00 * j11 - j01 * j10;
    // With a determinant this small the two filters move the residual in nearly the same
    // direction, or not at all, and dividing by it would give a meaningless step.
    if (std::fabs(det) < 1e-9f)
      return std::unexpected(NeutralSolveError{DidNotConverge{against_limit(current.y, current.m), current}});

    // Cramer's rule for J * step = -residual. With j00 = j11 = 0, j01 = j10 = 0.01 and a residual
    // of (0.02, 0.05), det is -0.0001, dy is -5 and dm is -2.
    float dy = -(r0.red_green * j11 - j01 * r0.blue_green) / det;
    float dm = -(j00 * r0.blue_green - j10 * r0.red_green) / det;
    const float largest = std::fmax(std::fabs(dy), std::fabs(dm));
    // Both parts are scaled by the same factor, which keeps the direction: (50, -10) becomes (20,
    // -4).
    if (largest > NEUTRAL_MAX_STEP_CC) {
      dy *= NEUTRAL_MAX_STEP_CC / largest;
      dm *= NEUTRAL_MAX_STEP_CC / largest;
    }

    bool accepted = false;
    // Halving from the full step down to 1/64 gives seven trials. Each point is clamped on its
    // own, so a trial at a limit can slide along it.
    for (float lambda = 1.0f; lambda >= 1.0f / 64.0f; lambda *= 0.5f) {
      const float y = clamp_filter(current.y + lambda * dy);
      const float m = clamp_filter(current.m + lambda * dm);
      auto trial = eval(y, m);
      if (!trial) return could_not(trial.error());
      if (trial->size() < current.residual.size()) {
        current = {y, m, c, *trial};
        accepted = true;
        break;
      }
    }
    // No shorter step helped either. Another iteration would start from the same point, so the
    // search stops here.
    if (!accepted) break;
  }
  return finish();
}

// The profiles are loaded from the arguments, not from the edited parameters, and prepare_run
// asserts that the two agree. `edit` must therefore leave film_stock and paper_stock alone.
Result<HostFrame> render_default_look(std::string_view film, std::string_view paper, HostFrame input,
                                      DichroicSet set, const std::function<Status(settings::RenderDefaults&)>& edit) {
  settings::RenderDefaults defaults = settings::default_render_params();
  defaults.params.film_stock = std::string(film);
  defaults.params.paper_stock = std::string(paper);
  if (edit)
    if (Status s = edit(defaults); !s) return fail(s.error());

  auto film_profile = film_data::load_profile(film);
  if (!film_profile) return fail(film_profile.error());
  auto paper_profile = film_data::load_profile(paper);
  if (!paper_profile) return fail(paper_profile.error());
  auto filters = filter_spectra_of(set);
  if (!filters) return fail(filters.error());

  // The size is read, and the metering copy taken, before `input` is moved into the request below.
  const auto width = static_cast<std::uint32_t>(input.width());
  const auto height = static_cast<std::uint32_t>(input.height());
  RenderRequest request;
  request.params = defaults.params;
  request.snapshot = SettingsSnapshot::take(defaults.settings);
  request.metering = std::make_shared<const HostFrame>(input.clone());
  request.input = StageImage::host(std::move(input));
  request.placement = {width, height, 0, 0};

  // Each call builds its own pipeline and buffer pool, so no stage cache or buffer carries over
  // from one print to the next.
  Pipeline pipeline = create_pipeline(1);
  return render_snapshot_float(pipeline, request, std::make_shared<const film_data::Profile>(std::move(*film_profile)),
                               std::make_shared<const film_data::Profile>(std::move(*paper_profile)), *filters,
                               std::make_shared<BufferPool>());
}

Result<PatchColour> print_neutral_patch(std::string_view film, std::string_view paper,
                                        const std::array<float, 3>& offsets, DichroicSet set,
                                        const std::optional<SceneLight>& scene_light) {
  HostFrame grey = HostFrame::uninitialised(8, 8);
  for (float& v : grey.values()) v = 0.184f;
  // The lambda captures by reference, which holds because render_default_look runs it before
  // returning.
  auto out = render_default_look(film, paper, std::move(grey), set, [&](settings::RenderDefaults& defaults) -> Status {
    auto* enlarger = find_settings<stages::EnlargerSettings>(defaults.settings);
    if (!enlarger) return fail("no enlarger stage");
    enlarger->dichroic_y = offsets[0];
    enlarger->dichroic_m = offsets[1];
    enlarger->dichroic_c = offsets[2];
    if (scene_light) {
      enlarger->enlarger_illuminant = scene_light->name;
      for (auto& s : defaults.settings) s->set_fast(false);
      auto& wb = defaults.params.white_balance;
      // The render multiplies the gains of this temperature and tint by wb.red, wb.green and
      // wb.blue. Storing the reciprocals makes each product 1: a gain of 1.25 is met by 0.8. The
      // tint must be the one the render will use, hence wb.tint.
      const spectral::Vec3 gains = spectral::gains_from_temperature_tint(scene_light->temperature_k, wb.tint);
      wb.temperature_k = scene_light->temperature_k;
      wb.red = 1.0f / gains[0];
      wb.green = 1.0f / gains[1];
      wb.blue = 1.0f / gains[2];
      auto* spectral = find_settings<stages::SpectralSettings>(defaults.settings);
      if (!spectral) return fail("no spectral stage");
      spectral->scene_light = true;
    }
    return {};
  });
  if (!out) return fail(out.error());
  return PatchColour{out->at(4, 4, 0), out->at(4, 4, 1), out->at(4, 4, 2)};
}

// The render adds the stored neutral filters to its offsets, so `reference` is subtracted first to
// make the search's absolute values come out again. With a stored Y of 60, a trial at 65 is passed
// as +5 and printed at 65. Starting at the reference itself gives zero offsets.
NeutralSolveOutcome solve_neutral_pair(const std::array<float, 3>& start, const std::array<float, 3>& reference,
                                       std::string_view film, std::string_view paper, DichroicSet set,
                                       std::optional<Residual>* first_residual) {
  return solve_neutral(
      start,
      [&](float y, float m, float c) {
        return print_neutral_patch(film, paper, {y - reference[0], m - reference[1], c - reference[2]}, set,
                                   std::nullopt);
      },
      first_residual);
}

std::vector<NeutralPairResult> calibrate_neutral_filters(std::string_view illuminant, bool write,
                                                         const std::optional<std::string>& film, DichroicSet set,
                                                         std::ostream& out, std::ostream& err) {
  std::vector<std::string> films;
  // Skipped slide films never enter `films`, so they count neither in the announced number of
  // pairs nor in the results.
  auto consider = [&](std::string_view id) {
    if (film_data::is_slide_film(id)) {
      out << fmt::format("{:<28} skipped: reversal stock, the enlarger does not run\n", id);
      return;
    }
    films.emplace_back(id);
  };
  if (film)
    consider(*film);
  else
    for (const auto& entry : film_data::FILM_STOCKS) consider(entry.id);

  const std::size_t papers = CALIBRATION_PAPERS.size();
  out << fmt::format("Solving neutral filters for {} film x {} paper = {} pairs, illuminant {}\n", films.size(),
                     papers, films.size() * papers, illuminant);
  out << fmt::format("{:<28} {:<26} {:>9} {:>9}   Y M C\n", "film", "paper", "was off", "now off");

  std::vector<NeutralPairResult> results;
  for (std::string_view paper : CALIBRATION_PAPERS) {
    for (const std::string& f : films) {
      NeutralPairResult pair{.film = f, .paper = std::string(paper)};
      // NaN marks a value that was not measured; the summary below relies on it to leave such rows
      // out of the worst departure.
      pair.levels_before = std::numeric_limits<float>::quiet_NaN();
      pair.levels_after = std::numeric_limits<float>::quiet_NaN();
      auto paper_profile = film_data::load_profile(paper);
      // A paper that fails to load still yields one row per film, so the result count stays films
      // times papers.
      if (!paper_profile) {
        out << fmt::format("{:<28} {:<26} {}L {:>9}   {}\n", f, paper, levels_text(pair.levels_before), "-",
                           paper_profile.error());
        results.push_back(std::move(pair));
        continue;
      }
      const std::string& paper_id = paper_profile->info.stock;
      const std::array<float, 3> reference = lookup_neutral_filters(paper_id, illuminant, f);
      std::optional<Residual> first;
      // Start and reference are the same, so the first residual tells how far the stored filters
      // are from neutral, before any correction.
      const auto outcome = solve_neutral_pair(reference, reference, f, paper, set, &first);
      if (first) pair.levels_before = first->size() * 255.0f;
      if (outcome) {
        pair.converged = true;
        pair.levels_after = outcome->residual.size() * 255.0f;
        pair.filters = {outcome->y, outcome->m, outcome->c};
        out << fmt::format("{:<28} {:<26} {}L {:>8.5f}L   [{:.1f} {:.1f} {:.1f}] CC\n", f, paper,
                           levels_text(pair.levels_before), pair.levels_after, outcome->y, outcome->m, outcome->c);
        // Only a converged pair is stored. A failed write is flagged on the pair but leaves it
        // converged, and the remaining pairs still run.
        if (write) {
          auto again = film_data::load_profile(paper);
          auto stored = again ? store_neutral_filters(again->info.stock, illuminant, f, pair.filters)
                              : Result<std::array<float, 3>>(fail(again.error()));
          if (!stored) {
            err << fmt::format("  write failed: {}\n", stored.error());
            pair.write_failed = true;
          }
        }
      } else {
        out << fmt::format("{:<28} {:<26} {}L {:>9}   {}\n", f, paper, levels_text(pair.levels_before), "-",
                           describe(outcome.error()));
      }
      results.push_back(std::move(pair));
    }
  }

  std::size_t converged = 0;
  float worst = 0.0f;
  for (const auto& r : results) {
    if (r.converged) ++converged;
    // `worst` looks at the state before solving and includes pairs that did not converge, provided
    // their first print succeeded.
    if (std::isfinite(r.levels_before)) worst = std::max(worst, r.levels_before);
  }
  out << fmt::format("\n{}/{} converged. Worst departure from neutral before solving: {:.2f} levels.\n", converged,
                     results.size(), worst);
  if (!write) out << "Nothing written -- pass --write-neutral-filters to update the database.\n";
  return results;
}

}  // namespace talvane::film_simulation
