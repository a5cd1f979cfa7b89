/*
 * Holds the table of modules and the six tabs built from it, and routes a module id to the group
 * that binds it. An id's numeric value is its index in the table, which is why the order is
 * checked at compile time. To run a body, `module_body` goes through `with_module` to
 * `bind_module`, which passes the callback on to the binder of the film, print or application
 * group.
 */
#include <array>

#include "sidebar/modules/groups.hpp"

namespace talvane::sidebar::modules {

namespace {

using M = ModuleId;

// A forgotten last row would leave a zero-initialised entry whose id, 0, differs from its index,
// so the assertion below catches a short table as well as a wrong order.
constexpr std::array<ModuleDef, settings::MODULE_COUNT> MODULES{{
    {"Input", "image", M::input},
    {"Crop", "crop", M::crop},
    {"Denoise", "broom", M::denoise},
    {"Capture Sharpen", "diamond", M::capture_sharpen},
    {"Export", "export", M::export_},
    {"LUT", "cube", M::lut_export},
    {"Exposure", "sun", M::exposure},
    {"White Balance", "thermometer", M::white_balance},
    {"HDR", "circle-half", M::hdr},
    {"Film", "film-reel", M::film_stock},
    {"Spectral", "rainbow", M::spectral},
    {"Optical", "aperture", M::optical},
    {"Film Density", "film-strip", M::film_density},
    {"Grain", "dots-nine", M::grain},
    {"Enlarger", "lightbulb", M::enlarger},
    {"Selective", "palette", M::selective},
    {"Colorize", "paint-bucket", M::colorize},
    {"Paper", "swatches", M::paper_stock},
    {"Paper Development", "scroll", M::paper_development},
    {"Negative Conversion", "intersect-three", M::negative_conversion},
    {"Scanner", "scan", M::scanner},
    {"Sharpen", "wave-triangle", M::sharpen},
    {"Interface", "sliders-horizontal", M::interface},
    {"Performance", "lightning", M::performance},
    {"Modules", "squares-four", M::modules},
    {"Debug", "bug", M::debug},
    {"About", "info", M::about},
}};

consteval bool in_module_order() {
  for (std::size_t i = 0; i < MODULES.size(); ++i)
    if (static_cast<std::size_t>(MODULES[i].id) != i) return false;
  return true;
}
static_assert(in_module_order(), "the module table lists the modules in ModuleId order");

// The index is not range-checked, so the id must be one of the listed modules.
constexpr const ModuleDef& def(M id) { return MODULES[static_cast<std::size_t>(id)]; }

// The tab arrays copy their entries from the table above, so a title or icon is changed there
// alone. The order here is the order in which `tab_table` lists a tab's modules.
const std::array<ModuleDef, 5> FILE_TAB{def(M::input), def(M::denoise), def(M::capture_sharpen), def(M::export_),
                                        def(M::lut_export)};
const std::array<ModuleDef, 1> GEOMETRY_TAB{def(M::crop)};
const std::array<ModuleDef, 3> TONE_TAB{def(M::exposure), def(M::white_balance), def(M::hdr)};
const std::array<ModuleDef, 8> FILM_TAB{def(M::film_stock), def(M::spectral),  def(M::optical),
                                        def(M::film_density), def(M::grain),   def(M::enlarger),
                                        def(M::selective),  def(M::colorize)};
const std::array<ModuleDef, 5> PRINT_TAB{def(M::paper_stock), def(M::paper_development),
                                         def(M::negative_conversion), def(M::scanner), def(M::sharpen)};
const std::array<ModuleDef, 5> APPLICATION_TAB{def(M::interface), def(M::performance), def(M::modules),
                                               def(M::debug), def(M::about)};

// Each entry holds a span over one of the arrays above and no copy, so those arrays must live as
// long as this table. Favs and Basic have no entry.
const std::array<TabDef, 6> TABS{{
    {"File", FILE_TAB, Tab::File},
    {"Geometry", GEOMETRY_TAB, Tab::Geom},
    {"Tone", TONE_TAB, Tab::Tone},
    {"Film", FILM_TAB, Tab::Film},
    {"Print", PRINT_TAB, Tab::Print},
    {"Application", APPLICATION_TAB, Tab::App},
}};

}  // namespace

const ModuleDef& module_def(ModuleId id) { return def(id); }

std::span<const TabDef> tab_table() { return TABS; }

// A new film or print module needs its case here, because an id not named falls through to
// `bind_app_module`.
void bind_module(ModuleId id, ModuleContext& ctx, ModuleCallback f) {
  switch (id) {
    case M::film_stock:
    case M::spectral:
    case M::optical:
    case M::film_density:
    case M::grain:
    case M::enlarger:
    case M::selective:
    case M::colorize: return bind_film_module(id, ctx, f);
    case M::paper_stock:
    case M::paper_development:
    case M::negative_conversion:
    case M::scanner:
    case M::sharpen: return bind_print_module(id, ctx, f);
    default: return bind_app_module(id, ctx, f);
  }
}

// `with_module` carries the result of `ui` out of the callback in an optional, which relies on the
// binder having run the callback.
bool module_body(ModuleId id, ModuleContext& ctx, controls::Ctl& ctl) {
  return with_module(id, ctx, [&](Module& m) { return m.ui(ctl); });
}

}  // namespace talvane::sidebar::modules
