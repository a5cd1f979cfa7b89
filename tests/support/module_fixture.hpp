#pragma once
// A module context over the headless defaults: the application records, the twelve
// stages' settings and the crop state, owned by the fixture so tests can bind any module
// and inspect what it wrote.
#include "film_simulation/core/stage_trait.hpp"
#include "settings/params.hpp"
#include "sidebar/modules/module.hpp"

namespace talvane::testing {

struct ModuleFixture {
  ModuleFixture();
  ModuleFixture(const ModuleFixture&) = delete;
  ModuleFixture& operator=(const ModuleFixture&) = delete;

  sidebar::modules::AppParams params;
  film_simulation::SettingsList stages;
  settings::CropRatioParams crop;
  sidebar::modules::ModuleContext ctx{params, stages, crop};

  // The stage settings record of type R.
  template <class R>
  R& stage() {
    return sidebar::modules::stage_record<R>(stages);
  }
};

}  // namespace talvane::testing
