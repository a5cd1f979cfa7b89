// Settings far outside what the controls offer, by every way a number reaches the
// development and the simulation: `--set`, a preset file and a look stored in the
// catalogue. Each render of a small picture ends, with every module on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "catalogue/records.hpp"
#include "export/export.hpp"
#include "film_simulation/render/worker.hpp"
#include "presets/look.hpp"
#include "presets/preset.hpp"
#include "sidebar/controls/control_keys.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/panel/headless.hpp"
#include "support/run_program.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"

namespace talvane::export_ {
namespace {

using sidebar::controls::SpecKind;
using talvane::testing::TempDir;

const float VALUES[] = {1e20f, -1e20f, 3e9f, std::numeric_limits<float>::denorm_min()};

std::string text_of(float v) { return fmt::format("{}", v); }

void write_picture(const std::filesystem::path& path) {
  std::vector<std::uint16_t> samples(std::size_t{64} * 48 * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 13) % 256);
  talvane::testing::write_png(path, 64, 48, 3, 8, samples);
}

// The whole development and render of the picture, on the host. At the ends of their
// ranges some controls together ask for what the film cannot give (the negative
// conversion finds no channel to invert under the scene light); such a render ends with
// its reason, which is as good an end as a picture.
bool ends(const Result<image_processing::Rgba8Image>& r) {
  return r || r.error().find("nothing to resolve a fold against") != std::string::npos ||
         r.error().find("nothing to invert") != std::string::npos;
}

Result<image_processing::Rgba8Image> render(const settings::RenderDefaults& look, const std::filesystem::path& source) {
  settings::RenderParams params = look.params;
  params.performance.gpu = false;
  auto prepared = film_simulation::prepare_render(params, look.settings);
  if (!prepared) return fail(prepared.error());
  ExportJob job{source, prepared->params, {}, {}, std::move(prepared->snapshot), prepared->film_profile,
                prepared->paper_profile, 1};
  auto [sender, receiver] = channel<ExportEvent>();
  return render_export(job, std::make_shared<CancelFlag>(false), sender);
}

// Every control of every module, by its kind.
struct Keys {
  std::vector<std::string> values;   // sliders and switches: take any number
  std::vector<std::string> choices;  // segmented controls: a position
};

Keys control_keys() {
  settings::RenderDefaults d = settings::default_render_params();
  sidebar::modules::AppParams app = sidebar::panel::app_params_of(d.params, d.further);
  sidebar::modules::ModuleContext ctx{app, d.settings, d.further.crop_ratio};
  Keys keys;
  for (const auto& module : sidebar::controls::keys::REGISTRY) {
    const auto head = sidebar::panel::module_head(module.module, ctx);
    for (const auto& name : module.controls) {
      const auto id = sidebar::controls::control_from_key(name.key);
      EXPECT_TRUE(id) << name.key;
      if (!id) continue;
      const auto spec = std::ranges::find_if(head.specs, [&](const auto& s) { return s.id == *id; });
      if (spec == head.specs.end() || spec->kind == SpecKind::Triple) continue;
      const bool takes_number = spec->kind == SpecKind::Slider || spec->kind == SpecKind::Switch;
      (takes_number ? keys.values : keys.choices).emplace_back(name.key);
    }
  }
  return keys;
}

// Every number of a module's value set to `v` (a whole number field to `v` held to the
// range of a count), every flag on.
json::Value hostile(const json::Value& value, float v) {
  if (value.if_bool()) return json::Value(true);
  if (const json::Number* n = value.if_number()) {
    if (n->kind() == json::Number::Kind::floating) return json::Value(static_cast<double>(v));
    const double whole = std::clamp(std::round(static_cast<double>(v)), 0.0, 4294967295.0);
    return json::Value(static_cast<std::uint64_t>(whole));
  }
  if (const json::Array* items = value.if_array()) {
    json::Array out;
    for (const json::Value& item : *items) out.push_back(hostile(item, v));
    return out;
  }
  if (const json::Object* members = value.if_object()) {
    std::vector<json::Object::Member> out;
    for (const auto& [key, member] : *members) out.emplace_back(key, hostile(member, v));
    return json::Object::from_members(std::move(out));
  }
  return value;
}

presets::Look hostile_look(float v) {
  settings::RenderDefaults d = settings::default_render_params();
  sidebar::modules::AppParams app = sidebar::panel::app_params_of(d.params, d.further);
  sidebar::modules::ModuleContext ctx{app, d.settings, d.further.crop_ratio};
  const std::set<settings::ModuleId> all(presets::LOOK_MODULES.begin(), presets::LOOK_MODULES.end());
  presets::Look look = presets::capture_look(ctx, all).value();
  for (auto& [id, value] : look) value = hostile(value, v);
  return look;
}

// The defaults with the look applied whole, as a preset or the opened picture's look is.
settings::RenderDefaults with_look(const presets::Look& look) {
  settings::RenderDefaults d = settings::default_render_params();
  sidebar::modules::AppParams app = sidebar::panel::app_params_of(d.params, d.further);
  sidebar::modules::ModuleContext ctx{app, d.settings, d.further.crop_ratio};
  for (const presets::LookError& e : presets::apply_look(ctx, look, true))
    ADD_FAILURE() << presets::module_short_label(e.module) << ": " << e.message;
  sidebar::panel::store_app_params(app, d.params, d.further);
  return d;
}

TEST(OutOfRangeSettings, EveryControlAtAnExtremeStillRenders) {
  const TempDir dir;
  write_picture(dir / "in.png");
  const Keys keys = control_keys();
  ASSERT_GT(keys.values.size(), 150u);
  for (const float v : VALUES) {
    std::vector<sidebar::panel::SetAssignment> set;
    for (const std::string& key : keys.values) set.push_back({key, v});
    settings::RenderDefaults d = settings::default_render_params();
    const auto values = sidebar::panel::collect_control_ids(set);
    ASSERT_TRUE(values) << values.error();
    const Status applied = sidebar::panel::apply_set_controls(d, *values);
    ASSERT_TRUE(applied) << text_of(v) << ": " << applied.error();
    EXPECT_TRUE(d.params.capture_sharpen.enabled && d.params.denoise.enabled) << "every switch is on";
    const auto picture = render(d, dir / "in.png");
    EXPECT_TRUE(ends(picture)) << text_of(v) << ": " << picture.error();
    // As a segmented control's position, a number below 1 names the first option, which
    // every control has; the others lie far beyond every control's options.
    for (const std::string& key : keys.choices) {
      const std::vector<sidebar::panel::SetAssignment> one{{key, v}};
      settings::RenderDefaults d_one = settings::default_render_params();
      const Status applied_one = sidebar::panel::apply_set_controls(d_one, *sidebar::panel::collect_control_ids(one));
      if (v < 1.0f) {
        EXPECT_TRUE(applied_one) << key << " " << text_of(v) << ": " << applied_one.error();
        continue;
      }
      ASSERT_FALSE(applied_one) << key << " " << text_of(v);
      const std::string& e = applied_one.error();
      EXPECT_TRUE(e.starts_with(key + " has no option ") || e.find("\noptions of " + key + ": ") != std::string::npos)
          << e;
    }
    if (picture)
      EXPECT_EQ(picture->width, d.params.input.resolution_mode == settings::ResolutionMode::Full ? 64u : 32u);
  }
}

TEST(OutOfRangeSettings, APresetOrAStoredLookAtAnExtremeStillRenders) {
  const TempDir dir;
  write_picture(dir / "in.png");
  for (const float v : VALUES) {
    const presets::Look look = hostile_look(v);
    // A preset file carrying it.
    presets::Preset preset;
    preset.name = "hostile";
    preset.modules = look;
    const auto text = presets::preset_to_text(preset);
    ASSERT_TRUE(text) << text.error();
    const auto read = presets::preset_from_text(*text);
    ASSERT_TRUE(read) << read.error();
    const settings::RenderDefaults from_preset = with_look(read->modules);
    EXPECT_TRUE(from_preset.params.capture_sharpen.enabled && from_preset.params.denoise.enabled);
    const auto a = render(from_preset, dir / "in.png");
    EXPECT_TRUE(ends(a))
        << "preset, " << text_of(v) << ": " << a.error();

    // The look the catalogue keeps for a picture.
    catalogue::Frame frame;
    frame.look = look;
    const auto stored = catalogue::frame_to_json(frame);
    ASSERT_TRUE(stored);
    const auto back = catalogue::frame_from_json(*stored);
    ASSERT_TRUE(back && back->look);
    const auto b = render(with_look(*back->look), dir / "in.png");
    EXPECT_TRUE(ends(b))
        << "stored look, " << text_of(v) << ": " << b.error();
  }
}

// The values that ended the render command in a segmentation fault (the radius) or kept
// it running for good (the iterations, the denoise radius), as the program runs them.
TEST(OutOfRangeSettings, TheRenderCommandEndsWithThePicture) {
  const TempDir dir;
  write_picture(dir / "in.png");
  std::vector<std::string> argv{"--render", (dir / "in.png").string(), (dir / "out.png").string()};
  for (const char* a : {"capture_enabled=1", "capture_auto_radius=0", "capture_radius=1e20", "capture_iterations=1e5",
                        "denoise_enabled=1", "denoise_radius=3e9"}) {
    argv.emplace_back("--set");
    argv.emplace_back(a);
  }
  const auto run = talvane::testing::run_program(argv, {{"TALVANE_GPU_ALLOW_CPU", "\x01"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "out.png"));
}

}  // namespace
}  // namespace talvane::export_
