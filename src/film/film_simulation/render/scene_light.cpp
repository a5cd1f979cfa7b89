/*
 * Answers which filtration a film, paper, lamp and scene light print with, finding it by trial
 * prints where the table does not serve. scene_light_filters looks first for a trial of the
 * calling thread, then for a remembered or running solve, and only then solves. The default solve
 * evaluates scene_light_residual, which records its trial under the thread's key before it prints,
 * so a lookup for that key inside the print gets the trial instead of waiting for the solve that
 * asked for it. Both maps share one key type, and the thread field tells trials from balances.
 */
#include "film_simulation/render/scene_light.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "film_data/profile.hpp"

namespace talvane::film_simulation {

namespace {

// A missing thread sorts before a present one, so shared keys and thread keys stay distinct. Two
// keys that differ only in a field left out here would share one filtration.
struct KeyOrder {
  bool operator()(const NeutralFilterKey& a, const NeutralFilterKey& b) const {
    return std::tie(a.film, a.paper, a.enlarger_illuminant, a.scene_light, a.thread) <
           std::tie(b.film, b.paper, b.enlarger_illuminant, b.scene_light, b.thread);
  }
};

using Filters = std::array<float, 3>;
using FilterMap = std::map<NeutralFilterKey, Filters, KeyOrder>;

struct LockedMap {
  std::mutex mutex;
  FilterMap values;
};

// The filtration chosen for every key met so far, or the solve under way for it.
struct Balances {
  std::mutex mutex;
  std::map<NeutralFilterKey, std::shared_future<Filters>, KeyOrder> values;
};

Balances& balanced_filters() {
  static Balances map;
  return map;
}

// The trial each thread is judging, keyed with the thread's identity.
LockedMap& filter_overrides() {
  static LockedMap map;
  return map;
}

// How many solves this thread is inside: a calibration render that meets another key
// solves it on the same thread.
thread_local int t_solving = 0;

NeutralFilterKey on_this_thread(NeutralFilterKey key) {
  key.thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return key;
}

// Hands back a copy, so nothing points into the map once the lock is released.
std::optional<Filters> find(LockedMap& map, const NeutralFilterKey& key) {
  std::lock_guard lock(map.mutex);
  auto it = map.values.find(key);
  if (it == map.values.end()) return std::nullopt;
  return it->second;
}

// The filtration for `key`, from the table's values, with its report on standard error.
Filters solve_key(const film_data::Profile& film, const NeutralFilterKey& key, float temperature_k,
                  const SceneLightBalance& balance) {
  const Filters base = lookup_neutral_filters(key.paper, key.enlarger_illuminant, key.film);
  if (key.scene_light == film.info.reference_illuminant) return base;

  const auto t0 = std::chrono::steady_clock::now();
  ++t_solving;
  const NeutralSolveOutcome outcome = [&] {
    struct Leave {
      // Runs on a return and on a throw alike; a count left raised would keep this thread from
      // ever waiting for another thread's solve.
      ~Leave() { --t_solving; }
    } leave;
    return balance(base, {key, temperature_k});
  }();
  Filters result = base;
  if (outcome) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    std::cerr << fmt::format(
        "[Scene light] {}/{} balanced for {} in {} ms: Y {:.1f} M {:.1f} CC (from Y {:.1f} M {:.1f}), residual "
        "{:.2f} levels\n",
        key.film, key.paper, key.scene_light, ms.count(), outcome->y, outcome->m, base[0], base[1],
        255.0f * outcome->residual.size());
    // Only yellow and magenta come from the solve; cyan stays at the table's value.
    result = {outcome->y, outcome->m, base[2]};
  } else if (const auto* reach = std::get_if<DidNotConverge>(&outcome.error())) {
    std::cerr << fmt::format(
        "[Scene light] {}/{} cannot fully balance {}{}: printing the closest the head reaches, Y {:.1f} M {:.1f} "
        "CC, {:.1f} levels warm\n",
        key.film, key.paper, key.scene_light, reach->against_limit ? " (head at its limit)" : "", reach->best.y,
        reach->best.m, 255.0f * reach->best.residual.size());
    result = {reach->best.y, reach->best.m, base[2]};
  } else {
    std::cerr << fmt::format("[Scene light] {}/{} could not balance for {}: {}; keeping the reference filtration\n",
                             key.film, key.paper, key.scene_light, std::get<CouldNotEvaluate>(outcome.error()).error);
  }
  return result;
}

}  // namespace

// A solve already running keeps its promise: threads waiting for it still get its outcome, but the
// entry is gone, so the next call for that key solves anew.
void forget_scene_light_balances() {
  std::lock_guard lock(balanced_filters().mutex);
  balanced_filters().values.clear();
}

std::array<float, 3> scene_light_filters(const film_data::Profile& film, const film_data::Profile& paper,
                                         float temperature_k, std::string_view enlarger_illuminant,
                                         std::string_view scene_light, const SceneLightBalance& balance) {
  const NeutralFilterKey key{film.info.stock, paper.info.stock, std::string(enlarger_illuminant),
                             std::string(scene_light), std::nullopt};
  const NeutralFilterKey own = on_this_thread(key);
  if (auto trial = find(filter_overrides(), own)) return *trial;

  // The first thread to meet the key solves it; the others wait for its outcome. A thread
  // inside a solve of its own does not wait (the solver may be waiting for it) and solves
  // the key again.
  std::promise<Filters> promise;
  // Stays empty for the thread that inserts the entry; known.valid() later tells whether this
  // thread merely met the key or must publish its outcome.
  std::shared_future<Filters> known;
  {
    Balances& balances = balanced_filters();
    std::lock_guard lock(balances.mutex);
    // The entry is inserted empty and filled under the same lock, so no other thread can copy an
    // invalid future.
    auto [it, first] = balances.values.try_emplace(key);
    if (first)
      it->second = promise.get_future().share();
    else
      known = it->second;
  }
  if (known.valid() && (t_solving == 0 || known.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
    return known.get();

  Filters result{};
  try {
    result = solve_key(film, key, temperature_k, balance);
  } catch (...) {
    // The entry goes before the exception is set: later callers solve the key again, while threads
    // already waiting get the exception.
    if (!known.valid()) {
      {
        std::lock_guard lock(balanced_filters().mutex);
        balanced_filters().values.erase(key);
      }
      promise.set_exception(std::current_exception());
    }
    throw;
  }
  {
    // The last trial judged would otherwise answer this thread's next call for the key in place of
    // the balance.
    std::lock_guard lock(filter_overrides().mutex);
    filter_overrides().values.erase(own);
  }
  if (!known.valid()) promise.set_value(result);
  return result;
}

Result<PatchColour> scene_light_residual(const SceneLightContext& context, const std::array<float, 3>& trial) {
  {
    std::lock_guard lock(filter_overrides().mutex);
    filter_overrides().values.insert_or_assign(on_this_thread(context.key), trial);
  }
  return print_neutral_patch(context.key.film, context.key.paper, {0.0f, 0.0f, 0.0f}, DichroicSet::Durst,
                             SceneLight{context.key.enlarger_illuminant, context.temperature_k});
}

NeutralSolveOutcome balance_scene_light(const std::array<float, 3>& start, const SceneLightContext& context) {
  return solve_neutral(start, [&](float y, float m, float c) { return scene_light_residual(context, {y, m, c}); });
}

}  // namespace talvane::film_simulation
