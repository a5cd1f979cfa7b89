#include "app/create_app.hpp"

#include <fmt/format.h>

#include "embedded/font_files.hpp"
#include "logging/logging.hpp"
#include "util/assert.hpp"
#include "util/regular_file.hpp"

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
  for (std::string_view subset : {"latin", "latin-ext", "greek", "cyrillic", "cyrillic-ext", "vietnamese"})
    add(fmt::format("{}-{}-{}-normal.ttf", stem, subset, weight));
  add(fmt::format("inter-whole-{}-normal.ttf", weight));
  return data;
}

// Faces of the system's font packages for the scripts the interface fonts lack (Chinese,
// Japanese and Korean; Hebrew, Arabic and Thai), read once; a missing file is left out,
// and names in its scripts then show the missing-glyph mark.
struct SystemFace {
  const char* name;
  const char* path;
  int index;  // in a font collection
};
constexpr SystemFace kScriptFaces[] = {
    {"WenQuanYiMicroHei", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0},
    {"FreeSans", "/usr/share/fonts/truetype/freefont/FreeSans.ttf", 0},
    {"FreeSerif", "/usr/share/fonts/truetype/freefont/FreeSerif.ttf", 0},
};

const std::vector<std::pair<const SystemFace*, std::vector<std::uint8_t>>>& script_faces() {
  static const auto faces = [] {
    std::vector<std::pair<const SystemFace*, std::vector<std::uint8_t>>> out;
    for (const SystemFace& f : kScriptFaces) {
      auto bytes = read_regular_file(f.path, std::uint64_t{64} << 20);
      if (!bytes) {
        logging::logger("talvane::app")->info("no glyphs from {}: {}", f.path, bytes.error());
        continue;
      }
      out.emplace_back(&f, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }
    return out;
  }();
  return faces;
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
  for (const auto& [face, bytes] : script_faces()) {
    d.font_data[face->name] = kit::FontData{{std::span<const std::uint8_t>(bytes)}, face->index};
    d.on_demand.push_back(face->name);
  }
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
