#pragma once
// What the Selective and Colorize band lists decide without drawing: the head strip's
// preview of a band, and the end of a pass, when a band marked for removal goes and a
// new one is added at the foot.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"

namespace talvane::film_simulation {
struct MaskStatistics;
}

namespace talvane::sidebar::complex {

namespace fs = film_simulation;
using fs::stages::ColorizeBand;
using fs::stages::SelectiveBand;

// What a module body hands its band list: the picture's mask statistics (none until the
// selective stage has measured them) and whether the module shows its advanced rows.
struct BandEditorContext {
  const fs::MaskStatistics* mask_stats = nullptr;
  bool advanced = false;
};

// What a pass of a band list leaves: whether a band changed, was added or removed, and
// the band whose eyedropper was pressed.
struct BandListOutcome {
  bool changed = false;
  std::optional<std::size_t> pick;
};

// The preview at the end of a band's head strip: none, a swatch of one colour, or a
// sweep of the band's hues before (from) and after (to) its adjustment.
struct StripTail {
  enum Kind : std::uint8_t { None, Swatch, Sweep };
  Kind kind = None;
  std::array<std::uint8_t, 3> colour{};  // Swatch: opaque sRGB
  float from_a = 0.0f, from_b = 0.0f;    // Sweep: hues in degrees
  float to_a = 0.0f, to_b = 0.0f;
  float from_chroma = 0.0f, to_chroma = 0.0f;
};

// A folded Selective band's sweep: its hue plateau (or the whole turn) at the middles of
// its lightness and chroma windows (or 0.62 and 0.185), and where its hue shift and
// chroma gain take the two ends.
StripTail selective_sweep(const SelectiveBand& band);
// A Colorize band's swatch: its target hue at L 0.62, C 0.16, dimmed by 0.62 in the dark
// palette.
StripTail colorize_swatch(const ColorizeBand& band, bool light);
// An sRGB colour dimmed for the dark palette: each channel times 0.62, truncated.
std::array<std::uint8_t, 3> dark_dimmed(std::array<std::uint8_t, 3> rgb);

// The end of a pass: the band at `remove` goes (an index past the end changes nothing),
// then a new default band is appended when `add`, unless the list holds the most bands a
// list is read back with. True when the list changed.
template <class Band>
bool finish_band_list(std::vector<Band>& bands, std::optional<std::size_t> remove, bool add) {
  bool changed = false;
  if (remove && *remove < bands.size()) {
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(*remove));
    changed = true;
  }
  if (add && bands.size() < fs::stages::kMaxBands) {
    bands.emplace_back();
    changed = true;
  }
  return changed;
}

}  // namespace talvane::sidebar::complex
