#pragma once
// The per-frame refresh of what background work leaves for the window to show: the
// scopes' histogram, whose counts may still be on their way back from the device, and
// the Selective mask, built from the picture's samples and the bands' qualifiers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/app_action.hpp"
#include "film_simulation/grading/qualifier.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "spectral/matrix.hpp"
#include "ui/kit/texture.hpp"

namespace talvane::app {

namespace fs = film_simulation;
namespace kit = ui::kit;

// The band the sidebar points at: its stage and its index in the stage's list, or none.
struct BandFocus {
  BandKind stage = BandKind::None;
  std::size_t band = 0;

  bool none() const { return stage == BandKind::None; }
  friend bool operator==(const BandFocus&, const BandFocus&) = default;
};

// --- the scopes' histogram

// A render's measurements: counts replace `histogram` and drop any read-back still
// pending from an older render; a device read-back waits in `readback` (replacing an
// older one) while the histogram keeps showing the last counts; a block holding neither
// empties both. No block at all changes nothing.
void take_scan_analysis(std::optional<fs::ScanAnalysis> fresh, std::optional<fs::PendingScan>& readback,
                        std::optional<fs::ScanAnalysis>& histogram);

// Collects a pending read-back without waiting: once its counts are there they replace
// `histogram` and `readback` empties. True while a read-back is still on its way.
bool collect_histogram_readback(std::optional<fs::PendingScan>& readback, std::optional<fs::ScanAnalysis>& histogram);

// What the scopes draw this frame: new handles on the histogram's counts.
std::optional<fs::ScanAnalysis> shown_histogram_of(const std::optional<fs::ScanAnalysis>& histogram);

// --- the Selective mask

// What the frame does with the overlay.
enum class MaskStep : std::uint8_t {
  Drop,     // no band, no focus, no mask view: the texture goes and the key empties
  Wait,     // no samples yet
  Current,  // built from these samples and these bands already
  Release,  // the key is stored, but the mask view is off: the texture goes
  Build,    // the key is stored: build the overlay anew
};

// The step for this frame; stores the new key (samples, settings) when it changed.
MaskStep mask_step(BandFocus focus, bool show_mask, const fs::SettingsList& settings,
                   std::optional<std::uint64_t> samples, std::optional<std::pair<std::uint64_t, std::uint64_t>>& key);

// The qualifiers of the Selective bands when that stage is on, then of the Colorize bands
// when that one is.
std::vector<fs::Qualifier> mask_qualifiers(const fs::SettingsList& settings);

// Per sample (OkLab), the greatest qualifier weight as a byte; all 0 without qualifiers.
std::vector<std::uint8_t> mask_bytes(std::span<const spectral::Vec3> samples, std::span<const fs::Qualifier> qualifiers);

// The overlay's texel of a mask byte: a dark blue-grey over what the bands do not take.
std::array<std::uint8_t, 4> mask_texel(std::uint8_t k);

// The overlay of `samples` (row-major, width x height).
kit::ColorImage mask_image(std::span<const spectral::Vec3> samples, std::size_t width, std::size_t height,
                           std::span<const fs::Qualifier> qualifiers);

}  // namespace talvane::app
