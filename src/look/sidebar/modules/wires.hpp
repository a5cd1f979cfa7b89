#pragma once
// The three module objects that gather fields of several records: the export module's
// {params, behaviour}, the paper stock module's {stock, route} and the negative
// conversion module's {route, exposure, contrast, shadow_ramp, flare}. They exist only
// as JSON, are strict (every key required) and are all named `Wire` in errors.
#include <string>

#include "film_simulation/stages/enlarger_stage.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"
#include "settings/params.hpp"

namespace talvane::settings {

struct ExportWire {
  ExportParams params;
  BehaviourParams behaviour;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(params, "params"));
    v(field(behaviour, "behaviour"));
  }
  static constexpr json::Form json_form = strict_form("Wire");
};

// Carries the paper stock key and the enlarger's route.
struct PaperStockWire {
  std::string stock;
  film_simulation::stages::NegativeOutput route = film_simulation::stages::NegativeOutput::Print;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(stock, "stock"));
    v(field(route, "route"));
  }
  static constexpr json::Form json_form = strict_form("Wire");
};

// Carries the enlarger's route and the scanner's four negative fields.
struct NegativeConversionWire {
  film_simulation::stages::NegativeOutput route = film_simulation::stages::NegativeOutput::Print;
  float exposure = 0.0f;     // negative_exposure_ev
  float contrast = 1.5f;     // negative_contrast
  bool shadow_ramp = true;   // negative_shadow_ramp
  float flare = 0.0f;        // negative_flare

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(route, "route"));
    v(field(exposure, "exposure"));
    v(field(contrast, "contrast"));
    v(field(shadow_ramp, "shadow_ramp"));
    v(field(flare, "flare"));
  }
  static constexpr json::Form json_form = strict_form("Wire");
};

}  // namespace talvane::settings
