#pragma once
// The enlarger filtration for a colour negative exposed under the shot's own light: the
// table's filters print a grey of the film's reference light neutral, not a grey of the
// scene light, so yellow and magenta are solved anew for every film, paper, lamp and
// scene light met, and remembered for the life of the process.
//
// Two process-wide maps, each locked for one lookup, insert or removal: the balanced
// filters per key, and the trial that a thread is judging right now, which that thread's
// own nested calibration render picks up.
#include <array>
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

// Y, M, C (CC) that print a grey of the scene light neutral on the paper: a thread's
// current trial, the remembered balance, the table's values when the scene light is the
// film's reference light, or a new solve from the table's values (reported on standard
// error; a failed solve keeps the table's values and is tried again next time).
std::array<float, 3> scene_light_filters(const film_data::Profile& film, const film_data::Profile& paper,
                                         float temperature_k, std::string_view enlarger_illuminant,
                                         std::string_view scene_light);

// Forgets every balance remembered so far: the table they started from changed.
void forget_scene_light_balances();

// Records the trial for this thread and prints the scene light's grey through it.
Result<PatchColour> scene_light_residual(const SceneLightContext& context, const std::array<float, 3>& trial);

// The search of solve_neutral with scene_light_residual as its evaluation.
NeutralSolveOutcome balance_scene_light(const std::array<float, 3>& start, const SceneLightContext& context);

}  // namespace talvane::film_simulation
