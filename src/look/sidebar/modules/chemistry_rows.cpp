/*
 * Builds the slider rows for a development chemistry, handing each slider the caller's own field
 * to edit. control_map() turns the module into a table of control indices, and rows() uses that
 * table to pair each field with its control. Film and paper differ here only in their control keys
 * and in the colours of the channel tracks.
 */
#include "sidebar/modules/chemistry_rows.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "sidebar/controls/control_keys.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::modules::chemistry {

namespace {

using controls::index_of;
using controls::ModuleId;
using controls::SliderSpec;
using controls::TrackPaint;

SliderSpec spec(std::string_view label, std::optional<std::string_view> short_name, float min, float max,
                TrackPaint track) {
  SliderSpec s;
  s.label = label;
  s.short_name = short_name;
  s.decimals = 2;
  s.track = track;
  s.min = min;
  s.max = max;
  return s;
}

// OkLCh ends of a channel row's track: the film runs from the channel's own hue to its
// complement, the paper the other way round, a little lighter and more chromatic at the
// far end.
TrackPaint channel_track(bool paper, float hue) {
  // Turns the hue by half a circle and keeps it below 360: 25 becomes 205, while 265 would reach
  // 445 and so becomes 85. One wrap is enough only for hues from 0 up to 360.
  const float complement = hue + 180.0f >= 360.0f ? hue - 180.0f : hue + 180.0f;
  if (paper) return TrackPaint::blended({0.78f, 0.10f, complement, 0.80f, 0.12f, hue});
  return TrackPaint::blended({0.79f, 0.10f, hue, 0.79f, 0.09f, complement});
}

}  // namespace

ControlMap control_map(ModuleId module) {
  switch (module) {
    case ModuleId::film_density: {
      constexpr auto K = ModuleId::film_density;
      // These values fill ControlMap by position and the seven indices share one type, so two
      // swapped lines would still compile and tie sliders to the wrong controls.
      return ControlMap{K,
                        false,
                        index_of(K, "film_gamma"),
                        index_of(K, "film_exhaustion"),
                        index_of(K, "film_gamma_fast"),
                        index_of(K, "film_gamma_slow"),
                        index_of(K, "film_gamma_red"),
                        index_of(K, "film_gamma_green"),
                        index_of(K, "film_gamma_blue")};
    }
    case ModuleId::paper_development: {
      constexpr auto K = ModuleId::paper_development;
      return ControlMap{K,
                        true,
                        index_of(K, "print_gamma"),
                        index_of(K, "print_exhaustion"),
                        index_of(K, "print_gamma_fast"),
                        index_of(K, "print_gamma_slow"),
                        index_of(K, "print_gamma_red"),
                        index_of(K, "print_gamma_green"),
                        index_of(K, "print_gamma_blue")};
    }
    default: fatal("only Film Density and Paper Development hold a development chemistry");
  }
}

bool rows(controls::Ctl& ctl, ModuleId module, film_simulation::stages::Chemistry& chemistry) {
  const ControlMap map = control_map(module);
  bool changed = false;
  // The |= operator does not short-circuit, so a change in one row never keeps the later rows from
  // being called, as || would.
  changed |= ctl.slider(module, map.exhaustion, chemistry.developer_exhaustion,
                        spec("Developer exhaustion", "Exhaust", 0.0f, 1.0f, TrackPaint::plain()), 0.0f);
  changed |= ctl.captioned("Sub-layer gamma", [&] {
    bool c = ctl.slider(module, map.fast, chemistry.gamma_factor_fast,
                        spec("Fast", std::nullopt, 0.25f, 2.0f, TrackPaint::plain()), 1.0f);
    c |= ctl.slider(module, map.slow, chemistry.gamma_factor_slow,
                    spec("Slow", std::nullopt, 0.25f, 2.0f, TrackPaint::plain()), 1.0f);
    return c;
  });
  // The bounds given to the caption repeat those of the three sliders inside, so change them
  // together. The base hues 25, 145 and 265 are 120 degrees apart.
  changed |= ctl.range_captioned("Channel gamma", 0.25f, 2.0f, [&] {
    bool c = ctl.slider(module, map.red, chemistry.gamma_factor_red,
                        spec("Red", std::nullopt, 0.25f, 2.0f, channel_track(map.paper, 25.0f)), 1.0f);
    c |= ctl.slider(module, map.green, chemistry.gamma_factor_green,
                    spec("Green", std::nullopt, 0.25f, 2.0f, channel_track(map.paper, 145.0f)), 1.0f);
    c |= ctl.slider(module, map.blue, chemistry.gamma_factor_blue,
                    spec("Blue", std::nullopt, 0.25f, 2.0f, channel_track(map.paper, 265.0f)), 1.0f);
    return c;
  });
  return changed;
}

}  // namespace talvane::sidebar::modules::chemistry
