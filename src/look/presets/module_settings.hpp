#pragma once
// One uniform handle on a module's settings, wherever they live (an application-level
// record, a stage's settings in the pipeline's list, or fields of several records), keyed
// by module: its JSON value, a patch merged into it, its reset and whether it differs
// from what the reset gives. Looks, presets and the whole-look reset go through these;
// the module objects of the sidebar do the work.
#include "json/value.hpp"
#include "settings/module_id.hpp"
#include "sidebar/modules/module.hpp"
#include "util/result.hpp"

namespace talvane::presets {

// The module's value in a look: a record's object (keys in byte order, without keys
// that another module carries), the film stock key as a string, or null for modules
// without settings.
Result<json::Value> module_settings_json(settings::ModuleId id, sidebar::modules::ModuleContext& ctx);

// Merges the patch into the module's value and reads it back; the settings change only
// when the whole merged value reads.
Status apply_module_json(settings::ModuleId id, sidebar::modules::ModuleContext& ctx, const json::Value& patch);

bool module_is_modified(settings::ModuleId id, sidebar::modules::ModuleContext& ctx);

void reset_module(settings::ModuleId id, sidebar::modules::ModuleContext& ctx);

// Calls `visitor` exactly once with the module bound to its settings.
void visit_module_settings(settings::ModuleId id, sidebar::modules::ModuleContext& ctx,
                           sidebar::modules::ModuleCallback visitor);

}  // namespace talvane::presets
