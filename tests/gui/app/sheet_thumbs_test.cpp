// The window's tile source: answers become textures, only for scanned entries.
#include "app/sheet_thumbs.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "catalogue/catalogue_fixture.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::app {
namespace {

using sheet_thumbs::Rgb8Image;
using sheet_thumbs::Tile;
using sheet_thumbs::TileJob;
using sheet_thumbs::TileKind;

// Drives SheetThumbs with a stub answer in place of real rendering, frame by frame in a headless
// context, until update has nothing left to ask for. Tiles are then looked up by the entry's index
// in the sheet.
class SheetThumbsTest : public catalogue::testing::CatalogueTest {};

TEST_F(SheetThumbsTest, AnswersBecomeTexturesOfTheirPictures) {
  auto answer = [](catalogue::Catalogue&, const TileJob& j) {
    // 4 x 2 pixels at three bytes each make the 24 bytes.
    return std::optional<Tile>(Tile{TileKind::Render, j.look_hash, Rgb8Image{4, 2, image_processing::PictureBytes(24, 9)}});
  };
  SheetThumbs thumbs(sheet_thumbs::TileFunctions{answer, answer});
  const std::shared_ptr<catalogue::Catalogue> cat = open();
  thumbs.attach_catalogue(cat);
  sheet::Sheet s;
  for (std::uint64_t i = 0; i < 3; ++i) {
    sheet::SheetEntry e{"/p/" + std::to_string(i) + ".nef"};
    e.scanned = i != 1;
    e.id = catalogue::FrameId{5, i};
    s.entries.push_back(e);
  }
  kit::HeadlessContext h;
  const std::vector<std::size_t> visible = {0, 1, 2};
  bool more = true;
  // Answers can arrive between frames, so update is polled with a 1 ms pause; the bound of 5000
  // frames turns a stall into a failed assertion instead of a hang.
  for (int i = 0; i < 5000 && more; ++i) {
    h.run([&](kit::Context& ctx) { more = thumbs.update(ctx, s, visible); });
    if (more) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(more) << "nothing left to ask for once each picture has its render";
  ASSERT_TRUE(thumbs.tile(0, s));
  EXPECT_EQ(thumbs.tile(0, s)->width, 4u);
  EXPECT_EQ(thumbs.tile(0, s)->height, 2u);
  EXPECT_TRUE(thumbs.tile(2, s));
  EXPECT_FALSE(thumbs.tile(1, s)) << "not yet scanned";
  // Index 3 is one past the last entry.
  EXPECT_FALSE(thumbs.tile(3, s));

  thumbs.attach_catalogue(cat);
  EXPECT_FALSE(thumbs.tile(0, s)) << "another folder starts empty";
}

}  // namespace
}  // namespace talvane::app
