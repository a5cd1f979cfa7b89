#pragma once
// Stage 9: develops the paper's log exposure into print densities under its chemistry.
// Never an identity stage.
#include <memory>
#include <string_view>

#include "film_simulation/stages/shared_settings.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"

namespace talvane::film_simulation {
class Stage;
class StageCache;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

struct PaperSettings {
  static constexpr std::string_view stage_name = "Stage 9: Paper Development";

  Chemistry chemistry;

  static constexpr json::Form json_form = settings::lenient_form("PaperSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(chemistry, "chemistry"));
  }
};

std::unique_ptr<Stage> make_paper_stage(std::shared_ptr<StageCache> output_cache);

}  // namespace talvane::film_simulation::stages
