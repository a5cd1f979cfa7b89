/*
 * Checks how a picture becomes textures and how those are painted. PreviewImage::from_rgba() cuts
 * a picture larger than the texture limit into tiles, retries with smaller ones when a texture is
 * refused, and reports through an error stream; paint() then maps a window of the picture, given
 * in fractions, onto a screen rectangle. The headless context plays the renderer: its texture
 * limit and refusals are set before a picture is made, and the tests read back its textures and
 * draw commands.
 */
#include "ui/viewport_picture.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "ui/kit/headless.hpp"

namespace talvane::app {
namespace {

// Writes the column into red and the row into green, both modulo 256, so that a texel tells where
// in the picture it came from. Alpha is opaque and blue stays 0.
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
  // 900 columns split into 819 + 81, while 500 rows fit in one tile, so there are two tiles side
  // by side.
  h.set_max_texture_side(819);
  std::ostringstream err;
  auto big = PreviewImage::from_rgba(h.ctx(), "display_image", picture(900, 500), {}, err);
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(err.str(), "[texture] 900x500 exceeds the 819 px texture limit; showing it as 2 tiles\n");
  ASSERT_EQ(big->tiles.size(), 2u);
  EXPECT_EQ(big->width, 900u);
  // A tile's uv is its place in the whole picture as a fraction. The first tile's right edge and
  // the second's left edge are the same 819 / 900, so no column is missed or shown twice.
  EXPECT_FLOAT_EQ(big->tiles[0].uv.max.x, 819.0f / 900.0f);
  EXPECT_EQ(big->tiles[0].uv.max.y, 1.0f);
  EXPECT_FLOAT_EQ(big->tiles[1].uv.min.x, 819.0f / 900.0f);
  const auto& made = h.textures();
  ASSERT_EQ(made.size(), 2u);
  // Tiles get a number after the name; a picture that fits in one texture keeps the plain name, as
  // checked further down.
  EXPECT_EQ(made[0].name, "display_image_0");
  EXPECT_EQ(made[1].name, "display_image_1");
  EXPECT_EQ(made[1].image.width, 81u);
  // The second tile starts at column 819 of the picture.
  EXPECT_EQ(made[1].image.rgba[0], static_cast<std::uint8_t>(819));

  h.set_max_texture_side(8192);
  std::ostringstream quiet;
  // Exactly as wide as the limit still counts as fitting: one texture and no message.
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
  // The last argument overrides the limit with 1000, above the 600 that the context accepts. The
  // first try at full width is refused, and half of it, 500, goes through: 1000 / 500 = 2 tiles.
  auto halves = PreviewImage::from_rgba(h.ctx(), "display_image", picture(1000, 400), {}, err, 1000);
  ASSERT_TRUE(halves) << halves.error();
  EXPECT_EQ(halves->tiles.size(), 2u) << "tiles of 500 px";
  EXPECT_NE(err.str().find("trying tiles of 500 px"), std::string::npos) << err.str();

  // With every texture refused, halving has to come to an end and return an error.
  h.refuse_textures(true);
  auto refused = PreviewImage::from_rgba(h.ctx(), "display_image", picture(1000, 400), {}, err);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(PreviewImage::from_rgba(h.ctx(), "display_image", kit::ColorImage{2, 2, {}}, {}, err))
      << "bytes that do not fill the picture";
}

TEST(ViewportPicture, PaintsThePartOfEachTileInTheWindow) {
  kit::HeadlessContext h;
  // 16 x 8 with a limit of 8 gives two square tiles, left then right.
  h.set_max_texture_side(8);
  std::ostringstream err;
  auto tiles = PreviewImage::from_rgba(h.ctx(), "p", picture(16, 8), {}, err);
  ASSERT_TRUE(tiles);
  ASSERT_EQ(tiles->tiles.size(), 2u);
  // The right half of the picture over 100 x 100 points: only the second tile shows.
  const auto out = h.run_ui([&](kit::Ui& ui) {
    // The window starts at 0.5, exactly where the first tile ends. The two share an edge but no
    // area, and that must not produce a draw.
    tiles->paint(ui.painter(), kit::Rect{{0, 0}, {100, 100}}, kit::Rect{{0.5f, 0.0f}, {1.0f, 1.0f}}, kit::kWhite);
  });
  std::vector<kit::TextureId> painted;
  for (const auto& list : out.lists)
    for (const auto& cmd : list.commands)
      if (cmd.texture == tiles->tiles[0].texture->id() || cmd.texture == tiles->tiles[1].texture->id())
        painted.push_back(cmd.texture);
  // Compares the whole list: the second tile is drawn once, in a single command.
  EXPECT_EQ(painted, std::vector<kit::TextureId>{tiles->tiles[1].texture->id()});
}

// The vertices painted with `texture`: their positions' and texture coordinates' bounds.
struct Painted {
  kit::Rect pos = kit::Rect::nothing(), uv = kit::Rect::nothing();
  // Counts index references, not distinct vertices, so a plain quad of two triangles counts 6.
  std::size_t vertices = 0;
};
Painted painted_with(const kit::FrameOutput& out, kit::TextureId texture) {
  Painted p;
  for (const auto& list : out.lists)
    for (const auto& cmd : list.commands) {
      // Texture belongs to the command, not the vertex, so vertices have to be reached through the
      // index range of each matching command.
      if (cmd.texture != texture) continue;
      for (std::uint32_t i = cmd.first_index; i < cmd.first_index + cmd.index_count; ++i) {
        const kit::DrawVertex& v = list.vertices[list.indices[i]];
        p.pos = p.pos.union_with({v.pos, v.pos});
        p.uv = p.uv.union_with({v.uv, v.uv});
        ++p.vertices;
      }
    }
  return p;
}

// One tile with rounded corners: the window's part of the picture over the rectangle,
// the corners cut; tiles keep square corners and meet exactly at the rectangle's middle.
TEST(ViewportPicture, TileTextureCoordinates) {
  kit::HeadlessContext h;
  std::ostringstream err;
  auto one = PreviewImage::from_rgba(h.ctx(), "one", picture(16, 8), {}, err);
  ASSERT_TRUE(one);
  // 100 x 50 points with its middle at (60, 45), where the four tiles further down have to meet.
  const kit::Rect r{{10, 20}, {110, 70}};
  auto out = h.run_ui([&](kit::Ui& ui) {
    one->paint(ui.painter(), r, {{0.25f, 0.25f}, {0.75f, 0.75f}}, kit::kWhite, kit::CornerRadius::same(16));
  });
  Painted p = painted_with(out, one->tiles[0].texture->id());
  // An exact match: rounding cuts the corners, but the outline still touches all four sides, and
  // no vertex lies beyond them.
  EXPECT_EQ(p.pos, r);
  // The single tile covers the whole picture, so its texture coordinates are the window's
  // fractions unchanged.
  EXPECT_NEAR(p.uv.min.x, 0.25f, 1e-6f);
  EXPECT_NEAR(p.uv.min.y, 0.25f, 1e-6f);
  EXPECT_NEAR(p.uv.max.x, 0.75f, 1e-6f);
  EXPECT_NEAR(p.uv.max.y, 0.75f, 1e-6f);
  EXPECT_GT(p.vertices, 6u) << "a rounded outline, not a plain quad";

  h.set_max_texture_side(8);
  // 16 x 16 with a limit of 8 makes two rows of two tiles.
  auto four = PreviewImage::from_rgba(h.ctx(), "four", picture(16, 16), {}, err);
  ASSERT_TRUE(four);
  ASSERT_EQ(four->tiles.size(), 4u);
  out = h.run_ui([&](kit::Ui& ui) {
    four->paint(ui.painter(), r, {{0, 0}, {1, 1}}, kit::kWhite, kit::CornerRadius::same(16));
  });
  // Row by row, the order in which the tiles are stored.
  const kit::Rect quarters[4] = {{{10, 20}, {60, 45}}, {{60, 20}, {110, 45}}, {{10, 45}, {60, 70}}, {{60, 45}, {110, 70}}};
  for (std::size_t i = 0; i < 4; ++i) {
    p = painted_with(out, four->tiles[i].texture->id());
    // Exact equality matters here: neighbours that differ by a rounding error would show a seam or
    // overlap.
    EXPECT_EQ(p.pos, quarters[i]) << i;
    // These coordinates count within the tile's own texture, so every tile runs from 0 to 1,
    // unlike its stored uv, which is a fraction of the picture.
    EXPECT_EQ(p.uv, (kit::Rect{{0, 0}, {1, 1}})) << i;
  }

  // A window outside every tile, and a picture of no tiles, paint nothing.
  out = h.run_ui([&](kit::Ui& ui) { four->paint(ui.painter(), r, {{1.5f, 0}, {2, 1}}, kit::kWhite); });
  for (const auto& t : four->tiles) EXPECT_EQ(painted_with(out, t.texture->id()).vertices, 0u);
  // Painting without tiles just has to return; there is no first tile to look at.
  PreviewImage none;
  h.run_ui([&](kit::Ui& ui) { none.paint(ui.painter(), r, {{0, 0}, {1, 1}}, kit::kWhite); });
}

TEST(ViewportPicture, RgbToRgba) {
  // Six bytes are two pixels, and each gains an opaque alpha after its three channels.
  const auto rgba = rgb_to_rgba(std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
  EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.end()), (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_TRUE(rgb_to_rgba({}).empty());
}

}  // namespace
}  // namespace talvane::app
