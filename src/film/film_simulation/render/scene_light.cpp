#include "film_simulation/render/scene_light.hpp"

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "film_data/profile.hpp"

namespace talvane::film_simulation {

namespace {

struct KeyOrder {
  bool operator()(const NeutralFilterKey& a, const NeutralFilterKey& b) const {
    return std::tie(a.film, a.paper, a.enlarger_illuminant, a.scene_light, a.thread) <
           std::tie(b.film, b.paper, b.enlarger_illuminant, b.scene_light, b.thread);
  }
};

using FilterMap = std::map<NeutralFilterKey, std::array<float, 3>, KeyOrder>;

struct LockedMap {
  std::mutex mutex;
  FilterMap values;
};

// The filtration chosen for every key met so far.
LockedMap& balanced_filters() {
  static LockedMap map;
  return map;
}

// The trial each thread is judging, keyed with the thread's identity.
LockedMap& filter_overrides() {
  static LockedMap map;
  return map;
}

// Serialises the scene-light prints of the process. Recursive: a calibration render
// that meets another key solves that key on the same thread.
std::recursive_mutex& scene_light_print_lock() {
  static std::recursive_mutex lock;
  return lock;
}

NeutralFilterKey on_this_thread(NeutralFilterKey key) {
  key.thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return key;
}

std::optional<std::array<float, 3>> find(LockedMap& map, const NeutralFilterKey& key) {
  std::lock_guard lock(map.mutex);
  auto it = map.values.find(key);
  if (it == map.values.end()) return std::nullopt;
  return it->second;
}

}  // namespace

void forget_scene_light_balances() {
  std::lock_guard lock(balanced_filters().mutex);
  balanced_filters().values.clear();
}

std::array<float, 3> scene_light_filters(const film_data::Profile& film, const film_data::Profile& paper,
                                         float temperature_k, std::string_view enlarger_illuminant,
                                         std::string_view scene_light) {
  const NeutralFilterKey key{film.info.stock, paper.info.stock, std::string(enlarger_illuminant),
                             std::string(scene_light), std::nullopt};
  const NeutralFilterKey own = on_this_thread(key);
  if (auto trial = find(filter_overrides(), own)) return *trial;
  if (auto known = find(balanced_filters(), key)) return *known;

  const std::array<float, 3> base = lookup_neutral_filters(paper.info.stock, enlarger_illuminant, film.info.stock);
  if (scene_light == film.info.reference_illuminant) {
    std::lock_guard lock(balanced_filters().mutex);
    balanced_filters().values.insert_or_assign(key, base);
    return base;
  }

  const auto t0 = std::chrono::steady_clock::now();
  const NeutralSolveOutcome outcome = balance_scene_light(base, {key, temperature_k});
  std::array<float, 3> result = base;
  bool remember = true;
  if (outcome) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    std::cerr << fmt::format(
        "[Scene light] {}/{} balanced for {} in {} ms: Y {:.1f} M {:.1f} CC (from Y {:.1f} M {:.1f}), residual "
        "{:.2f} levels\n",
        key.film, key.paper, key.scene_light, ms.count(), outcome->y, outcome->m, base[0], base[1],
        255.0f * outcome->residual.size());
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
                             key.film, key.paper, key.scene_light, describe(outcome.error()));
    remember = false;
  }
  {
    std::lock_guard lock(filter_overrides().mutex);
    filter_overrides().values.erase(own);
  }
  if (remember) {
    std::lock_guard lock(balanced_filters().mutex);
    balanced_filters().values.insert_or_assign(key, result);
  }
  return result;
}

Result<PatchColour> scene_light_residual(const SceneLightContext& context, const std::array<float, 3>& trial) {
  {
    std::lock_guard lock(filter_overrides().mutex);
    filter_overrides().values.insert_or_assign(on_this_thread(context.key), trial);
  }
  std::lock_guard print(scene_light_print_lock());
  return print_neutral_patch(context.key.film, context.key.paper, {0.0f, 0.0f, 0.0f}, DichroicSet::Durst,
                             SceneLight{context.key.enlarger_illuminant, context.temperature_k});
}

NeutralSolveOutcome balance_scene_light(const std::array<float, 3>& start, const SceneLightContext& context) {
  return solve_neutral(start, [&](float y, float m, float c) { return scene_light_residual(context, {y, m, c}); });
}

}  // namespace talvane::film_simulation
