#pragma once
// The window's left column without drawing: how its height is shared between the cards
// section, the presets dock and the contact sheet, what its two grips make of a drag,
// and the words the Info and Scopes cards show (readings, badges, summaries, readouts).
// Tokens are read afresh on every call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "film_simulation/scan/scan_analysis.hpp"
#include "ui/kit/geometry.hpp"

namespace talvane::librawload {
struct ShotInfo;
}

namespace talvane::sidebar::left {

namespace kit = ui::kit;
using film_simulation::Histogram;
using film_simulation::RgbHistograms;

// What the window's left panel hands the column each frame; all borrowed.
struct LeftColumnInputs {
  std::string_view as_shot;  // "5200K", or empty when the picture carries no white balance
  std::string_view file_name;  // empty: no picture
  const librawload::ShotInfo* shot = nullptr;
  const Histogram* luma = nullptr;
  const RgbHistograms* channels = nullptr;
};

// The most the cards section and the dock may take together, so the sheet keeps
// left_min_sheet: max(0, H - 2 left_grip_h - left_min_sheet - row_gap).
float sections_room(float height);

// The heights that follow from the column's height alone.
struct ColumnCaps {
  float room = 0.0f;
  float cap = 0.0f;    // the cards section's largest height: min(room, 0.6 H)
  float trial = 0.0f;  // the height the cards section is laid out in
};
ColumnCaps column_caps(float height, std::optional<float> accordion);

// Where everything of the column lies once the cards' content height and the presets
// panel's natural height are known.
struct ColumnPlan {
  float section = 0.0f;  // the cards section's height
  float dock_max = 0.0f;
  float dock = 0.0f;     // 0: the dock is not drawn
  kit::Rect first_grip, dock_rect, second_grip, sheet;
};
ColumnPlan plan_column(kit::Rect column, const ColumnCaps& caps, std::optional<float> accordion,
                       std::optional<float> presets, float content, float natural);

// A grip's stored height after a frame of its drag: the height shown this frame moved by
// the pointer, held to 0..largest.
float grip_height(float current, float dy, float largest);

// --- the Info card

// The file's extension upper-cased, or empty when the name has no "." or ends with one.
std::string extension_badge(std::string_view file_name);
// "{:.0}MP" of width x height / 10^6 when that is above 0; empty otherwise or without shot.
std::string megapixel_badge(const librawload::ShotInfo* shot);
// "YYYY-MM-DD hh:mm:ss" of a timestamp above 0 (no time zone); none otherwise.
std::optional<std::string> capture_time_text(const librawload::ShotInfo* shot);
// "{w} x {h}" when both are non-zero; none otherwise.
std::optional<std::string> pixel_size_text(const librawload::ShotInfo* shot);
// The three readings; none for a value that is not finite and above 0.
std::optional<std::string> aperture_text(float f_number);
std::optional<std::string> shutter_text(float seconds);
std::optional<std::string> iso_text(float iso);
// The widths of the body and the lens entries from their natural widths and the room
// between the block's edges less left_between.
std::pair<float, float> pair_widths(float body, float lens, float available);


// --- the Scopes card and the folded heads

// The share of the luma counts in bin 255, "{:.1}%"; none without counts.
std::optional<std::string> clipped_text(const Histogram* luma);
// The mean linear level in EV from middle grey, "{:+.1}"; none without counts.
std::optional<std::string> ev_mean_text(const Histogram* luma);
struct Readout {
  std::string value;
  std::string_view label;
};
// "clipped", "EV mean" and "as shot", each left out when its value is missing or empty.
std::vector<Readout> scope_readouts(const Histogram* luma, std::string_view as_shot);
// The scale of the curves: sqrt of the largest value of bins 1..n-2 over all curves, at
// least 1.
float scope_norm(const std::vector<std::vector<float>>& curves);

// The folded heads' summaries: the pixel size, and the clipped share.
std::string info_summary(const librawload::ShotInfo* shot);
std::string scopes_summary(const Histogram* luma);

}  // namespace talvane::sidebar::left
