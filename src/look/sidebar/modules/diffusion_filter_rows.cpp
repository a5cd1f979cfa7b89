/*
 * Builds the controls of a diffusion filter for either of two modules, which differ only in the
 * control keys behind their index tables. host_of() picks a table prepared at compile time, and
 * section() and rows() look up each control in it through at(). Both edit the caller's
 * DiffusionSettings and report whether anything changed, so nothing is stored here between calls.
 */
#include "sidebar/modules/diffusion_filter_rows.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "sidebar/controls/control_keys.hpp"
#include "sidebar/modules/module_support.hpp"
#include "util/assert.hpp"

namespace talvane::sidebar::modules::diffusion_filter {

namespace {

using controls::Ctl;
using controls::ModuleId;
using controls::SliderScale;
using controls::SliderSpec;
using film_simulation::stages::DiffusionFamily;
using film_simulation::stages::DiffusionSettings;

// Positions in a host's index table.
enum Offset : std::uint8_t {
  // The order is a contract with both key lists below and with the eleven slots of Host::index:
  // ENABLED is 0 and BLOOM_SIZE is 10. A new entry needs a larger array and a key in each list.
  ENABLED,
  STRENGTH,
  FAMILY,
  SIZE,
  WARMTH,
  CORE,
  CORE_SIZE,
  HALO,
  HALO_SIZE,
  BLOOM,
  BLOOM_SIZE,
};

// The choice is stored as the option's number, so reordering these labels would show a different
// name for a setting already made.
constexpr std::array<std::string_view, 4> FAMILY_OPTIONS{"Glimmer", "BPM", "Mist", "Bloom"};

std::uint8_t at(Host host, Offset offset) { return host.index[offset]; }

// A host whose controls are named by their keys, in the order of Offset.
consteval Host host_named(ModuleId module, std::array<std::string_view, 11> keys) {
  Host h{module, {}};
  // Runs only during compilation because the function is consteval, so the finished tables hold
  // plain indices and no key lookup is left for run time. Slot i takes the index of key i; for
  // example, the fourth key lands in slot 3, which is SIZE.
  for (std::size_t i = 0; i < keys.size(); ++i) h.index[i] = controls::index_of(module, keys[i]);
  return h;
}

constexpr Host OPTICAL_HOST =
    host_named(ModuleId::optical, {"diffusion_enabled", "diffusion", "diffusion_family", "diffusion_size",
                                     "diffusion_warmth", "diffusion_core", "diffusion_core_size", "diffusion_halo",
                                     "diffusion_halo_size", "diffusion_bloom", "diffusion_bloom_size"});
constexpr Host ENLARGER_HOST =
    host_named(ModuleId::enlarger,
               {"print_diffusion_enabled", "print_diffusion", "print_diffusion_family", "print_diffusion_size",
                "print_diffusion_warmth", "print_diffusion_core", "print_diffusion_core_size", "print_diffusion_halo",
                "print_diffusion_halo_size", "print_diffusion_bloom", "print_diffusion_bloom_size"});

}  // namespace

Host host_of(ModuleId module) {
  switch (module) {
    case ModuleId::optical: return OPTICAL_HOST;
    case ModuleId::enlarger: return ENLARGER_HOST;
    default: fatal("only Optical and Enlarger hold a diffusion filter");
  }
}

bool strength_size_pair(Ctl& ctl, const PairIds& pair, float& strength, float& size, float strength_default,
                        float size_default) {
  // One pair of ranges serves core, halo and bloom alike. Strength may go down to 0, but size
  // stops at 0.1.
  const SliderSpec left{.label = pair.strength_label, .decimals = 2, .min = 0.0f, .max = 4.0f};
  const SliderSpec right{.label = "Size", .decimals = 2, .min = 0.1f, .max = 4.0f};
  return ctl.slider_pair(pair.module, {pair.strength_index, strength, left, strength_default},
                         {pair.size_index, size, right, size_default});
}

bool family(Ctl& ctl, ModuleId module, std::uint8_t index, DiffusionFamily& value) {
  return ctl.choice(module, index, "Filter", FAMILY_OPTIONS, value);
}

bool section(Ctl& ctl, Host host, DiffusionSettings& diffusion) {
  // A logarithmic scale needs a minimum above zero, hence 0.125. The range to 2 spans four
  // doublings, and the default of 0.5 lies two doublings from either end.
  const SliderSpec strength{.scale = SliderScale::log(),
                            .label = "Diffusion",
                            .short_name = "Diff",
                            .decimals = 3,
                            .min = 0.125f,
                            .max = 2.0f};
  bool changed = ctl.switch_slider(host.module, at(host, ENABLED), diffusion.enabled, host.module,
                                   at(host, STRENGTH), diffusion.strength, strength, 0.5f);
  // Comes after the switch row so that diffusion.enabled is read once that row has had its chance
  // to change it; the fade then follows the current state.
  changed |=
      fade_unless(ctl, diffusion.enabled, [&] { return family(ctl, host.module, at(host, FAMILY), diffusion.family); });
  return changed;
}

bool rows(Ctl& ctl, Host host, DiffusionSettings& diffusion, const DiffusionSettings& defaults) {
  const ModuleId m = host.module;
  const SliderSpec size{.label = "Size", .decimals = 2, .min = 0.0f, .max = 4.0f};
  const SliderSpec warmth{
      .label = "Halo warmth", .short_name = "Warm", .decimals = 2, .min = -1.5f, .max = 1.5f, .signed_readout = true};
  bool changed = ctl.captioned("Diffusion filter", [&] {
    bool c = ctl.slider(m, at(host, SIZE), diffusion.spatial_scale, size, defaults.spatial_scale);
    c |= ctl.slider(m, at(host, WARMTH), diffusion.halo_warmth, warmth, defaults.halo_warmth);
    return c;
  });
  changed |= ctl.captioned("Core / halo / bloom", [&] {
    // The strength index comes before the size index in PairIds, and both are plain bytes, so the
    // compiler would not notice a swap. The references and defaults after them follow the same
    // strength, then size order.
    bool c = strength_size_pair(ctl, {"Core", m, at(host, CORE), at(host, CORE_SIZE)}, diffusion.core_intensity,
                                diffusion.core_size, defaults.core_intensity, defaults.core_size);
    c |= strength_size_pair(ctl, {"Halo", m, at(host, HALO), at(host, HALO_SIZE)}, diffusion.halo_intensity,
                            diffusion.halo_size, defaults.halo_intensity, defaults.halo_size);
    c |= strength_size_pair(ctl, {"Bloom", m, at(host, BLOOM), at(host, BLOOM_SIZE)}, diffusion.bloom_intensity,
                            diffusion.bloom_size, defaults.bloom_intensity, defaults.bloom_size);
    return c;
  });
  return changed;
}

}  // namespace talvane::sidebar::modules::diffusion_filter
