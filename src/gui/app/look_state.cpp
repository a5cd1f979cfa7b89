#include "app/look_state.hpp"

#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "util/siphash.hpp"

namespace talvane::app {

namespace {

namespace st = film_simulation::stages;

// Records whose values nothing reads while they leave the frame unchanged (the bands'
// qualifiers are read by the mask overlay even without an adjustment).
bool inert_when_identity(const film_simulation::StageSettings& r) {
  const auto any = r.as_any();
  return any.is<st::GrainSettings>() || any.is<st::HdrSettings>() || any.is<st::SharpenSettings>();
}

}  // namespace

std::uint64_t LookState::settings_hash() const { return settings::settings_hash(look.params, look.settings); }

std::uint64_t LookState::render_hash() const {
  SipHasher13 hasher;
  film_simulation::FingerprintWriter w(hasher);
  settings::write_render_params(w, look.params, true);
  for (const auto& r : look.settings) {
    const auto* optical = r->as_any().get<st::OpticalSettings>();
    if (r->is_identity() && (inert_when_identity(*r) || optical)) {
      w.write_u64(0);
      // The film's format sets the scale of every stage's reach.
      if (optical) w.write_f32(optical->film_format_mm);
      continue;
    }
    w.write_u64(r->fingerprint());
  }
  return hasher.finish();
}

std::uint64_t LookState::look_hash(const std::optional<std::string>& previewed) const {
  const std::uint64_t h = render_hash();
  if (!previewed) return h;
  SipHasher13 hasher;
  hasher.write_u64(h);
  hasher.write_str(*previewed);
  hasher.write_u8(0xFF);
  return hasher.finish();
}

}  // namespace talvane::app
