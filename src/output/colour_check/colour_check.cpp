/*
 * Measures how a film and paper pair renders known colours, by two separate roads. One sends flat
 * patches through the full default look and compares input and output in Oklab; the other runs
 * greys through the profile generator's print model with differently chosen filters. A third
 * measurement reads a film's density curves directly to see how far the couplers shift their
 * exposure axis. Each road returns plain result structs, which the matching formatter turns into
 * text, and the first failing step ends a run with its error.
 */
#include "colour_check/colour_check.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

#include <fmt/format.h>

#include "film_data/profile_loader.hpp"
#include "film_simulation/film/couplers.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/render/neutral_solve.hpp"
#include "film_simulation/render/render_params.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "gamut/oklab.hpp"
#include "gamut/srgb_transfer.hpp"
#include "image_processing/host_frame.hpp"
#include "imageload/stills.hpp"
#include "profile_generator/correction.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/panel/headless.hpp"
#include "spectral/camera_encoding.hpp"

namespace talvane::colour_check {

using film_simulation::HostFrame;
using settings::Gamut;
using settings::InputGamma;

const std::array<ChartPatch, 24> COLOR_CHECKER{{
    {"dark skin", {115, 82, 68}},      {"light skin", {194, 150, 130}}, {"blue sky", {98, 122, 157}},
    {"foliage", {87, 108, 67}},        {"blue flower", {133, 128, 177}}, {"bluish green", {103, 189, 170}},
    {"orange", {214, 126, 44}},        {"purplish blue", {80, 91, 166}}, {"moderate red", {193, 90, 99}},
    {"purple", {94, 60, 108}},         {"yellow green", {157, 188, 64}}, {"orange yellow", {224, 163, 46}},
    {"blue", {56, 61, 150}},           {"green", {70, 148, 73}},        {"red", {175, 54, 60}},
    {"yellow", {231, 199, 31}},        {"magenta", {187, 86, 149}},     {"cyan", {8, 133, 161}},
    {"white 9.5", {243, 243, 242}},    {"neutral 8", {200, 200, 200}},  {"neutral 6.5", {160, 160, 160}},
    {"neutral 5", {122, 122, 121}},    {"neutral 3.5", {85, 85, 85}},   {"black 2", {52, 52, 52}},
}};

namespace {

constexpr float kMidGrey = 0.184f;
// The patch is flat, so a small picture is enough; the result is read at pixel (4, 4), away from
// the borders.
constexpr std::size_t kPatchSide = 8;

Rgb decode_srgb(const Rgb& encoded) {
  return {gamut::srgb_decode(encoded[0]), gamut::srgb_decode(encoded[1]), gamut::srgb_decode(encoded[2])};
}

struct Lch {
  float l, c, h;
};

// Takes sRGB-encoded values and decodes them first, since the Oklab conversion expects linear
// light. Lightness and chroma are scaled by 100, and the hue comes from atan2 in degrees between
// -180 and 180.
Lch oklch(const Rgb& encoded) {
  const auto lab = gamut::oklab_from_linear_srgb(decode_srgb(encoded));
  const float h = std::atan2(lab[2], lab[1]) * 180.0f / std::numbers::pi_v<float>;
  return {lab[0] * 100.0f, std::hypot(lab[1], lab[2]) * 100.0f, h};
}

// One flat picture of the colour, as a still in the default encoding decodes to.
Result<Rgb> print_patch(std::string_view film, std::string_view paper, const Rgb& linear_rec709,
                        std::span<const sidebar::panel::NamedValue> set) {
  // The colour goes through the still encoding and back instead of straight into the frame, so the
  // print sees what a decoded still would deliver.
  const Rgb code = rec709_to_default_still(linear_rec709);
  const Rgb working = imageload::still_to_linear(Gamut::DaVinciWideGamut, InputGamma::DaVinciIntermediate, code);
  HostFrame frame = HostFrame::uninitialised(kPatchSide, kPatchSide);
  auto values = frame.values();
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = working[i % 3];
  auto out = film_simulation::render_default_look(
      film, paper, std::move(frame), film_simulation::DichroicSet::Durst, [&](settings::RenderDefaults& d) -> Status {
        auto* exposure = film_simulation::find_settings<film_simulation::stages::ExposureSettings>(d.settings);
        if (!exposure) return fail("no exposure stage");
        // Automatic exposure would meter each flat picture by itself and could level out the
        // brightness differences the ramp is meant to show. The caller's controls are applied
        // after this, so they act on the settings with it already off.
        exposure->enable_auto = false;
        return set.empty() ? Status{} : sidebar::panel::apply_set_controls(d, set);
      });
  if (!out) return fail(out.error());
  const std::size_t c = kPatchSide / 2;
  return Rgb{out->at(c, c, 0), out->at(c, c, 1), out->at(c, c, 2)};
}

// The generator's print road through yellow and magenta filters that print mid grey
// neutral (R = G = B, linear), found by Newton steps from `start`, whose cyan is kept.
Result<profile_generator::PrintChain> neutral_chain(const film_data::Profile& film, const film_data::Profile& paper,
                                                    const std::array<float, 3>& start) {
  namespace pg = profile_generator;
  // The two casts are the logarithms of red over green and blue over green in the linear print of
  // mid grey. Both are 0 when the three channels are equal, which is the root the Newton steps
  // look for.
  const auto casts = [&](float y, float m) -> Result<std::array<float, 2>> {
    auto chain = pg::build_print_chain(paper, y, m, start[2]);
    if (!chain) return fail(chain.error());
    const Rgb v = pg::simulate_print({kMidGrey, kMidGrey, kMidGrey}, film, paper, *chain, 0.0f, false);
    return std::array<float, 2>{std::log(v[0] / v[1]), std::log(v[2] / v[1])};
  };
  float y = start[0], m = start[1];
  constexpr float kStep = 0.5f;
  for (int it = 0; it < 20; ++it) {
    // Three prints a round give the casts here and half a unit further in yellow and in magenta;
    // their differences form the 2 x 2 matrix of slopes (a, b; c, d).
    auto r = casts(y, m), ry = casts(y + kStep, m), rm = casts(y, m + kStep);
    if (!r || !ry || !rm) return fail(!r ? r.error() : !ry ? ry.error() : rm.error());
    const float a = ((*ry)[0] - (*r)[0]) / kStep, b = ((*rm)[0] - (*r)[0]) / kStep;
    const float c = ((*ry)[1] - (*r)[1]) / kStep, d = ((*rm)[1] - (*r)[1]) / kStep;
    const float det = a * d - b * c;
    // Written as a negated comparison so that a NaN determinant also stops the search; y and m
    // then keep their values from the round before.
    if (!(std::fabs(det) > 1e-12f)) break;
    // Solves the 2 x 2 system by Cramer's rule. With casts (0.1, -0.05), a = 0.02, d = 0.01 and b
    // = c = 0, det is 0.0002, so yellow falls by 5 and magenta rises by 5.
    y -= (d * (*r)[0] - b * (*r)[1]) / det;
    m -= (a * (*r)[1] - c * (*r)[0]) / det;
  }
  return pg::build_print_chain(paper, y, m, start[2]);
}

// Clamps before rounding, so values outside 0 to 1 print as 0 or 255. Three padded numbers and two
// commas make the 11 characters that the table headings allow for.
std::string rgb8(const Rgb& v) {
  const auto q = [](float x) { return static_cast<int>(std::lround(std::clamp(x, 0.0f, 1.0f) * 255.0f)); };
  return fmt::format("{:3},{:3},{:3}", q(v[0]), q(v[1]), q(v[2]));
}

// Works on the unclamped values, so it can exceed the difference between the printed 8-bit
// numbers. Channels 0.50, 0.52 and 0.49 give 0.03 * 255 = 7.65.
float spread(const Rgb& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return (*hi - *lo) * 255.0f;
}

}  // namespace

// The straight part takes everything up to the cut, including zero and negative values that
// wide-gamut conversion may produce and the logarithm could not all take. Both parts give about
// 0.0274 at the cut; mid grey 0.184 encodes to about 0.338.
double davinci_intermediate_encode(double linear) {
  constexpr double kLinearCut = 0.00262409;  // decodes from the code 0.02740668
  return linear <= kLinearCut ? linear * 10.44426855 : (std::log2(linear + 0.0075) + 7.0) * 0.07329248;
}

Rgb rec709_to_default_still(const Rgb& linear) {
  // Goes from Rec.709 to XYZ and on to the wide gamut, the rightmost matrix acting first. It is
  // built on the first call and reused for later colours.
  static const spectral::Mat3d to_dwg = spectral::mul(spectral::inverse(spectral::gamut_to_xyz(Gamut::DaVinciWideGamut)),
                                                      spectral::gamut_to_xyz(Gamut::Rec709));
  Rgb out{};
  for (int r = 0; r < 3; ++r) {
    const double v = to_dwg[r][0] * linear[0] + to_dwg[r][1] * linear[1] + to_dwg[r][2] * linear[2];
    out[r] = static_cast<float>(davinci_intermediate_encode(v));
  }
  return out;
}

float ChartReport::ramp_spread() const {
  float worst = 0.0f;
  for (const RampStep& s : ramp) worst = std::max(worst, s.spread);
  return worst;
}

// The sign is dropped so that shifts in either direction compete; a report without chromatic
// patches gives 0.
float ChartReport::worst_hue_shift() const {
  float worst = 0.0f;
  for (const PatchResult& p : patches)
    if (p.chromatic) worst = std::max(worst, std::fabs(p.hue_shift));
  return worst;
}

// The controls are resolved once, before anything is rendered, so a bad assignment fails early. A
// failed render ends the check with the patch or ramp step named in the error, and no partial
// report is returned.
Result<ChartReport> check_colours(std::string_view film, std::string_view paper,
                                  std::span<const sidebar::panel::SetAssignment> set) {
  auto controls = sidebar::panel::collect_control_ids(set);
  if (!controls) return fail(controls.error());
  ChartReport report{std::string(film), std::string(paper), {}, {}};
  for (const ChartPatch& patch : COLOR_CHECKER) {
    PatchResult r{.name = patch.name};
    for (int c = 0; c < 3; ++c) r.input[c] = static_cast<float>(patch.srgb[c]) / 255.0f;
    auto printed = print_patch(film, paper, decode_srgb(r.input), *controls);
    if (!printed) return fail(fmt::format("{}: {}", patch.name, printed.error()));
    r.output = *printed;
    const Lch in = oklch(r.input), out = oklch(r.output);
    r.delta_l = out.l - in.l;
    r.chroma_in = in.c;
    r.chroma_out = out.c;
    // Close to grey the Oklab a and b values are nearly 0 and their angle says little, so the hue
    // is compared only from this chroma up.
    r.chromatic = in.c >= 2.0f;
    // Hue is an angle, so the plain difference can take the long way round: from 170 to -175
    // degrees gives -345, which wraps to +15.
    float dh = out.h - in.h;
    while (dh > 180.0f) dh -= 360.0f;
    while (dh <= -180.0f) dh += 360.0f;
    r.hue_shift = r.chromatic ? dh : 0.0f;
    report.patches.push_back(r);
  }
  for (const int stops : RAMP_STOPS) {
    // The ramp runs from 0.046 at -2 stops to 11.776 at +6. The logarithmic encoding carries that
    // top value as a code of about 0.774, so the highlights reach the film unclipped by the code
    // range.
    const float v = kMidGrey * std::exp2(static_cast<float>(stops));
    auto printed = print_patch(film, paper, {v, v, v}, *controls);
    if (!printed) return fail(fmt::format("ramp {:+}: {}", stops, printed.error()));
    report.ramp.push_back({stops, *printed, spread(*printed)});
  }
  return report;
}

// Prints the same exposures in three ways from one film and paper. Reversal films are refused,
// because this road models a negative being printed.
Result<std::vector<ModelRampStep>> model_ramp(std::string_view film_id, std::string_view paper_id,
                                              std::optional<float> trustability) {
  namespace pg = profile_generator;
  auto film = film_data::load_profile(film_id);
  if (!film) return fail(film.error());
  if (film->info.type == film_data::ProfileType::Positive)
    return fail(fmt::format("{} is a reversal film, which is not printed", film_id));
  auto paper = film_data::load_profile(paper_id);
  if (!paper) return fail(paper.error());
  std::ostringstream quiet;
  // The correction has to replace the film's curves before any filters are fitted, since both
  // chains below are built for the curves that are then printed.
  if (trustability) {
    auto corrected = pg::correct_with_gray_ramp(*film, *paper, *trustability, quiet, quiet);
    if (!corrected) return fail(corrected.error());
    *film = std::move(*corrected);
  }
  const pg::FilterFit filters = pg::fit_print_filters(*film, *paper, quiet, quiet);
  auto chain = pg::build_print_chain(*paper, filters.y, filters.m, pg::CORRECTION_CYAN_CC);
  if (!chain) return fail(chain.error());
  // The table's filters for this paper, lamp and film serve only as the starting point; yellow and
  // magenta are solved again for the generator's own model.
  auto neutral = neutral_chain(*film, *paper, film_simulation::lookup_neutral_filters(paper_id, "TH-KG3-L", film_id));
  if (!neutral) return fail(neutral.error());
  std::vector<ModelRampStep> ramp;
  for (const int stops : RAMP_STOPS) {
    const float v = kMidGrey * std::exp2(static_cast<float>(stops));
    // The first print keeps mid grey as the exposure and passes the stops as the offset; the other
    // two expose the film to the scaled grey with offset 0. At 0 stops the first two therefore
    // receive the same arguments.
    ramp.push_back({stops, pg::simulate_print({kMidGrey, kMidGrey, kMidGrey}, *film, *paper, *chain, stops, true),
                    pg::simulate_print({v, v, v}, *film, *paper, *chain, 0.0f, true),
                    pg::simulate_print({v, v, v}, *film, *paper, *neutral, 0.0f, true)});
  }
  return ramp;
}

std::string format_model_ramp(std::string_view film, std::string_view paper, std::span<const ModelRampStep> ramp) {
  std::string out = fmt::format("{} on {}, the generator's print road\n", film, paper);
  out += fmt::format("  {:>3}  {:>11} {:>6}  {:>11} {:>6}  {:>11} {:>6}\n", "", "per step", "spread", "fixed", "spread",
                     "neutral", "spread");
  for (const ModelRampStep& s : ramp)
    out += fmt::format("  {:+3}  {} {:6.1f}  {} {:6.1f}  {} {:6.1f}\n", s.stops, rgb8(s.per_step), spread(s.per_step),
                       rgb8(s.fixed), spread(s.fixed), rgb8(s.neutral), spread(s.neutral));
  return out;
}

std::string format_report(const ChartReport& report) {
  std::string out = fmt::format("{} on {}\n", report.film, report.paper);
  out += fmt::format("  {:<14} {:>11}  {:>11}  {:>6} {:>6} {:>6} {:>7}\n", "patch", "input", "output", "dL", "C in",
                     "C out", "dh");
  for (const PatchResult& p : report.patches) {
    // Neutral patches show a dash, so that their stored 0 is not read as a measured hue match.
    const std::string hue = p.chromatic ? fmt::format("{:7.1f}", p.hue_shift) : fmt::format("{:>7}", "-");
    out += fmt::format("  {:<14} {}  {}  {:6.1f} {:6.1f} {:6.1f} {}\n", p.name, rgb8(p.input), rgb8(p.output),
                       p.delta_l, p.chroma_in, p.chroma_out, hue);
  }
  out += "  grey ramp (stops: output, spread in 1/255)\n";
  for (const RampStep& s : report.ramp)
    out += fmt::format("  {:+3}  {}  {:5.1f}\n", s.stops, rgb8(s.output), s.spread);
  out += fmt::format("  ramp spread {:.1f}/255, worst hue shift {:.1f} degrees\n", report.ramp_spread(),
                     report.worst_hue_shift());
  return out;
}

// For each layer, moves every exposure sample by the inhibitor released there and compares the
// spacing of the moved samples with the original spacing. The release is computed from all three
// layers' densities, so one layer's shift also depends on the others.
Result<std::array<CouplerSteepening, 3>> coupler_steepening(std::string_view film_id) {
  auto film = film_data::load_profile(film_id);
  if (!film) return fail(film.error());
  using namespace film_simulation;
  const film_simulation::stages::DensitySettings defaults;
  const auto& curves = film->data.density_curves;
  const auto& axis = film->data.log_exposure;
  const DirModel model = film_simulation::stages::dir_model(defaults, *film);
  // Limits the walk to samples that have both a density row and an exposure value.
  const std::size_t n = std::min(curves.rows, axis.size());
  std::array<CouplerSteepening, 3> out{};
  for (std::size_t c = 0; c < 3; ++c) {
    // The axis the corrected curve is read at: C'(x - inhibitor(C(x))) = C(x).
    std::vector<float> shifted(n);
    for (std::size_t s = 0; s < n; ++s)
      shifted[s] = axis[s] - dir_release(model, {curves(s, 0), curves(s, 1), curves(s, 2)})[c];
    CouplerSteepening& layer = out[c];
    layer.max_density = model.max_density[c];
    double sum = 0.0;
    int count = 0;
    // Central differences need a neighbour on both sides, so the first and last samples give no
    // slope.
    for (std::size_t s = 1; s + 1 < n; ++s) {
      if (shifted[s] < shifted[s - 1]) ++layer.folds;
      const float run = axis[s + 1] - axis[s - 1];
      const float slope = (curves(s + 1, c) - curves(s - 1, c)) / run;
      // The same density rise now spans `advance` times the original run, so the shifted curve is
      // 1 / advance times as steep: a run of 0.10 shrunk to 0.08 gives 1.25.
      const float advance = (shifted[s + 1] - shifted[s - 1]) / run;
      // Flat or nearly clear parts of the curve would dilute the mean, and an advance of 0 or less
      // has no usable ratio. The negated comparisons skip NaN too. Fold-backs are counted before
      // this test, so they include samples left out of the mean.
      if (!(std::abs(slope) > 0.05f) || !(curves(s, c) > 0.05f) || !(advance > 0.0f)) continue;
      layer.largest = std::max(layer.largest, 1.0f / advance);
      sum += 1.0 / advance;
      ++count;
    }
    // The loop stops one sample short, so the last pair is checked for a fold-back here.
    if (n > 1 && shifted[n - 1] < shifted[n - 2]) ++layer.folds;
    layer.mean = count > 0 ? static_cast<float>(sum / count) : 0.0f;
  }
  return out;
}

// The layer names follow the channel order of the density curves, index 0 being red.
std::string format_coupler_steepening(std::string_view film, const std::array<CouplerSteepening, 3>& layers) {
  std::string text = fmt::format("{} couplers (default settings)\n  layer  Dmax  steeper (mean, largest)  fold-backs\n", film);
  constexpr std::array<const char*, 3> names{"red", "green", "blue"};
  for (std::size_t c = 0; c < 3; ++c)
    text += fmt::format("  {:<5} {:5.2f}  {:6.2f} {:8.2f}  {:12d}\n", names[c], layers[c].max_density, layers[c].mean,
                        layers[c].largest, layers[c].folds);
  return text;
}

}  // namespace talvane::colour_check
