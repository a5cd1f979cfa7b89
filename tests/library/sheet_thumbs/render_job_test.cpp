// Tiles rendered with a look: what is switched off, and the render pool's job.
#include "sheet_thumbs/render_job.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "catalogue/catalogue_fixture.hpp"
#include "catalogue/previews.hpp"
#include "film_data/stock_catalogue.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "support/dng_writer.hpp"
#include "support/still_files.hpp"

namespace talvane::sheet_thumbs {
namespace {

namespace fsim = film_simulation;
namespace fst = film_simulation::stages;
using fsim::find_settings;

// Every effect is turned on first, so the checks below can't pass merely because a default was
// already off. The `optical` pointer is taken before the call and read after it, so
// switch_off_spatial has to change the settings in place.
TEST(SwitchOffSpatial, EverySpatialEffectGoesOff) {
  settings::RenderDefaults d = settings::default_render_params();
  d.params.denoise.enabled = true;
  d.params.capture_sharpen.enabled = true;
  find_settings<fst::HdrSettings>(d.settings)->enabled = true;
  auto* optical = find_settings<fst::OpticalSettings>(d.settings);
  optical->enable_lens_blur = optical->enable_halation = optical->diffusion.enabled = true;
  find_settings<fst::GrainSettings>(d.settings)->enable_grain = true;
  find_settings<fst::EnlargerSettings>(d.settings)->diffusion.enabled = true;
  find_settings<fst::SharpenSettings>(d.settings)->enabled = true;
  switch_off_spatial(d.params, d.settings);
  EXPECT_FALSE(d.params.denoise.enabled);
  EXPECT_FALSE(d.params.capture_sharpen.enabled);
  EXPECT_FALSE(find_settings<fst::HdrSettings>(d.settings)->enabled);
  EXPECT_FALSE(optical->enable_lens_blur || optical->enable_halation || optical->diffusion.enabled);
  EXPECT_TRUE(optical->enable_fast_optical) << "fast modes on";
  // This one is a distance, and it is off when it is zero.
  EXPECT_EQ(find_settings<fst::DensitySettings>(d.settings)->dir_diffusion_um, 0.0f);
  EXPECT_FALSE(find_settings<fst::GrainSettings>(d.settings)->enable_grain);
  EXPECT_FALSE(find_settings<fst::EnlargerSettings>(d.settings)->diffusion.enabled);
  EXPECT_FALSE(find_settings<fst::SharpenSettings>(d.settings)->enabled);
}

// The kept profiles answer each stock with its own profile, whether it is kept, was
// dropped for later stocks or comes round again; a stock that will not load is none.
TEST(TileProfile, EachStockGetsItsOwnProfile) {
  // The second round asks for each stock after all the others have been asked for, which covers a
  // profile that was dropped in between and must be loaded again under the right name.
  std::vector<std::string_view> stocks;
  for (const auto& e : film_data::FILM_STOCKS) stocks.push_back(e.id);
  for (const auto& e : film_data::PRINT_STOCKS) stocks.push_back(e.id);
  for (int round = 0; round < 2; ++round)
    for (const std::string_view id : stocks) {
      const auto profile = tile_profile(id);
      ASSERT_TRUE(profile) << id;
      EXPECT_EQ(profile->info.stock, id);
    }
  // The comparisons with these two are between pointers, so they ask for the very same kept object
  // and not just an equal profile.
  const auto gold = tile_profile("kodak_gold_200");
  const auto paper = tile_profile("kodak_supra_endura");
  EXPECT_EQ(tile_profile("kodak_gold_200"), gold) << "a stock just rendered is kept";
  EXPECT_EQ(tile_profile("kodak_supra_endura"), paper);
  // Asked twice, so that a first failure can't leave something behind that the second call would
  // return. The gold profile must still be the kept one afterwards: a failed load pushes nothing
  // out.
  EXPECT_EQ(tile_profile("no_such_stock"), nullptr);
  EXPECT_EQ(tile_profile("no_such_stock"), nullptr);
  EXPECT_EQ(tile_profile("kodak_gold_200"), gold);
}

class RenderJob : public catalogue::testing::CatalogueTest {
 protected:
  // Writes a DNG in which every sample is 3000 into the fixture's folder. The width is widened
  // before the multiplication, so the count of samples is not worked out in 32 bits.
  std::filesystem::path grey_dng(const char* name, std::uint32_t width = 640, std::uint32_t height = 480) {
    testing::DngSpec s;
    s.width = width;
    s.height = height;
    s.samples.assign(std::size_t{width} * height, 3000);
    const std::vector<std::byte> bytes = testing::write_dng(s);
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::filesystem::path path = dir.path() / name;
    testing::write_bytes(path, {first, first + bytes.size()});
    return path;
  }
};

TEST_F(RenderJob, ADecodeReservesWhatTheRawsHeaderSaysItWillHold) {
  // The second argument is the answer for a file whose header can't be read. Getting the size for
  // 640 x 480 and not 7 shows that the header was used.
  EXPECT_EQ(tile_decode_estimate(grey_dng("a.dng", 640, 480), 7), tile_decode_bytes(640 * 480));
  // 24 megapixels: two decodes fit in the render threads' share side by side.
  EXPECT_LE(2 * tile_decode_bytes(6000 * 4000), tile_decode_gate().capacity());
  // 6000 x 4000 is 24 million pixels; a quarter of them at 12 bytes each makes 72,000,000 bytes as
  // the lower bound.
  EXPECT_GE(tile_decode_bytes(6000 * 4000), std::uint64_t{6000} * 4000 / 4 * 12) << "at least the half-size picture";
  const std::filesystem::path still = dir.path() / "b.png";
  testing::write_bytes(still, {1, 2, 3});
  EXPECT_EQ(tile_decode_estimate(still, 7), 7u) << "no raw header: the size given for the unknown";
  // A file that isn't there takes the same path as an unreadable one; the 9 shows that the
  // caller's number is passed through.
  EXPECT_EQ(tile_decode_estimate(dir.path() / "missing.dng", 9), 9u);
}

// The job waits while the gate holds no room for its decode, and decodes once there is.
TEST_F(RenderJob, ADecodeWaitsForRoomInTheGateAndTheOpenPictureDoesNot) {
  std::shared_ptr<Catalogue> cat = open();
  const std::filesystem::path path = grey_dng("grey.dng");
  // Room for the decode and 10 more. With 20 taken by the other reservation, the decode is 10
  // bytes short, so it has to wait.
  MemoryGate gate(tile_decode_bytes(640 * 480) + 10);
  // Held in an optional so that the test can give it back at a chosen moment with reset().
  std::optional<MemoryGate::Reservation> other = gate.reserve(20);  // another thread's decode

  TileJob job{std::nullopt, FrameId{4, 4}, path, 0, catalogue::look_hash(std::nullopt), TileKind::Render};
  std::atomic<bool> done{false};
  std::optional<Tile> tile;
  // The thread writes `tile` without a lock, which works because the test reads it only after the
  // join. `done` is read while the thread may still run, so it is atomic.
  std::thread render([&] {
    tile = render_tile_within(*cat, job, gate);
    done = true;
  });
  // Time for the job to reach the gate. A thread that starts late can't fail the check, since
  // `done` is false then too.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done) << "no room beside the other decode";
  // Only the other decode counts as a holder; a job that is waiting does not.
  EXPECT_EQ(gate.holders(), 1u);
  // This must come before the join: the render waits for this room, so joining first would hang.
  other.reset();
  render.join();
  ASSERT_TRUE(tile);
  // The peak is the decode alone, not the decode plus 20, so the two reservations never
  // overlapped. The next check needs the room given back by the time the call has returned.
  EXPECT_EQ(gate.most_held(), tile_decode_bytes(640 * 480));
  EXPECT_EQ(gate.held(), 0u);

  // The open picture is rendered as the viewport developed it, with the gate full.
  MemoryGate full(0);
  // One byte is more than a gate of capacity 0 offers, yet it must be granted here or the test
  // would hang on this line. From then on there is no room for a decode.
  MemoryGate::Reservation held = full.reserve(1);
  // A new id, so the render stored for the first job can't answer this one.
  job.id = FrameId{5, 5};
  // A sixteenth of the 640 x 480 file would be 40 x 30 as well, so the size doesn't tell the two
  // sources apart. What does is that the call returns at all while the gate is full.
  job.open = OpenPicture{path, std::nullopt, imageload::Develop::from_host(fsim::HostFrame::zeros(40, 30))};
  const std::optional<Tile> open_tile = render_tile_within(*cat, job, full);
  ASSERT_TRUE(open_tile);
  EXPECT_EQ(std::pair(open_tile->image.width, open_tile->image.height), std::pair(40u, 30u));
}

TEST_F(RenderJob, RendersAtASixteenthAndStoresUnderTheLooksHash) {
  std::shared_ptr<Catalogue> cat = open();
  testing::DngSpec s;
  s.width = 640;
  s.height = 480;
  s.samples.assign(640 * 480, 3000);
  const std::vector<std::byte> bytes = testing::write_dng(s);
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::filesystem::path path = dir.path() / "grey.dng";
  testing::write_bytes(path, {first, first + bytes.size()});

  TileJob job{std::nullopt, FrameId{3, 3}, path, 0, catalogue::look_hash(std::nullopt), TileKind::Render};
  const std::optional<Tile> tile = sheet_render_job(*cat, job);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->kind, TileKind::Render);
  EXPECT_EQ(tile->look_hash, job.look_hash);
  // 640 / 16 = 40 and 480 / 16 = 30.
  EXPECT_EQ(std::pair(tile->image.width, tile->image.height), std::pair(40u, 30u));
  // The outer value says whether the lookup worked, the inner one whether a render was found.
  const auto stored = catalogue::get_render(*cat, job.id);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->look_hash, job.look_hash);

  // With the file gone, only the catalogue can answer the same job.
  std::filesystem::remove(path);
  const std::optional<Tile> again = sheet_render_job(*cat, job);
  ASSERT_TRUE(again) << "the stored render of the same look, without the file";
  EXPECT_EQ(again->image.bytes, tile->image.bytes);
  // Any other hash will do. The stored render must not stand for a look it doesn't show, and there
  // is no file left to render from.
  job.look_hash += 1;
  EXPECT_FALSE(sheet_render_job(*cat, job)) << "another look needs the file";
}

// A raw that LibRaw cannot develop (a pattern without blue, multipliers a millionth of
// one another) gives no tile and stores no render; the job, and the process, go on.
TEST_F(RenderJob, ARawThatCannotBeDevelopedGivesNoTile) {
  std::shared_ptr<Catalogue> cat = open();
  testing::DngSpec s;
  s.width = 64;
  s.height = 48;
  s.cfa = {0, 1, 1, 3};
  s.color_matrix = {1e6, -1e6, 1e6, 0, 1e6, 0, 0, 0, 1e6};
  s.samples.assign(64 * 48, 3000);
  const std::vector<std::byte> bytes = testing::write_dng(s);
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::filesystem::path damaged = dir.path() / "damaged.dng";
  testing::write_bytes(damaged, {first, first + bytes.size()});

  TileJob job{std::nullopt, FrameId{6, 6}, damaged, 0, catalogue::look_hash(std::nullopt), TileKind::Render};
  EXPECT_FALSE(sheet_render_job(*cat, job));
  const auto stored = catalogue::get_render(*cat, job.id);
  // The lookup itself has to succeed and find nothing; a failed lookup would prove nothing about
  // what was stored.
  ASSERT_TRUE(stored);
  EXPECT_FALSE(*stored);

  // The same catalogue and thread go on with a good file, so the failure must leave nothing behind
  // that spoils the next job.
  job.id = FrameId{7, 7};
  job.path = grey_dng("beside.dng", 64, 48);
  EXPECT_TRUE(sheet_render_job(*cat, job)) << "the picture beside it";
}

// A job whose pool is being let go renders nothing and stores nothing.
TEST_F(RenderJob, ACancelledJobGivesNoTile) {
  std::shared_ptr<Catalogue> cat = open();
  TileJob job{std::nullopt, FrameId{8, 8}, grey_dng("grey.dng", 64, 48), 0, catalogue::look_hash(std::nullopt),
              TileKind::Render};
  // Set before the job starts. The file is a good one, so the flag alone explains why no tile
  // comes back.
  job.cancel = std::make_shared<std::atomic<bool>>(true);
  EXPECT_FALSE(sheet_render_job(*cat, job));
  const auto stored = catalogue::get_render(*cat, job.id);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(*stored);
}

}  // namespace
}  // namespace talvane::sheet_thumbs
