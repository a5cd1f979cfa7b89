#pragma once
// Which of the title bar's items a bar of a given width keeps. As the bar narrows it
// gives up, in order: the history buttons, the folder name, pins from the right end until
// one is left, the zoom readout, the last pin; then the panel buttons, the zoom and the
// settings button fold into one overflow button, and last the EXPORT pill keeps only
// its icon.
#include <cstddef>
#include <span>

namespace talvane::sidebar::titlebar {

// The widths the ladder weighs, in points, each with the gap that follows its item.
struct BarWidths {
  float bar = 0.0f;       // the bar's own width
  float lead = 0.0f;      // from the bar's left edge to where its own items begin
  float history = 0.0f;   // the divider and the undo and redo buttons
  float folder = 0.0f;    // the folder name and its gap; 0 without one
  float title = 0.0f;     // the title with the room of the progress rule
  float divider = 0.0f;   // the divider before the pins
  float button = 0.0f;    // one round button and its gap
  float zoom = 0.0f;      // the zoom readout and its gap; 0 without a readout
  float export_ = 0.0f;   // the roomy EXPORT pill and the bar's right padding
  float gap = 0.0f;
  std::span<const float> pins;  // each pin with its gap, in list order
};

struct BarLayout {
  int stage = 1;  // 1 to 7, the first that fits
  bool show_history = true;
  bool show_folder = true;
  bool show_zoom = true;
  std::size_t pin_count = 0;
  bool overflow = false;
  bool roomy_export = true;
};

BarLayout fit_bar(const BarWidths& w);

}  // namespace talvane::sidebar::titlebar
