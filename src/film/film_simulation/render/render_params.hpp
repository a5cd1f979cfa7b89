#pragma once
// What travels with every render besides the stage settings: the film and paper stock
// ids and the application-level records that the development and the render read; and
// the defaults that headless renders start from.
#include <cstdint>
#include <optional>
#include <string>

#include "film_data/stock_catalogue.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "settings/params.hpp"

namespace talvane::settings {

// A crop as fractions of the picture.
struct CropRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 1.0f;
  float height = 1.0f;

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(x, "x"));
    v(field(y, "y"));
    v(field(width, "width"));
    v(field(height, "height"));
  }
};

struct RenderParams {
  std::string film_stock = std::string(film_data::DEFAULT_FILM_STOCK);
  std::string paper_stock = std::string(film_data::DEFAULT_PAPER_STOCK);
  InputParams input;
  ChromaDenoiseParams denoise;
  CaptureSharpenParams capture_sharpen;
  std::optional<CropRect> crop;  // none: the crop is off
  WhiteBalanceParams white_balance;
  PerformanceParams performance;
};

// The records of the application that RenderParams does not hold.
struct FurtherParams {
  ViewingParams viewing;
  BehaviourParams behaviour;
  ExportParams export_params;
  LutExportParams lut_export;
  CropRatioParams crop_ratio;
};

struct RenderDefaults {
  RenderParams params;
  film_simulation::SettingsList settings;  // the twelve stages' defaults
  FurtherParams further;
};

// The default film and paper stocks, every record at its defaults and the settings list
// of a new pipeline.
RenderDefaults default_render_params();

// The render parameters as the settings hash takes them: the input and demosaic
// records, chroma denoise, whether the crop is on (one byte) and then its rectangle,
// white balance, the two stock ids, and the performance switches of the caches and the
// buffer pool. Capture sharpening does not enter.
// With `idle_denoise_blank`, a denoise that is off writes only that it is off, so its
// values do not tell two renders apart.
void write_render_params(film_simulation::FingerprintWriter& w, const RenderParams& params,
                         bool idle_denoise_blank = false);

std::uint64_t settings_hash(const RenderParams& params, const film_simulation::SettingsList& list);
std::uint64_t settings_hash_without_bands(const RenderParams& params, const film_simulation::SettingsList& list);

}  // namespace talvane::settings
