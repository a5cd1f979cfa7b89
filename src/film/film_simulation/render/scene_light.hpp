#pragma once
// The enlarger filtration for a colour negative exposed under the shot's own light: the
// table's filters print a grey of the film's reference light neutral, not a grey of the
// scene light, so yellow and magenta are solved anew for every film, paper, lamp and
// scene light met, and remembered for the life of the process.
//
// Two process-wide maps, each locked for one lookup, insert or removal: the balanced
// filters per key (or the solve under way for it), and the trial that a thread is judging
// right now, which that thread's own nested calibration render picks up. Solves of
// different keys run side by side.
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/render/neutral_solve.hpp"
#include "settings/neutral_white_balance.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

// What one residual evaluation prints with.
struct SceneLightContext {
  NeutralFilterKey key;
  float temperature_k = settings::NEUTRAL_TEMPERATURE_K;
};

// Records the trial for this thread and prints the scene light's grey through it.
Result<PatchColour> scene_light_residual(const SceneLightContext& context, const std::array<float, 3>& trial);

// The search of solve_neutral with scene_light_residual as its evaluation.
NeutralSolveOutcome balance_scene_light(const std::array<float, 3>& start, const SceneLightContext& context);

// How a key's filtration is found from the table's values.
using SceneLightBalance =
    std::function<NeutralSolveOutcome(const std::array<float, 3>& start, const SceneLightContext& context)>;

// Y, M, C (CC) that print a grey of the scene light neutral on the paper: a thread's
// current trial, the remembered balance, the table's values when the scene light is the
// film's reference light, or a new solve from the table's values, reported on standard
// error. Each key is solved once and its outcome remembered, a failed solve's table
// values too; a thread that meets a key while another solves it waits for that solve,
// unless it is inside a solve itself (then it solves the key too, and remembers nothing).
std::array<float, 3> scene_light_filters(const film_data::Profile& film, const film_data::Profile& paper,
                                         float temperature_k, std::string_view enlarger_illuminant,
                                         std::string_view scene_light,
                                         const SceneLightBalance& balance = balance_scene_light);

// Forgets every balance remembered so far: the table they started from changed.
void forget_scene_light_balances();

}  // namespace talvane::film_simulation
