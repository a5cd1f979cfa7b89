// Names one control by module and key; KEY_CASE picks the pair. A pair whose module does
// not own the key must not compile.
#include "sidebar/controls/control_keys.hpp"

namespace controls = talvane::sidebar::controls;
using controls::ModuleKind;

#if KEY_CASE == 0
constexpr auto ID = controls::id_of(ModuleKind::Grain, "grain_amount");
#elif KEY_CASE == 1
constexpr auto ID = controls::id_of(ModuleKind::Grain, "lens_blur");  // Optical's key
#elif KEY_CASE == 2
constexpr auto ID = controls::id_of(ModuleKind::Grain, "grain_amount ");
#elif KEY_CASE == 3
constexpr auto ID = controls::index_of(ModuleKind::Enlarger, "diffusion_size");  // Optical's, not print_
#endif

int key_check_anchor() { return static_cast<int>(sizeof(ID)); }
