// Names one control by module and key; KEY_CASE picks the pair. A pair whose module does
// not own the key must not compile.
#include "sidebar/controls/control_keys.hpp"

namespace controls = talvane::sidebar::controls;
using controls::ModuleId;

#if KEY_CASE == 0
constexpr auto ID = controls::id_of(ModuleId::grain, "grain_amount");
#elif KEY_CASE == 1
constexpr auto ID = controls::id_of(ModuleId::grain, "lens_blur");  // Optical's key
#elif KEY_CASE == 2
constexpr auto ID = controls::id_of(ModuleId::grain, "grain_amount ");
#elif KEY_CASE == 3
constexpr auto ID = controls::index_of(ModuleId::enlarger, "diffusion_size");  // Optical's, not print_
#endif

int key_check_anchor() { return static_cast<int>(sizeof(ID)); }
