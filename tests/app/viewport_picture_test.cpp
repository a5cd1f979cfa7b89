/*
 * These tests drive PreviewImage::from_rgba and paint against a headless context whose texture
 * limit and refusals the test sets itself. A generated picture goes in, and the tests check the
 * tiles that come out, the textures the context recorded, the text sent to the error stream and
 * the draw commands of one frame. The last test checks rgb_to_rgba by itself.
 */
#include "app/viewport_picture.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "ui/kit/headless.hpp"

namespace talvane::app {
namespace {

// Red holds the column and green the row, both modulo 256, so a pixel tells which part of the
// picture it was cut from. Blue stays 0 and alpha is opaque.
kit::ColorImage picture(std::uint32_t w, std::uint32_t h) {
  kit::ColorImage image{w, h, image_processing::PictureBytes(std::size_t{w} * h * 4, 0)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[3] = 255;
    }
  return image;
}

TEST(ViewportPicture, LargerThanTheTextureLimitBecomesTiles) {
  kit::HeadlessContext h;
  // Only the width of 900 is over 819, so the split is one row of two tiles, 819 and 81 columns
  // wide, meeting at u = 819 / 900.
  h.set_max_texture_side(819);
  std::ostringstream err;
  auto big = PreviewImage::from_rgba(h.ctx(), "display_image", picture(900, 500), {}, err);
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(err.str(), "[texture] 900x500 exceeds the 819 px texture limit; showing it as 2 tiles\n");
  ASSERT_EQ(big->tiles.size(), 2u);
  EXPECT_EQ(big->width, 900u);
  EXPECT_FLOAT_EQ(big->tiles[0].uv.max.x, 819.0f / 900.0f);
  EXPECT_EQ(big->tiles[0].uv.max.y, 1.0f);
  EXPECT_FLOAT_EQ(big->tiles[1].uv.min.x, 819.0f / 900.0f);
  const auto& made = h.textures();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].name, "display_image_0");
  EXPECT_EQ(made[1].name, "display_image_1");
  EXPECT_EQ(made[1].image.width, 81u);
  // The second tile starts at column 819 of the picture.
  EXPECT_EQ(made[1].image.rgba[0], static_cast<std::uint8_t>(819));

  // A side exactly at the limit still fits: one texture, no index after its name and nothing
  // logged.
  h.set_max_texture_side(8192);
  std::ostringstream quiet;
  auto fits = PreviewImage::from_rgba(h.ctx(), "display_image", picture(8192, 4), {}, quiet);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->tiles.size(), 1u);
  EXPECT_EQ(h.textures().back().name, "display_image");
  EXPECT_TRUE(quiet.str().empty());
}

TEST(ViewportPicture, RefusedTexturesFallBackToSmallerTilesOrAnError) {
  kit::HeadlessContext h;
  h.set_max_texture_side(600);  // the renderer claims more than it takes
  std::ostringstream err;
  // The last argument asks for tiles of 1000 px, which the context refuses above 600. Halving
  // gives 500, which it takes, so 1000 x 400 becomes two tiles.
  auto halves = PreviewImage::from_rgba(h.ctx(), "display_image", picture(1000, 400), {}, err, 1000);
  ASSERT_TRUE(halves) << halves.error();
  EXPECT_EQ(halves->tiles.size(), 2u) << "tiles of 500 px";
  EXPECT_NE(err.str().find("trying tiles of 500 px"), std::string::npos) << err.str();

  h.refuse_textures(true);
  auto refused = PreviewImage::from_rgba(h.ctx(), "display_image", picture(1000, 400), {}, err);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(PreviewImage::from_rgba(h.ctx(), "display_image", kit::ColorImage{2, 2, {}}, {}, err))
      << "bytes that do not fill the picture";
}

TEST(ViewportPicture, PaintsThePartOfEachTileInTheWindow) {
  kit::HeadlessContext h;
  h.set_max_texture_side(8);
  std::ostringstream err;
  auto tiles = PreviewImage::from_rgba(h.ctx(), "p", picture(16, 8), {}, err);
  ASSERT_TRUE(tiles);
  ASSERT_EQ(tiles->tiles.size(), 2u);
  // The right half of the picture over 100 x 100 points: only the second tile shows.
  const auto out = h.run_ui([&](kit::Ui& ui) {
    tiles->paint(ui.painter(), kit::Rect{{0, 0}, {100, 100}}, kit::Rect{{0.5f, 0.0f}, {1.0f, 1.0f}}, kit::kWhite);
  });
  // Other draw commands of the frame are left out; only those using one of the two tile textures
  // count.
  std::vector<kit::TextureId> painted;
  for (const auto& list : out.lists)
    for (const auto& cmd : list.commands)
      if (cmd.texture == tiles->tiles[0].texture->id() || cmd.texture == tiles->tiles[1].texture->id())
        painted.push_back(cmd.texture);
  // Comparing the whole list also proves that the second tile is drawn just once.
  EXPECT_EQ(painted, std::vector<kit::TextureId>{tiles->tiles[1].texture->id()});
}

TEST(ViewportPicture, RgbToRgba) {
  const auto rgba = rgb_to_rgba(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
  EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.end()), (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_TRUE(rgb_to_rgba({}).empty());
}

}  // namespace
}  // namespace talvane::app
