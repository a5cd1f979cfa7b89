#pragma once
// The sidebar's 27 modules behind one interface. A module object is a small record of
// references to the live settings fields it edits, bound by `with_module` for one call;
// it owns nothing. Its body runs on a control context in whatever pass the context is in.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "film_data/stock_catalogue.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "json/value.hpp"
#include "settings/module_id.hpp"
#include "settings/params.hpp"
#include "sidebar/ctl.hpp"
#include "util/assert.hpp"
#include "util/function_ref.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation::stages {
struct ExposureSettings;
struct HdrSettings;
struct SpectralSettings;
struct OpticalSettings;
struct DensitySettings;
struct GrainSettings;
struct EnlargerSettings;
struct SelectiveSettings;
struct ColorizeSettings;
struct PaperSettings;
struct ScannerSettings;
struct SharpenSettings;
}  // namespace talvane::film_simulation::stages

namespace talvane::sidebar::modules {

using settings::ModuleId;

// The application-level parameter records that modules bind.
struct AppParams {
  std::string film_stock = std::string(film_data::DEFAULT_FILM_STOCK);
  std::string paper_stock = std::string(film_data::DEFAULT_PAPER_STOCK);
  settings::ViewingParams viewing;
  settings::ChromaDenoiseParams denoise;
  settings::CaptureSharpenParams capture_sharpen;
  settings::PerformanceParams performance;
  settings::InputParams input;
  settings::ExportParams export_params;
  settings::WhiteBalanceParams white_balance;
  settings::LutExportParams lut_export;
  settings::BehaviourParams behaviour;
};

// What the White Balance module counts as its default when the picture carries none.
inline constexpr settings::WhiteBalanceParams NO_WHITE_BALANCE_REFERENCE{settings::NEUTRAL_TEMPERATURE_K,
                                                                        settings::NEUTRAL_TINT, 1.0f, 1.0f, 1.0f};

// What a binding borrows for one call.
struct ModuleContext {
  AppParams& params;
  film_simulation::SettingsList& stages;  // the twelve stages' settings, in pipeline order
  settings::CropRatioParams& crop;
  settings::WhiteBalanceParams white_balance_reference = NO_WHITE_BALANCE_REFERENCE;
};

class Module {
 public:
  // Runs the module's control body; true when a setting changed.
  virtual bool ui(controls::Ctl& ctl) = 0;
  // Writes the module's defaults into the fields it binds.
  virtual void reset() = 0;
  // Any compared field differs from its default (floats compare exactly; NaN differs).
  virtual bool is_modified() const = 0;
  // The module's value in a look: its record (without the keys other modules carry), a
  // proxy record, the stock key as a string, or null for the modules without settings.
  virtual Result<json::Value> to_json() const = 0;
  // Merges `patch` into the module's value and reads it back; on any error the bound
  // settings are untouched.
  virtual Status apply_json(const json::Value& patch) = 0;

 protected:
  ~Module() = default;
};

using ModuleCallback = FunctionRef<void(Module&)>;

// Binds the module and runs `f` on it once.
void bind_module(ModuleId id, ModuleContext& ctx, ModuleCallback f);

template <class F>
auto with_module(ModuleId id, ModuleContext& ctx, F&& f) {
  using R = std::invoke_result_t<F&, Module&>;
  if constexpr (std::is_void_v<R>) {
    bind_module(id, ctx, [&](Module& m) { f(m); });
  } else {
    std::optional<R> out;
    bind_module(id, ctx, [&](Module& m) { out.emplace(f(m)); });
    return std::move(*out);
  }
}

// Binds the module and runs its body on `ctl`.
bool module_body(ModuleId id, ModuleContext& ctx, controls::Ctl& ctl);

// The full type name of a stage settings record, for the message of a broken invariant.
template <class R>
struct StageRecordName;
#define TALVANE_STAGE_RECORD_NAME(stage, Record)                                                              \
  template <>                                                                                                \
  struct StageRecordName<film_simulation::stages::Record> {                                                  \
    static constexpr std::string_view value = "talvane::film_simulation::stages::" #stage "_stage::" #Record; \
  };
TALVANE_STAGE_RECORD_NAME(exposure, ExposureSettings)
TALVANE_STAGE_RECORD_NAME(hdr, HdrSettings)
TALVANE_STAGE_RECORD_NAME(spectral, SpectralSettings)
TALVANE_STAGE_RECORD_NAME(optical, OpticalSettings)
TALVANE_STAGE_RECORD_NAME(density, DensitySettings)
TALVANE_STAGE_RECORD_NAME(grain, GrainSettings)
TALVANE_STAGE_RECORD_NAME(enlarger, EnlargerSettings)
TALVANE_STAGE_RECORD_NAME(selective, SelectiveSettings)
TALVANE_STAGE_RECORD_NAME(colorize, ColorizeSettings)
TALVANE_STAGE_RECORD_NAME(paper, PaperSettings)
TALVANE_STAGE_RECORD_NAME(scanner, ScannerSettings)
TALVANE_STAGE_RECORD_NAME(sharpen, SharpenSettings)
#undef TALVANE_STAGE_RECORD_NAME

// The stage settings record of type R; a pipeline without it is a broken invariant
// ("no stage holds {full type name}").
template <class R>
R& stage_record(film_simulation::SettingsList& stages) {
  for (auto& s : stages)
    if (R* r = s->as_any_mut().template get<R>()) return *r;
  fatal(std::string("no stage holds ") + std::string(StageRecordName<R>::value));
}

// --- the module and tab tables ---

enum class Tab : std::uint8_t { Favs, Basic, File, Geom, Tone, Film, Print, App };

struct ModuleDef {
  std::string_view title;
  std::string_view icon;
  ModuleId id;
};

struct TabDef {
  std::string_view name;
  std::span<const ModuleDef> modules;
  Tab tab;
};

// The 27 modules by id.
const ModuleDef& module_def(ModuleId id);
// File, Geometry, Tone, Film, Print, Application; each module in exactly one.
std::span<const TabDef> tab_table();

}  // namespace talvane::sidebar::modules

namespace talvane::record {
template <>
struct EnumNames<sidebar::modules::Tab> {
  static constexpr std::array<std::string_view, 8> names{"Favs", "Basic", "File", "Geom",
                                                         "Tone", "Film",  "Print", "App"};
};
}  // namespace talvane::record
