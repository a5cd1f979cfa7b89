/*
 * Times three passes over one profile document: reading it into a film profile, reading it into a
 * generic JSON tree, and writing that tree back to text. The document is built in memory, so no
 * file access enters the figures, and each benchmark builds it before its loop starts, so the
 * building isn't timed either. Its numbers come from simple formulas that fill the arrays to their
 * full size.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace {

using talvane::json::Array;
using talvane::json::Object;
using talvane::json::Value;

// A document of the library's shapes: 81 bands, 256 log-exposure steps, 3 x 3 model.
std::string library_shaped_profile() {
  // Builds a JSON array from f(0) to f(n - 1); the nested tables come from calls whose f returns
  // another list.
  const auto list = [](std::size_t n, auto f) {
    Array a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(f(i));
    return Value(std::move(a));
  };
  const auto row3 = [&](double base) { return list(3, [&](std::size_t c) { return Value(base + 0.013 * c); }); };
  // Row c starts at 0.37 + 0.1 * c, so the entries run from 0.37 to 0.57 + 0.026 = 0.596.
  const auto matrix3 = [&] { return list(3, [&](std::size_t c) { return row3(0.1 * c + 0.37); }); };
  Object info;
  for (const char* k : {"stock", "name", "densitometer", "reference_illuminant", "viewing_illuminant"})
    info.insert_or_assign(k, Value("kodak_portra_400"));
  for (const auto& [k, v] : {std::pair{"type", "negative"}, {"support", "film"}, {"stage", "filming"},
                             {"use", "still"}, {"antihalation", "strong"}, {"channel_model", "color"}})
    info.insert_or_assign(k, Value(v));
  info.insert_or_assign("target_print", Value("kodak_portra_endura"));
  info.insert_or_assign("log_sensitivity_density_over_min", Value(0.2));
  Object model;
  model.insert_or_assign("model_type", Value("cdfs"));
  for (const char* k : {"centers", "amplitudes", "sigmas"}) model.insert_or_assign(k, matrix3());
  Object data;
  // Whole numbers from 380 to 380 + 5 * 80 = 780, held as integers, while the other arrays hold
  // fractions.
  data.insert_or_assign("wavelengths", list(81, [](std::size_t i) { return Value(380 + 5 * static_cast<int>(i)); }));
  data.insert_or_assign("log_sensitivity", list(81, [&](std::size_t i) { return row3(std::sin(0.1 * i)); }));
  data.insert_or_assign("quorvel2025_adaptation_window_params",
                        list(4, [](std::size_t i) { return Value(420.0 + 17.3 * i); }));
  data.insert_or_assign("quorvel2025_adaptation_surface_params",
                        list(3, [&](std::size_t c) { return list(15, [&](std::size_t k) { return Value(0.0123 * (c + k)); }); }));
  data.insert_or_assign("channel_density", list(81, [&](std::size_t i) { return row3(std::cos(0.07 * i)); }));
  data.insert_or_assign("base_density", list(81, [](std::size_t i) { return Value(0.1 + 0.001 * i); }));
  data.insert_or_assign("midscale_neutral_density", list(81, [](std::size_t i) { return Value(0.8 + 0.002 * i); }));
  // The 7.0 makes the product a double before the division, so the steps run evenly from -3 at i =
  // 0 to 4 at i = 255.
  data.insert_or_assign("log_exposure", list(256, [](std::size_t i) { return Value(-3.0 + 7.0 * i / 255.0); }));
  data.insert_or_assign("density_curves", list(256, [&](std::size_t i) { return row3(0.01 * i); }));
  // The largest array, 256 * 9 = 2304 numbers, more than all the other arrays together.
  data.insert_or_assign("density_curves_layers", list(256, [&](std::size_t) { return matrix3(); }));
  data.insert_or_assign("density_curves_model", Value(std::move(model)));
  Object doc;
  doc.insert_or_assign("info", Value(std::move(info)));
  doc.insert_or_assign("data", Value(std::move(data)));
  return talvane::json::to_text(Value(std::move(doc))).value();
}

void BM_ParseProfile(benchmark::State& state) {
  const std::string text = library_shaped_profile();
  for (auto _ : state) {
    // The NaN replacement runs inside the loop, so its pass over the text counts towards the time.
    auto p = talvane::film_data::parse_profile(talvane::film_data::nan_tokens_to_null(text));
    if (!p) state.SkipWithError(p.error().c_str());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // The size of one document, not multiplied by the iterations as the processed bytes are.
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseProfile)->Unit(benchmark::kMicrosecond);

void BM_ParseValue(benchmark::State& state) {
  const std::string text = library_shaped_profile();
  // The parsed tree is a temporary that dies within the iteration, so freeing it is timed along
  // with the parse.
  for (auto _ : state) benchmark::DoNotOptimize(talvane::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue)->Unit(benchmark::kMicrosecond);

void BM_WriteValue(benchmark::State& state) {
  // Parsed once ahead of the loop, so that only the writing is timed.
  const Value v = talvane::json::parse(library_shaped_profile()).value();
  for (auto _ : state) benchmark::DoNotOptimize(talvane::json::to_text(v));
}
BENCHMARK(BM_WriteValue)->Unit(benchmark::kMicrosecond);

}  // namespace
