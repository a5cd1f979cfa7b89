// The modules' notes: each text with its wording, and empty where its condition fails.
#include "module_notes/module_notes.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "lut_bake/lut_checks.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace talvane::main {
namespace {

namespace st = film_simulation::stages;
using film_simulation::find_settings;

// Points HOME at an empty temporary folder, because the note on the LUT's destination depends on
// whether a Resolve folder exists under it. The order of the members matters: env reads the path
// of home, so home must be built first. GoogleTest makes a new fixture for each test, so changes
// to the look do not carry over from one test to the next.
struct NotesFixture : ::testing::Test {
  testing::TempDir home;
  testing::Environment env{{{"HOME", home.path().string()}}};
  settings::RenderDefaults look = settings::default_render_params();

  template <class S>
  S& stage() {
    // The reference points into the look itself, so a change made through it shows in the next
    // call of notes(). The stage must be in the default list, since the pointer is not checked.
    return *find_settings<S>(look.settings);
  }
  // Works out the notes afresh from the look as it stands at the call. The defaults mean no
  // picture, no film, no measured radius and an empty cache, so a test names only what it is
  // about.
  ModuleNotes notes(std::optional<std::filesystem::path> picture = std::nullopt, const film_data::Profile* film = nullptr,
                    std::optional<float> radius = std::nullopt, std::uint64_t cache = 0) {
    return module_notes({.params = &look.params,
                         .settings = &look.settings,
                         .lut_destination = look.further.lut_export.destination,
                         .picture = std::move(picture),
                         .capture_radius = radius,
                         .film = film,
                         .cache_bytes = cache});
  }
};

TEST_F(NotesFixture, PictureNotes) {
  const ModuleNotes none = notes();
  EXPECT_EQ(none.interpret_reason, "Open a PNG, JPEG or TIFF to say how it should be read.");
  // The look asks for the Resolve folder, which this HOME does not have yet. The choice falls back
  // to the picture's folder, and without a picture the reason is shown instead.
  EXPECT_EQ(none.lut_destination_text, "no image is loaded, so there is nowhere beside it");
  EXPECT_EQ(none.capture_radius_text, "");
  EXPECT_EQ(notes("/shoot/a.tif").interpret_reason, "");
  const ModuleNotes raw = notes("/shoot/a.nef", nullptr, 0.8449f);
  EXPECT_EQ(raw.interpret_reason, "A RAW states its own colour space. This reads PNG, JPEG and TIFF.");
  // 0.8449 is cut to two decimals in one step. Rounding to 0.845 first could have turned it into
  // 0.85.
  EXPECT_EQ(raw.capture_radius_text, "0.84 px");
  EXPECT_EQ(raw.lut_destination_text, "→ /shoot/Talvane");
  look.params.capture_sharpen.auto_radius = false;
  EXPECT_EQ(notes("/shoot/a.nef", nullptr, 0.8449f).capture_radius_text, "") << "a radius set by hand";

  // Creating the folder is enough to change the next note; the look stays as it was.
  std::filesystem::create_directories(home.path() / ".local/share/DaVinciResolve/LUT");
  EXPECT_EQ(notes().lut_destination_text, "→ Resolve / Talvane. Update Lists in Colour Management to see it.");
  // A destination beside the picture holds even though the Resolve folder now exists.
  look.further.lut_export.destination = settings::Destination::BesideImage;
  EXPECT_EQ(notes("/shoot/a.nef").lut_destination_text, "→ /shoot/Talvane");
}

// The open file's name, the two working resolutions, and the note on a camera picture
// that the file does not carry.
TEST_F(NotesFixture, FileResolutionAndEmbeddedNotes) {
  EXPECT_EQ(notes().file_name_text, "") << "no picture";
  // A path that ends in a slash has an empty file name.
  EXPECT_EQ(notes("/shoot/").file_name_text, "") << "no last component";
  EXPECT_EQ(notes("/shoot/a.nef").file_name_text, "a.nef");
  // The byte ff cannot occur in UTF-8, so the replacement character takes its place and the rest
  // of the name is kept.
  EXPECT_EQ(notes(std::filesystem::path("/shoot/b\xff.nef")).file_name_text, "b\uFFFD.nef");

  using settings::ResolutionMode;
  // The preview's resolution is printed first and the decoding's second. The rows with two
  // different values would catch a swap: Half and Quarter must give 1/2 before 1/4.
  struct Resolutions {
    ResolutionMode preview, decode;
    std::string_view text;
  };
  for (const Resolutions& c : {Resolutions{ResolutionMode::Full, ResolutionMode::Full, "Full · Full"},
                               Resolutions{ResolutionMode::Half, ResolutionMode::Quarter, "1/2 · 1/4"},
                               Resolutions{ResolutionMode::Eighth, ResolutionMode::Sixteenth, "1/8 · 1/16"}}) {
    look.params.performance.preview_resolution = c.preview;
    look.params.input.resolution_mode = c.decode;
    EXPECT_EQ(notes().resolution_text, c.text);
  }

  // Calls module_notes directly because notes() has no parameter for a missing embedded picture.
  // The note needs both the Graded display mode and the missing picture, so each condition is also
  // tried without the other.
  const auto embedded = [&](settings::DisplayMode mode, bool missing) {
    look.params.input.display_mode = mode;
    return module_notes({.params = &look.params, .settings = &look.settings, .embedded_missing = missing})
        .embedded_note;
  };
  EXPECT_EQ(embedded(settings::DisplayMode::Graded, true), "No embedded JPEG in this file — showing the render instead.");
  EXPECT_EQ(embedded(settings::DisplayMode::Graded, false), "");
  EXPECT_EQ(embedded(settings::DisplayMode::Film, true), "") << "the camera's picture is not asked for";
}

TEST_F(NotesFixture, CacheText) {
  EXPECT_EQ(notes().cache_text, "Cache: empty");
  // 1572864 bytes are 1.5 x 1024 x 1024, so a MB is counted here as 1048576 bytes.
  EXPECT_EQ(notes(std::nullopt, nullptr, std::nullopt, 1572864).cache_text, "Cache: 1.5 MB");
}

TEST_F(NotesFixture, ABlockedLutIsAScannedNegative) {
  film_data::Profile film;
  struct Case {
    film_data::ProfileType type;
    st::NegativeOutput route;
    bool blocked;
  };
  // Both ways of scanning a negative are blocked, while printing it is not. The slide film with
  // ScanRaw shows that the route alone does not decide.
  for (const Case c : {Case{film_data::ProfileType::Negative, st::NegativeOutput::ScanInverted, true},
                       Case{film_data::ProfileType::Negative, st::NegativeOutput::ScanRaw, true},
                       Case{film_data::ProfileType::Negative, st::NegativeOutput::Print, false},
                       Case{film_data::ProfileType::Positive, st::NegativeOutput::ScanRaw, false}}) {
    film.info.type = c.type;
    stage<st::EnlargerSettings>().route = c.route;
    // An empty reason means the LUT is allowed, hence the negation: the two sides agree only when
    // a reason is given exactly where the case is blocked.
    EXPECT_EQ(notes(std::nullopt, &film).lut_block_reason.empty(), !c.blocked)
        << static_cast<int>(c.type) << " " << static_cast<int>(c.route);
  }
  // The route is still ScanRaw from the last case, so the empty reason here comes from the absent
  // film.
  EXPECT_EQ(notes().lut_block_reason, "") << "no film loaded";
  // Only the film's type has to change back, since the route left by the loop already blocks a
  // negative.
  film.info.type = film_data::ProfileType::Negative;
  EXPECT_EQ(notes(std::nullopt, &film).lut_block_reason,
            "A scanned negative cannot be a LUT — the inversion is discontinuous. Switch Paper on for the print, or "
            "load a slide stock.");
}

TEST_F(NotesFixture, WhatTheLutLeavesOutAndCarries) {
  // These three are set first so that the list starts out empty and each later entry comes from a
  // change made in this test.
  stage<st::ExposureSettings>().enable_auto = false;
  stage<st::ExposureSettings>().input_ev = 0.0f;
  stage<st::DensitySettings>().enable_dir = false;
  EXPECT_EQ(notes().lut_missing_text, "");
  stage<st::GrainSettings>().enable_grain = true;
  stage<st::SharpenSettings>().enabled = true;
  EXPECT_EQ(notes().lut_missing_text, "Not in the LUT: Grain, Sharpen.");

  stage<st::GrainSettings>().enable_grain = false;
  stage<st::SharpenSettings>().enabled = false;
  // Halation itself is still off; the boost alone is enough to list the stage.
  stage<st::OpticalSettings>().halation.boost_ev = 1.0f;
  EXPECT_EQ(notes().lut_missing_text, "Not in the LUT: Optical.") << "the boost, per pixel, lies above the table";
  stage<st::OpticalSettings>().enable_halation = true;
  EXPECT_EQ(notes().lut_missing_text, "Not in the LUT: Optical.");
  stage<st::HdrSettings>().enabled = true;
  stage<st::DensitySettings>().enable_dir = true;
  stage<st::GrainSettings>().enable_grain = true;
  stage<st::EnlargerSettings>().diffusion.enabled = true;
  stage<st::SharpenSettings>().enabled = true;
  // The order is the note's own and not the order of switching on: HDR comes first although
  // Optical was already active. Optical appears once, though both its boost and its halation are
  // on.
  EXPECT_EQ(notes().lut_missing_text, "Not in the LUT: HDR, Optical, DIR diffusion, Grain, Print diffusion, Sharpen.");

  auto& selective = stage<st::SelectiveSettings>();
  selective.enabled = true;
  selective.bands.emplace_back().qualifier.opacity = 0.0f;
  EXPECT_EQ(notes().lut_selective_text, "") << "a band at opacity 0 takes no part";
  // A band is added with its default opacity, which does count. Of the two bands only this one
  // passes, hence the single qualifier below.
  selective.bands.emplace_back();
  EXPECT_EQ(selective_qualifiers(selective.bands).size(), 1u);
  EXPECT_EQ(notes().lut_selective_text,
            "Selective is in the LUT: bands drawn on this frame travel to every other, and their edges soften in the "
            "table.");
  // The bands stay in the list; switching the stage off is enough to silence the note.
  selective.enabled = false;
  EXPECT_EQ(notes().lut_selective_text, "");
}

}  // namespace
}  // namespace talvane::main
