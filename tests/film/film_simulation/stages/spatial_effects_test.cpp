// Every stage's record switches its spatial effects off itself, and every library film
// has its own grain figures.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "film_data/stock_catalogue.hpp"
#include "film_simulation/film/grain_model.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "film_simulation/log_capture.hpp"
#include "record/field.hpp"
#include "support/library_profile.hpp"

namespace talvane::film_simulation {
namespace {

using namespace stages;

// Every switch of a record on, nested records' too.
struct SwitchOn {
  template <class T>
  void operator()(const record::Field<T>& f) const {
    if constexpr (std::is_same_v<T, bool>)
      f.value = true;
    else if constexpr (record::Record<T>)
      record::visit_fields(f.value, *this);
  }
};

template <class... R>
struct Records {
  // Switches every field of `s` on when it holds one of R; false when it holds none.
  static bool switch_on(StageSettings& s) {
    return (switch_one<R>(s) || ...);
  }
  template <class One>
  static bool switch_one(StageSettings& s) {
    One* r = s.as_any_mut().template get<One>();
    if (r != nullptr) record::visit_fields(*r, SwitchOn{});
    return r != nullptr;
  }
};
using AllRecords = Records<ExposureSettings, SelectiveSettings, ColorizeSettings, HdrSettings, SpectralSettings,
                           OpticalSettings, DensitySettings, GrainSettings, EnlargerSettings, PaperSettings,
                           ScannerSettings, SharpenSettings>;

// With every switch on, each stage that reads neighbouring pixels (a reach above 0, or
// the HDR fusion's pyramid) reports it, and afterwards reaches no further than its pixel;
// a second drop finds nothing on.
TEST(DropSpatial, EveryStageEndsPerPixel) {
  const auto film = talvane::testing::library_profile("kodak_portra_400");
  const ReachContext frame{film, 4.0f, 6000, true};
  Pipeline pipeline = create_pipeline(1);
  ASSERT_FALSE(pipeline.settings.empty());
  int spatial = 0;
  for (auto& s : pipeline.settings) {
    const std::string name(s->stage_name());
    ASSERT_TRUE(AllRecords::switch_on(*s)) << name << " is missing from the test's records";
    const bool reaches = s->reach(frame) > 0.0f;
    const bool dropped = s->drop_spatial();
    spatial += dropped;
    if (reaches || name == HdrSettings::stage_name) EXPECT_TRUE(dropped) << name;
    EXPECT_EQ(s->reach(frame), 0.0f) << name;
    EXPECT_FALSE(s->drop_spatial()) << name;
  }
  EXPECT_EQ(spatial, 6) << "HDR, optical, density, grain, enlarger and sharpen";
}

// The defaults switch no spatial effect on but the couplers' spread.
TEST(DropSpatial, DefaultsHoldOnlyTheCouplersSpread) {
  Pipeline pipeline = create_pipeline(1);
  for (auto& s : pipeline.settings)
    EXPECT_EQ(s->drop_spatial(), s->stage_name() == DensitySettings::stage_name) << s->stage_name();
}

TEST(StockGrain, EveryLibraryFilmHasItsRow) {
  for (const film_data::StockEntry& stock : film_data::FILM_STOCKS)
    EXPECT_TRUE(find_stock_grain(stock.id).has_value()) << stock.id;
}

TEST(StockGrain, AStockWithoutARowIsLoggedOnce) {
  testing::LogCapture log("talvane::film_simulation::grain");
  film_data::Profile film;
  film.info.stock = "home_made_400";
  const StockGrainParams defaults;
  EXPECT_EQ(stock_grain_params(film).rms_granularity, defaults.rms_granularity);
  stock_grain_params(film);
  film.info.stock = "kodak_portra_400";
  stock_grain_params(film);
  EXPECT_EQ(log.text(), "the grain table has no figures for home_made_400: its grain takes the default figures\n");
}

}  // namespace
}  // namespace talvane::film_simulation
