#pragma once
// The Selective and Colorize modules' compound editors, drawn with the GUI toolkit: the
// band lists, each band's head strip, chroma wheel, qualifier strips and ramp editors,
// and the foot with its add button. The geometry and editing behind them live in
// strip.hpp, ramp.hpp, wheel.hpp and band_list.hpp; everything kept between frames (a
// band's folded flag, a drag's grab) lives in the toolkit's per-id memory.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "sidebar/complex/band_list.hpp"
#include "sidebar/complex/ramp.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::film_simulation {
struct MaskStatistics;
}

namespace talvane::sidebar::complex {

namespace kit = ui::kit;

// One qualifier window: its header (name, plateau readout, switch) and the plot with
// its handles. `samples` is the picture's histogram along the axis, when known; `hue`
// colours a chroma strip's ground. True when the switch flipped or a handle or gamma was
// written this frame.
bool qualifier_strip(kit::Ui& ui, fs::AxisWindow& window, const std::array<float, 256>* samples, kit::Id id,
                     float hue);
// One strip per listed axis (a hue the qualifier lacks is left out), each under the
// band's id with the axis name.
bool qualifier_editor(kit::Ui& ui, fs::Qualifier& qualifier, const fs::MaskStatistics* stats,
                      std::span<const fs::Axis> axes, kit::Id id);

// One ramp: its head (name, driver picker, readout) and its plot. True when edited.
bool ramp_editor(kit::Ui& ui, const RampKind& kind, Ramp& ramp, std::string_view name, const fs::Qualifier& qualifier,
                 float min, float max, bool fold_warning, kit::Id id);

// Four corner pieces in `colour` outside a rectangle rounded by `radius`.
void mask_corners(const kit::Painter& painter, kit::Rect rect, float radius, kit::Color32 colour);

// A band's head strip: what was clicked.
struct StripClicks {
  bool toggled = false;
  bool eyedropper_pressed = false;
  bool remove_pressed = false;
  bool fold_pressed = false;
};
StripClicks band_strip(kit::Ui& ui, std::size_t index, bool& enabled, std::string_view title, bool folded,
                       const StripTail& tail);
// One head button with its right edge at `cursor`, which moves left past it.
bool band_head(kit::Ui& ui, float& cursor, float cy, std::size_t index, std::string_view icon, std::string_view salt,
               bool removing);
// A pill sweeping the hues from `from` to `to` at `chroma`; its right edge.
float ramp_swatch(const kit::Painter& painter, float cy, float x, float from, float to, float chroma);
// The foot strip with its "Add {word}" pill; true when clicked.
bool add_band_button(kit::Ui& ui, std::string_view word);

// The disc of a Selective band's selection and the picture's colours.
void chroma_wheel(kit::Ui& ui, const SelectiveBand& band, const fs::MaskStatistics* stats);

// A band's folded flag under its id; unfolded when none was stored.
bool band_folded(const kit::Ui& ui, kit::Id band);
void set_band_folded(kit::Context& ctx, kit::Id band, bool folded);

BandListOutcome selective_bands(kit::Ui& ui, std::vector<SelectiveBand>& bands, const BandEditorContext& context);
BandListOutcome colorize_bands(kit::Ui& ui, std::vector<ColorizeBand>& bands, const BandEditorContext& context);

}  // namespace talvane::sidebar::complex
