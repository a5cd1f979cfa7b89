/*
 * Picks the first of seven layouts whose summed widths fit the bar, each stage keeping what the
 * one before gave up.
 */
#include "sidebar/titlebar/fit.hpp"

#include <numeric>

namespace talvane::sidebar::titlebar {

BarLayout fit_bar(const BarWidths& w) {
  const std::size_t n = w.pins.size();
  const auto pins = [&](std::size_t k) { return std::accumulate(w.pins.begin(), w.pins.begin() + k, 0.0f); };
  // What every stage carries: the lead, the title between its gaps and the pill.
  const float base = w.lead + w.gap + w.title + w.gap + w.export_;
  const float three = 3.0f * w.button;
  BarLayout out;
  out.pin_count = n;
  if (w.history + base + w.folder + pins(n) + w.divider + w.zoom + three <= w.bar) return out;
  out.show_history = false;
  out.stage = 2;
  if (base + w.folder + pins(n) + w.divider + w.zoom + three <= w.bar) return out;
  out.show_folder = false;
  out.stage = 3;
  // With three pins this tries 3, then 2. With none or one the loop is skipped and stage 4 makes
  // the first test without the folder.
  for (std::size_t k = n; k >= 2; --k) {
    out.pin_count = k;
    if (base + pins(k) + w.divider + w.zoom + three <= w.bar) return out;
  }
  const std::size_t last = n == 0 ? 0 : 1;
  out.pin_count = last;
  out.stage = 4;
  if (base + pins(last) + w.divider + w.zoom + three <= w.bar) return out;
  out.show_zoom = false;
  out.stage = 5;
  if (base + pins(last) + w.divider + three <= w.bar) return out;
  out.pin_count = 0;
  out.stage = 6;
  if (base + w.divider + three <= w.bar) return out;
  out.stage = 7;
  out.overflow = true;
  // Nothing is tested after this: stage 7 is returned even if the narrow pill does not fit either.
  out.roomy_export = base + w.divider + w.button <= w.bar;
  return out;
}

}  // namespace talvane::sidebar::titlebar
