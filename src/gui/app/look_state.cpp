#include "app/look_state.hpp"

#include "util/siphash.hpp"

namespace talvane::app {

std::uint64_t LookState::settings_hash() const { return settings::settings_hash(look.params, look.settings); }

std::uint64_t LookState::look_hash(const std::optional<std::string>& previewed) const {
  const std::uint64_t h = settings_hash();
  if (!previewed) return h;
  SipHasher13 hasher;
  hasher.write_u64(h);
  hasher.write_str(*previewed);
  hasher.write_u8(0xFF);
  return hasher.finish();
}

}  // namespace talvane::app
