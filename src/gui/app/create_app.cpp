#include "app/create_app.hpp"

#include <fmt/format.h>

#include "embedded/font_files.hpp"
#include "logging/logging.hpp"
#include "util/assert.hpp"

namespace talvane::app {

namespace {

namespace kit = ui::kit;

// One face from its embedded subsets, then the whole of Inter at the same weight for the
// signs the subsets lack.
kit::FontData face(std::string_view stem, int weight) {
  kit::FontData data;
  auto add = [&](const std::string& name) {
    const auto file = embedded::FONT_FILES.get(name);
    TALVANE_ASSERT(file.has_value(), "every interface font is embedded");
    data.files.push_back(file->data);
  };
  for (std::string_view subset : {"latin", "latin-ext", "greek"})
    add(fmt::format("{}-{}-{}-normal.ttf", stem, subset, weight));
  add(fmt::format("inter-whole-{}-normal.ttf", weight));
  return data;
}

}  // namespace

kit::FontDefinitions interface_fonts() {
  kit::FontDefinitions d = kit::FontDefinitions::toolkit_default();
  d.font_data["InterTight"] = face("inter-tight", 400);
  d.font_data["InterTightMedium"] = face("inter-tight", 500);
  d.font_data["InterTightSemiBold"] = face("inter-tight", 600);
  d.font_data["Inter"] = face("inter", 400);
  auto& proportional = d.families[kit::FontFamily::proportional()];
  proportional.insert(proportional.begin(), "InterTight");
  for (const char* name : {"InterTightMedium", "InterTightSemiBold", "Inter"})
    d.families[kit::FontFamily::named(name)] = {name, "InterTight"};
  return d;
}

void install_fonts(kit::Context& ctx) { ctx.set_fonts(interface_fonts()); }

std::unique_ptr<App> create_app(main::LaunchOptions options, kit::CreationContext& creation) {
  logging::logger("talvane")->info(
      "the window draws through OpenGL, not the GPU interface; the pipeline will negotiate its own device");
  install_fonts(creation.ctx);
  auto app = std::make_unique<App>();
  app->take_launch(std::move(options));
  return app;
}

}  // namespace talvane::app
