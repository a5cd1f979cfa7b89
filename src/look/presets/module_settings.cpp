/*
 * Binds a module id and context to the sidebar's module object and forwards one operation to it.
 * Four functions run a fixed operation through with_module and return what it gives.
 */
#include "presets/module_settings.hpp"

namespace talvane::presets {

using sidebar::modules::Module;
using sidebar::modules::with_module;

Result<json::Value> module_settings_json(settings::ModuleId id, sidebar::modules::ModuleContext& ctx) {
  return with_module(id, ctx, [](Module& m) { return m.to_json(); });
}

Status apply_module_json(settings::ModuleId id, sidebar::modules::ModuleContext& ctx, const json::Value& patch) {
  return with_module(id, ctx, [&](Module& m) { return m.apply_json(patch); });
}

bool module_is_modified(settings::ModuleId id, sidebar::modules::ModuleContext& ctx) {
  return with_module(id, ctx, [](Module& m) { return m.is_modified(); });
}

void reset_module(settings::ModuleId id, sidebar::modules::ModuleContext& ctx) {
  with_module(id, ctx, [](Module& m) { m.reset(); });
}

// The caller supplies the operation here: the bound module goes to its visitor through
// bind_module, and nothing is returned.
void visit_module_settings(settings::ModuleId id, sidebar::modules::ModuleContext& ctx,
                           sidebar::modules::ModuleCallback visitor) {
  sidebar::modules::bind_module(id, ctx, visitor);
}

}  // namespace talvane::presets
