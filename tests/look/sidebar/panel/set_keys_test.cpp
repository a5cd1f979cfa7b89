// `--set key=value` for every control key: the value reaches the look through the
// control's module body and changes one field of the render parameters, the stages'
// records and the further records, a field no other key changes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "json/write.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/panel/headless.hpp"
#include "support/module_fixture.hpp"

namespace talvane::sidebar::panel {
namespace {

namespace stages = film_simulation::stages;
using controls::ControlSpec;
using controls::SpecKind;
using modules::ModuleId;

// Every leaf of a JSON value by its dotted path ("params.denoise.strength").
void flatten(const json::Value& v, const std::string& path, std::map<std::string, json::Value>& out) {
  if (const json::Object* o = v.if_object()) {
    for (const auto& [key, member] : *o) flatten(member, path.empty() ? key : path + "." + key, out);
  } else if (const json::Array* a = v.if_array()) {
    for (std::size_t i = 0; i < a->size(); ++i) flatten((*a)[i], path + "." + std::to_string(i), out);
  } else {
    out.emplace(path, v);
  }
}

template <class... R>
void flatten_stages(const film_simulation::SettingsList& list, std::map<std::string, json::Value>& out) {
  for (const auto& s : list)
    (
        [&] {
          if (const R* r = s->as_any().template get<R>()) flatten(json::to_value(*r), std::string(R::stage_name), out);
        }(),
        ...);
}

std::map<std::string, json::Value> look_leaves(const settings::RenderDefaults& d) {
  std::map<std::string, json::Value> out;
  const settings::RenderParams& p = d.params;
  out.emplace("params.film_stock", json::Value(p.film_stock));
  out.emplace("params.paper_stock", json::Value(p.paper_stock));
  flatten(json::to_value(p.input), "params.input", out);
  flatten(json::to_value(p.denoise), "params.denoise", out);
  flatten(json::to_value(p.capture_sharpen), "params.capture_sharpen", out);
  if (p.crop)
    for (const auto& [name, v] : {std::pair{"x", p.crop->x}, {"y", p.crop->y}, {"width", p.crop->width},
                                  {"height", p.crop->height}})
      out.emplace(std::string("params.crop.") + name, json::Value(static_cast<double>(v)));
  flatten(json::to_value(p.white_balance), "params.white_balance", out);
  flatten(json::to_value(p.performance), "params.performance", out);
  const settings::FurtherParams& f = d.further;
  flatten(json::to_value(f.viewing), "further.viewing", out);
  flatten(json::to_value(f.behaviour), "further.behaviour", out);
  flatten(json::to_value(f.export_params), "further.export_params", out);
  flatten(json::to_value(f.lut_export), "further.lut_export", out);
  flatten(json::to_value(f.crop_ratio), "further.crop_ratio", out);
  flatten_stages<stages::ExposureSettings, stages::SelectiveSettings, stages::ColorizeSettings, stages::HdrSettings,
                 stages::SpectralSettings, stages::OpticalSettings, stages::DensitySettings, stages::GrainSettings,
                 stages::EnlargerSettings, stages::PaperSettings, stages::ScannerSettings, stages::SharpenSettings>(
      d.settings, out);
  return out;
}

// The values to try, first one the control does not hold at its default; the stock
// pickers' positions follow the picker's order, so a next position may name the default.
std::vector<float> other_values(const ControlSpec& spec) {
  switch (spec.kind) {
    case SpecKind::Switch: return {spec.state ? 0.0f : 1.0f};
    case SpecKind::Choice:
    case SpecKind::ChoiceGrid:
    case SpecKind::StockChoice: {
      const std::size_t n = spec.options.empty() ? 3 : spec.options.size();
      const std::size_t at = spec.selected.value_or(0);
      return {static_cast<float>((at + 1) % n), static_cast<float>((at + 2) % n)};
    }
    case SpecKind::Slider:
    case SpecKind::Triple: break;
  }
  const float span = spec.slider.max - spec.slider.min;
  const float up = spec.value + span / 4.0f;
  return {up <= spec.slider.max ? up : spec.value - span / 4.0f};
}

// The fields that differ between two looks.
std::vector<std::string> changed_fields(const std::map<std::string, json::Value>& before,
                                        const std::map<std::string, json::Value>& after) {
  std::vector<std::string> changed;
  for (const auto& [path, leaf] : after)
    if (const auto it = before.find(path); it == before.end() || !(it->second == leaf)) changed.push_back(path);
  for (const auto& [path, leaf] : before)
    if (!after.contains(path)) changed.push_back(path);
  return changed;
}

// Every key a module describes, through --set: a value other than the default changes one
// field of the look, and no other key changes it. The exceptions are the look's own: a
// still's gamut or curve also records that the user chose it, two switches set the
// enlarger's one route, and the Input module's half-size decode and the Performance
// module's full-view resolution are one field.
TEST(SetEveryKey, ChangesOneFieldThatNoOtherKeyChanges) {
  const std::map<std::string, std::set<std::string>> shared_fields{
      {"params.input.resolution_mode", {"half_resolution_decode", "clean_resolution"}},
      {"Stage 8: Enlarger Projection.route", {"paper_enabled", "negative_conversion_enabled"}},
  };
  const std::map<std::string, std::vector<std::string>> field_pairs{
      {"still_gamut", {"params.input.still_from_file", "params.input.still_gamut"}},
      {"still_gamma", {"params.input.still_from_file", "params.input.still_gamma"}},
  };
  testing::ModuleFixture f;
  const auto defaults = look_leaves(settings::default_render_params());
  std::map<std::string, std::set<std::string>> keys_of_field;
  std::size_t keys = 0;
  for (const auto& tab : modules::tab_table())
    for (const auto& def : tab.modules)
      for (const ControlSpec& spec : module_head(def.id, f.ctx).specs) {
        // Performance's limits table also shows the Export module's resolution.
        if (def.id == ModuleId::performance && spec.id.key() == "export_resolution") continue;
        const std::string key(spec.id.key());
        ++keys;
        if (spec.kind == SpecKind::Triple) {
          auto d = settings::default_render_params();
          const NamedValue value{spec.id, 1.0f};
          EXPECT_FALSE(apply_set_controls(d, std::span(&value, 1))) << key << " takes three values, not one";
          continue;
        }
        std::vector<std::string> changed;
        for (const float v : other_values(spec)) {
          auto d = settings::default_render_params();
          const NamedValue value{spec.id, v};
          ASSERT_TRUE(apply_set_controls(d, std::span(&value, 1))) << key;
          changed = changed_fields(defaults, look_leaves(d));
          if (!changed.empty()) break;
        }
        if (const auto pair = field_pairs.find(key); pair != field_pairs.end()) {
          EXPECT_EQ(changed, pair->second) << key;
          continue;
        }
        ASSERT_EQ(changed.size(), 1u) << key << " changed " << changed.size() << " fields";
        keys_of_field[changed.front()].insert(key);
      }
  EXPECT_EQ(keys, 201u);
  for (const auto& [field, by] : keys_of_field) {
    const auto shared = shared_fields.find(field);
    if (shared != shared_fields.end())
      EXPECT_EQ(by, shared->second) << field;
    else
      EXPECT_EQ(by.size(), 1u) << field << " is changed by " << by.size() << " keys, " << *by.begin() << " first";
  }
}

}  // namespace
}  // namespace talvane::sidebar::panel
