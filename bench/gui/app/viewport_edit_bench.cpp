// From a slider change to the new picture on the viewport, for the 24-megapixel raw: the
// window's application object with its real loader and viewport workers, in a headless
// GUI context of the given size (1600 x 1000 fits the picture at 1/4 of its pixels; 6000
// x 4000 shows every pixel). Each iteration moves the print exposure to a value not
// rendered before, then runs frames until the working render of that look is on screen;
// `context_ms` is when the context render got there first (0: none was sent).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "scene_dng.hpp"
#include "sidebar/controls/control_id.hpp"
#include "ui/kit/headless.hpp"

namespace {

using namespace talvane;
using Clock = std::chrono::steady_clock;

void frames_until(ui::kit::HeadlessContext& h, app::App& app, const std::function<bool()>& done) {
  while (!done()) {
    h.run([&](ui::kit::Context& ctx) { app.update(ctx); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void BM_SliderToScreen(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "talvane-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  ::setenv("TALVANE_SETTINGS", (std::filesystem::path(folder) / "settings.json").c_str(), 1);
  {
    ui::kit::HeadlessContext h({static_cast<float>(state.range(0)), static_cast<float>(state.range(1))});
    app::AppServices services = app::AppServices::system();
    services.start_update_check = nullptr;
    app::App app(std::move(services));
    app.open_frame(bench::scene_dng());
    frames_until(h, app, [&] { return app.viewport_workers().viewport_picture && !app.busy(); });

    const auto exposure = sidebar::controls::control_from_key("print_exposure").value();
    float value = 0.0f;
    double context_total = 0.0, working_total = 0.0;
    std::int64_t contexts = 0;
    for (auto _ : state) {
      value += 0.05f;
      const std::vector<sidebar::panel::NamedValue> values{{exposure, value}};
      app.with_live_modules(
          [&](sidebar::modules::ModuleContext& ctx) { return sidebar::panel::apply_set_controls(ctx, values); });
      const std::uint64_t before = app.look_state().generation;
      const auto start = Clock::now();
      std::optional<double> context_ms;
      frames_until(h, app, [&] {
        const bool newer = app.viewport_workers().shown_generation > before;
        if (newer && app.viewport_workers().context_shown && !context_ms)
          context_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return newer && !app.viewport_workers().context_shown && !app.busy();
      });
      const double working_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      state.SetIterationTime(working_ms / 1000.0);
      working_total += working_ms;
      if (context_ms) {
        context_total += *context_ms;
        ++contexts;
      }
    }
    state.counters["working_ms"] = working_total / static_cast<double>(state.iterations());
    state.counters["context_ms"] = contexts ? context_total / static_cast<double>(contexts) : 0.0;
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_SliderToScreen)
    ->Args({1600, 1000})
    ->Args({6000, 4000})
    ->Iterations(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
