#pragma once
// The neutral-filter solve: print a mid-grey patch through the whole simulation and move
// the enlarger's yellow and magenta filters (Newton steps on forward differences, with a
// halving line search) until the print is neutral within half an output level. Cyan is
// carried unchanged. The same search balances a scene light for the pipeline worker, and
// the calibration tool runs it over every paper and film pair.
//
// Filter values are CC in [0, 200]; a residual is (R − G, B − G) of the printed patch on
// the 0..1 scale; "levels" are residuals times 255.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "film_simulation/print/dichroic_set.hpp"
#include "image_processing/host_frame.hpp"
#include "settings/neutral_white_balance.hpp"
#include "util/result.hpp"

namespace talvane::settings {
struct RenderDefaults;
}

namespace talvane::film_simulation {

inline constexpr float FILTER_MIN = 0.0f;
inline constexpr float FILTER_MAX = 200.0f;
inline constexpr float NEUTRAL_THRESHOLD = 0.5f / 255.0f;  // half an output level
inline constexpr int NEUTRAL_MAX_ITERATIONS = 48;
inline constexpr float NEUTRAL_PROBE_CC = 2.0f;
inline constexpr float NEUTRAL_MAX_STEP_CC = 20.0f;

// The printed patch's R, G, B.
using PatchColour = std::array<float, 3>;

struct Residual {
  float red_green = 0.0f;
  float blue_green = 0.0f;

  // The larger magnitude; a NaN component gives way to the other.
  float size() const;
};

struct NeutralPoint {
  float y = 0.0f;
  float m = 0.0f;
  float c = 0.0f;
  Residual residual;
};

struct CouldNotEvaluate {
  std::string error;
};
struct DidNotConverge {
  bool against_limit = false;  // Y or M at the head's end
  NeutralPoint best;
};
using NeutralSolveError = std::variant<CouldNotEvaluate, DidNotConverge>;

// "neutral solve could not evaluate: {}" / "neutral solve did not converge: ...".
std::string describe(const NeutralSolveError& error);

using NeutralSolveOutcome = std::expected<NeutralPoint, NeutralSolveError>;

// One print of the patch at absolute filters (Y, M, C).
using NeutralEvaluation = std::function<Result<PatchColour>(float y, float m, float c)>;

// The search from `start`: at most 48 iterations of two probes and up to seven
// line-search trials. `first_residual`, when given and still empty, receives the
// residual of the first successful evaluation.
NeutralSolveOutcome solve_neutral(const std::array<float, 3>& start, const NeutralEvaluation& evaluate,
                                  std::optional<Residual>* first_residual = nullptr);

// A light and its colour temperature that the film is exposed under.
struct SceneLight {
  std::string name;  // the enlarger illuminant the calibration render prints with
  float temperature_k = settings::NEUTRAL_TEMPERATURE_K;
};

// `input` (linear working RGB) printed with the default look on the given film and paper,
// after `edit` (when given) has changed the defaults; an error of `edit` ends the render.
Result<HostFrame> render_default_look(std::string_view film, std::string_view paper, HostFrame input,
                                      DichroicSet set, const std::function<Status(settings::RenderDefaults&)>& edit);

// R, G, B at row 4, column 4 of an 8 x 8 grey of 0.184 printed with the default look, the
// given film and paper, and the enlarger offsets (ΔY, ΔM, ΔC) added to the table's
// neutral filters. With a scene light: the exact paths, the light's white-balance gains
// undone and the spectral stage exposing under the scene light.
Result<PatchColour> print_neutral_patch(std::string_view film, std::string_view paper,
                                        const std::array<float, 3>& offsets, DichroicSet set,
                                        const std::optional<SceneLight>& scene_light);

// The solve of one pair from `start`, its renders receiving offsets from `reference`.
NeutralSolveOutcome solve_neutral_pair(const std::array<float, 3>& start, const std::array<float, 3>& reference,
                                       std::string_view film, std::string_view paper, DichroicSet set,
                                       std::optional<Residual>* first_residual);

struct NeutralPairResult {
  std::string film;
  std::string paper;
  bool converged = false;
  float levels_before = 0.0f;  // NaN when no evaluation succeeded
  float levels_after = 0.0f;   // NaN unless converged
  std::array<float, 3> filters{};
  bool write_failed = false;
};

// The papers of the calibration, in its order.
inline constexpr std::array<std::string_view, 8> CALIBRATION_PAPERS{
    "kodak_portra_endura",  "kodak_supra_endura", "kodak_ultra_endura",
    "kodak_ektacolor_edge", "kodak_endura_premier", "kodak_2383",
    "kodak_2393",           "fujifilm_crystal_archive_typeii"};

// Solves every paper and film pair (paper-major) under `illuminant`, reporting on `out`
// (and a failed write on `err`); with `write`, each converged pair is stored in the
// editable database. `film` restricts the films to one catalogue film.
std::vector<NeutralPairResult> calibrate_neutral_filters(std::string_view illuminant, bool write,
                                                         const std::optional<std::string>& film, DichroicSet set,
                                                         std::ostream& out, std::ostream& err);

}  // namespace talvane::film_simulation
