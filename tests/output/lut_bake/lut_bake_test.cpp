/*
 * Tests the bake of a film look into a colour table, from the order of the lattice points to a
 * comparison with OpenColorIO. Apart from the lattice test, each one starts from default_job,
 * which prepares the default look, edited if asked, and packs it into a job. That job goes to
 * lut_bake for the table itself, to spawn_lut_bake for the threaded path that also writes the
 * file, or to render_codes for a render that skips the table. Results are read as a value or an
 * error text, and the threaded path as a sequence of events.
 */
#include "lut_bake/lut_bake.hpp"

#include <chrono>
#include <filesystem>

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include "export/export.hpp"
#include "support/temp_dir.hpp"

#include "film_data/profile.hpp"
#include "film_simulation/render/worker.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"

namespace talvane::lut_bake {
namespace {

namespace fs = film_simulation;
namespace st = film_simulation::stages;

// A 17-point bake of the default look, with `edit` applied to the look first.
LutBakeJob default_job(const std::function<void(fs::SettingsList&)>& edit = {}) {
  auto defaults = settings::default_render_params();
  // The edit has to come before prepare_render, because the job carries the snapshot made there
  // and not the settings list itself.
  if (edit) edit(defaults.settings);
  auto prepared = fs::prepare_render(defaults.params, defaults.settings);
  EXPECT_TRUE(prepared) << prepared.error();
  LutBakeJob job{prepared->params, defaults.further.lut_export, std::move(prepared->snapshot), prepared->film_profile,
                 prepared->paper_profile};
  // The size is set on the job after the look is prepared, so a test can change it later without
  // preparing again, as those that need 33 points do.
  job.lut.size = settings::LutExportSize::Coarse;
  return job;
}

TEST(LutLattice, RedChangesFastestOnExactSteps) {
  // Seventeen points leave sixteen intervals, so a step is 1/16 = 0.0625. A float holds that
  // exactly, which is why the points can be compared with == here.
  const auto points = lattice(17);
  ASSERT_EQ(points.size(), 4913u);
  EXPECT_EQ(points[0], (lut_export::Rgb{0, 0, 0}));
  EXPECT_EQ(points[1], (lut_export::Rgb{0.0625f, 0, 0}));
  EXPECT_EQ(points[2], (lut_export::Rgb{0.125f, 0, 0}));
  // Red has run through its 17 values at indices 0 to 16, so index 17 starts again at red 0 with
  // green one step up.
  EXPECT_EQ(points[17], (lut_export::Rgb{0, 0.0625f, 0}));
  EXPECT_EQ(points.back(), (lut_export::Rgb{1, 1, 1}));
}

TEST(LutBake, EffectsATableCannotCarryLeaveItUnchanged) {
  auto plain = default_job();
  auto busy = default_job([](fs::SettingsList& s) {
    fs::find_settings<st::GrainSettings>(s)->enable_grain = true;
    fs::find_settings<st::SharpenSettings>(s)->enabled = true;
    fs::find_settings<st::HdrSettings>(s)->enabled = true;
    auto* o = fs::find_settings<st::OpticalSettings>(s);
    o->enable_halation = true;
    o->diffusion.enabled = true;
    fs::find_settings<st::EnlargerSettings>(s)->diffusion.enabled = true;
    auto* e = fs::find_settings<st::ExposureSettings>(s);
    e->input_ev = 1.5f;
    e->enable_auto = true;
  });
  // White balance lives in the render parameters and not in the stage settings, so the edit
  // callback cannot reach it and it is changed on the finished job.
  busy.params.white_balance.red = 1.7f;
  auto a = lut_bake(plain, nullptr, nullptr);
  ASSERT_TRUE(a) << a.error();
  // Starting below zero lets a first progress report of exactly 0 pass; after that each report may
  // repeat the last one but not fall below it.
  float last = -1.0f;
  std::size_t progress_calls = 0;
  auto b = lut_bake(busy, [&](float f) { EXPECT_GE(f, last); last = f; ++progress_calls; }, nullptr);
  ASSERT_TRUE(b) << b.error();
  // The tables must match exactly. A tolerance could hide a small trace of one of the effects.
  EXPECT_EQ(*a, *b);
  EXPECT_GT(progress_calls, 0u);
  EXPECT_LE(last, 1.0f);
  ASSERT_EQ(a->size(), 4913u);
  for (const auto& c : *a)
    for (float v : c) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  // The table is not flat: white prints lighter than black.
  EXPECT_GT((*a).back()[1], (*a).front()[1]);
}

TEST(LutBake, ScannedNegativeIsRefusedAndCancelFails) {
  auto scanned = default_job([](fs::SettingsList& s) {
    fs::find_settings<st::EnlargerSettings>(s)->route = st::NegativeOutput::ScanInverted;
  });
  auto refused = lut_bake(scanned, nullptr, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kScannedNegative);
  // The check above has the same constant on both sides and would not notice a new wording. The
  // length in bytes does, as long as the new text differs in length.
  EXPECT_EQ(kScannedNegative.size(), 124u);

  auto job = default_job();
  // The flag is raised before the bake begins, so the outcome does not depend on timing.
  auto cancel = std::make_shared<CancelFlag>(true);
  auto cancelled = lut_bake(job, nullptr, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Processing cancelled");
}

TEST(LutBake, TitleAndFileName) {
  auto job = default_job();
  job.lut.size = settings::LutExportSize::Standard;
  const std::string title = lut_title(job);
  ASSERT_TRUE(title.starts_with("kodak_gold_200 kodak_supra_endura 33 ")) << title;
  // The end of the title is not fixed here; only its length is, at eight characters or more after
  // the film, the paper and the size.
  EXPECT_GE(title.size() - std::string_view("kodak_gold_200 kodak_supra_endura 33 ").size(), 8u);
  // The prefix is 37 characters long: 14 for the film, 18 for the paper, 2 for the size and 3
  // underscores that were spaces.
  EXPECT_EQ(lut_file_name(title).substr(0, 37), "kodak_gold_200_kodak_supra_endura_33_");
  // The space, the accented letter and the hyphen each become one underscore. The letter takes two
  // bytes in UTF-8, yet it counts once, so three underscores stand between a and b.
  EXPECT_EQ(lut_file_name("a \xc3\xa9-b"), "a___b.cube");
}

TEST(LutBakeThread, EndsWithOneWrittenOrFailed) {
  const auto dir = std::filesystem::temp_directory_path() / "talvane_lut_bake_thread";
  // The folder's name is the same on every run, so whatever an interrupted run left behind must go
  // first.
  std::filesystem::remove_all(dir);
  auto collect = [](LutBakeHandle handle) {
    // The wait of 60 seconds applies to each event, not to the whole bake. The first empty result
    // ends the loop, and the handle, taken by value, lives until then.
    std::vector<LutEvent> events;
    while (auto e = handle.events.recv_for(std::chrono::seconds(60))) events.push_back(std::move(*e));
    return events;
  };
  auto ok = collect(spawn_lut_bake(default_job(), dir));
  ASSERT_GE(ok.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<lut_event::Written>(ok.back()));
  EXPECT_TRUE(std::holds_alternative<lut_event::Writing>(ok[ok.size() - 2]));
  const auto path = std::get<lut_event::Written>(ok.back()).path;
  EXPECT_EQ(path.parent_path(), dir);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));

  auto scanned = default_job([](fs::SettingsList& s) {
    fs::find_settings<st::EnlargerSettings>(s)->route = st::NegativeOutput::ScanRaw;
  });
  auto bad = collect(spawn_lut_bake(std::move(scanned), dir));
  // The refusal comes before any other event, so the failure is both the first and the last. This
  // uses ScanRaw, where the direct test above uses ScanInverted.
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(std::get<lut_event::Failed>(bad[0]).error, kScannedNegative);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace talvane::lut_bake

namespace talvane::lut_bake {
namespace {

// OpenColorIO reads our .cube and, applied to a picture, agrees with our own render of
// the same code values within the table's interpolation and 8-bit rounding.
TEST(LutBakeWithOpenColorIo, AppliedTableMatchesTheDirectRender) {
  if (!std::filesystem::exists("/usr/bin/ocioconvert")) GTEST_SKIP() << "opencolorio-tools is not installed";
  const talvane::testing::TempDir dir;
  auto job = default_job();
  job.lut.size = settings::LutExportSize::Standard;
  auto table = lut_bake(job, nullptr, nullptr);
  ASSERT_TRUE(table) << table.error();
  // The 33 must agree with the Standard size set above, since it states how many nodes per side
  // the table holds.
  ASSERT_TRUE(lut_export::write_cube(dir / "look.cube", lut_title(job), 33, *table));

  constexpr std::uint32_t w = 16, h = 8;
  std::vector<std::uint8_t> rgb(w * h * 3);
  std::vector<lut_export::Rgb> codes(w * h);
  for (std::size_t i = 0; i < codes.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      // The channels step by 37, 91 and 145 from offsets 0, 11 and 22, so pixel 1 is (37, 102,
      // 167). Odd steps modulo 256 do not repeat a value within 128 pixels.
      rgb[i * 3 + c] = static_cast<std::uint8_t>((i * (37 + 54 * c) + 11 * c) % 256);
      codes[i][c] = static_cast<float>(rgb[i * 3 + c]) / 255.0f;
    }
  // The first pixel becomes black and the last white, in the bytes and the float codes alike, so
  // that two pixels fall exactly on corners of the table.
  for (int c = 0; c < 3; ++c) {
    rgb[c] = 0;
    codes[0][c] = 0.0f;
    rgb[rgb.size() - 3 + c] = 255;
    codes.back()[c] = 1.0f;
  }
  ASSERT_TRUE(export_::write_png(dir / "in.png", rgb, w, h));
  const std::string command = fmt::format("/usr/bin/ocioconvert --lut '{}' '{}' '{}' >/dev/null 2>&1",
                                          (dir / "look.cube").string(), (dir / "in.png").string(),
                                          (dir / "out.png").string());
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "out.png").c_str()));
  // The format is chosen between the two read calls because the buffer size is computed from it:
  // 16 x 8 pixels of 3 bytes make 384.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> applied(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, applied.data(), 0, nullptr));
  ASSERT_EQ(applied.size(), rgb.size());

  auto direct = render_codes(job, codes, w, nullptr, nullptr);
  ASSERT_TRUE(direct) << direct.error();
  // On the lattice's corners the table is read exactly; between nodes the direct render
  // and the table differ by the interpolation error (0.078 at most for a trilinear read
  // of these codes, 0.056 for what OpenColorIO applies).
  for (int c = 0; c < 3; ++c) {
    // Rounding to 8 bits moves a value by up to 0.5/255, so 0.6/255 leaves only a little room
    // beyond it.
    EXPECT_NEAR(applied[c] / 255.0f, table->front()[c], 0.6f / 255.0f);
    EXPECT_NEAR(applied[applied.size() - 3 + c] / 255.0f, table->back()[c], 0.6f / 255.0f);
  }
  // The largest single difference is kept rather than a mean, so one bad pixel is enough to fail.
  float worst = 0.0f;
  for (std::size_t i = 0; i < codes.size(); ++i)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(applied[i * 3 + c] / 255.0f - (*direct)[i][c]));
  EXPECT_LT(worst, 0.06f);
}

}  // namespace
}  // namespace talvane::lut_bake
