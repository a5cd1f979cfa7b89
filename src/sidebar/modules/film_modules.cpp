/*
 * Answers any request to bind a module by calling `fatal`.
 */
#include "sidebar/modules/groups.hpp"

namespace talvane::sidebar::modules {

void bind_film_module(ModuleId, ModuleContext&, ModuleCallback) { fatal("module group not built yet"); }

}  // namespace talvane::sidebar::modules
