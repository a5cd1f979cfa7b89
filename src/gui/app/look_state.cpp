#include "app/look_state.hpp"

namespace talvane::app {

std::uint64_t LookState::settings_hash() const { return settings::settings_hash(look.params, look.settings); }

}  // namespace talvane::app
