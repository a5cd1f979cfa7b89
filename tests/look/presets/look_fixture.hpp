#pragma once
// Live settings for look and preset tests: the module fixture, its settings hash, and a
// frame edited away from the defaults in several modules.
#include <cstdint>

#include "film_simulation/render/render_params.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "sidebar/panel/headless.hpp"
#include "support/module_fixture.hpp"

namespace talvane::presets::testing {

namespace stages = film_simulation::stages;

struct LiveSettings : talvane::testing::ModuleFixture {
  std::uint64_t hash() {
    settings::RenderParams p;
    settings::FurtherParams further;
    sidebar::panel::store_app_params(params, p, further);
    return settings::settings_hash(p, stages);
  }

  stages::GrainSettings& grain() { return stage<stages::GrainSettings>(); }
  stages::ExposureSettings& exposure() { return stage<stages::ExposureSettings>(); }
  stages::SharpenSettings& sharpen() { return stage<stages::SharpenSettings>(); }
  stages::ScannerSettings& scanner() { return stage<stages::ScannerSettings>(); }
  stages::EnlargerSettings& enlarger() { return stage<stages::EnlargerSettings>(); }

  // Edits in ten look modules, stage-backed and application-level, with values that are
  // not exact in binary.
  void edit_widely() {
    crop.custom_ratio_w = 5.1f;
    params.denoise.enabled = true;
    params.denoise.strength = 0.3f;
    exposure().input_ev = 0.7f;
    params.white_balance.temperature_k = 6123.4f;
    params.film_stock = "kodak_portra_400";
    grain().enable_grain = true;
    grain().grain_amount = 0.37f;
    enlarger().dichroic_m = 12.3f;
    enlarger().route = stages::NegativeOutput::ScanInverted;
    params.paper_stock = "fujifilm_crystal_archive_typeii";
    scanner().tone_contrast = 1.1f;
    scanner().negative_contrast = 1.9f;
    sharpen().enabled = true;
    sharpen().amount = 0.9f;
  }
};

}  // namespace talvane::presets::testing
