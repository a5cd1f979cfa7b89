// Tile pictures: their size, orientation, shrinking and the JPEG round trip.
#include "sheet_thumbs/tile_image.hpp"

#include <gtest/gtest.h>

#include "support/still_files.hpp"

namespace talvane::sheet_thumbs {
namespace {

// Each pixel's red and green hold its column and row.
Rgb8Image coordinates(std::uint32_t w, std::uint32_t h) {
  // Blue stays 0. A coordinate above 255 wraps in its byte, so column 300 is stored as 44;
  // pictures that large are used here only for their size or for comparing whole buffers.
  Rgb8Image image{w, h, image_processing::PictureBytes(std::size_t{w} * h * 3, 0)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      image.bytes[(std::size_t{y} * w + x) * 3 + 0] = static_cast<std::uint8_t>(x);
      image.bytes[(std::size_t{y} * w + x) * 3 + 1] = static_cast<std::uint8_t>(y);
    }
  return image;
}

// Gives {column, row} as stored by coordinates(), widened to int so that a failed check prints
// numbers instead of characters.
std::pair<int, int> at(const Rgb8Image& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * image.width + x) * 3;
  return {image.bytes[i], image.bytes[i + 1]};
}

TEST(TileImage, SizeKeepsTheLongerSideWithin512) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // The longer side becomes 512 and the other follows: 4000 * 512 / 6000 = 341.3, so 341. Pictures
  // already within 512 are not enlarged. For 1 x 2000 the short side would come to 0.256, and it
  // is held at 1 so that no tile is empty.
  const Case cases[] = {{6000, 4000, 512, 341}, {400, 300, 400, 300}, {512, 512, 512, 512},
                        {4000, 6000, 341, 512}, {1, 2000, 1, 512},   {3000, 1, 512, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(tile_size(c.w, c.h), std::pair(c.tw, c.th)) << c.w << "x" << c.h;
}

// The numbers follow LibRaw's flip values, not EXIF: 5 is a plain quarter turn anticlockwise,
// while EXIF's 5 also mirrors.
TEST(TileImage, OrientationTurnsThePicture) {
  const Rgb8Image source = coordinates(30, 20);
  const Rgb8Image clockwise = orient_tile(source, 6);
  ASSERT_EQ(std::pair(clockwise.width, clockwise.height), std::pair(20u, 30u));
  EXPECT_EQ(at(clockwise, 19, 0), std::pair(0, 0)) << "the top-left corner goes to the top right";
  // The source has rows 0 to 19, so its bottom-left pixel holds (0, 19), and a clockwise turn
  // brings that corner to the top left.
  EXPECT_EQ(at(clockwise, 0, 0), std::pair(0, 19));
  const Rgb8Image anticlockwise = orient_tile(source, 5);
  ASSERT_EQ(std::pair(anticlockwise.width, anticlockwise.height), std::pair(20u, 30u));
  EXPECT_EQ(at(anticlockwise, 0, 29), std::pair(0, 0)) << "the top-left corner goes to the bottom left";
  const Rgb8Image half = orient_tile(source, 3);
  EXPECT_EQ(std::pair(half.width, half.height), std::pair(30u, 20u));
  EXPECT_EQ(at(half, 29, 19), std::pair(0, 0));
  // Values other than the three turns give the picture back byte for byte, mirrored orientations
  // included.
  for (int other : {0, 1, 2, 4, 7}) EXPECT_EQ(orient_tile(source, other).bytes, source.bytes) << other;
  EXPECT_EQ(orient_tile(coordinates(300, 200), 6).width, 200u);
}

TEST(TileImage, ShrinksLargePicturesOnly) {
  // 800 * 512 / 1200 = 341.3, so the height is 341. With one value everywhere, any weights that
  // don't add up to one, or edges that mix in something from outside, would show as a byte other
  // than 90.
  Rgb8Image flat{1200, 800, image_processing::PictureBytes(1200 * 800 * 3, 90)};
  const Rgb8Image small = shrink_tile(flat);
  EXPECT_EQ(std::pair(small.width, small.height), std::pair(512u, 341u));
  for (std::uint8_t v : small.bytes) ASSERT_EQ(v, 90) << "a flat picture stays flat";
  // 400 x 300 is already within 512, so the bytes must come back untouched and not resampled.
  const Rgb8Image kept = shrink_tile(coordinates(400, 300));
  EXPECT_EQ(kept.bytes, coordinates(400, 300).bytes);
}

TEST(TileImage, JpegRoundTripAndBadBytes) {
  const Rgb8Image image{64, 48, image_processing::PictureBytes(64 * 48 * 3, 128)};
  const std::optional<std::vector<std::uint8_t>> encoded = encode_tile(image);
  ASSERT_TRUE(encoded);
  const std::optional<Rgb8Image> decoded = decode_stored_tile(*encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::pair(decoded->width, decoded->height), std::pair(64u, 48u));
  // JPEG is lossy, so the value may move a little.
  EXPECT_NEAR(decoded->bytes[0], 128, 2);

  // 4 x 4 pixels need 48 bytes and only 3 are given; encoding them would read past the end.
  EXPECT_FALSE(encode_tile(Rgb8Image{4, 4, {1, 2, 3}})) << "too few bytes for the size";
  // Begins with a JPEG's start marker, so a look at the first bytes is not enough to refuse it.
  EXPECT_FALSE(decode_stored_tile(std::vector<std::uint8_t>{0xff, 0xd8, 0xff, 0x00, 1, 2, 3}));
  EXPECT_FALSE(decode_stored_tile({}));
  std::vector<std::uint8_t> truncated = *encoded;
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(decode_stored_tile(truncated)) << "a picture with made-up parts is no tile";
}

TEST(TileImage, LargePreviewsAreScaledWhileDecoding) {
  const std::vector<std::uint8_t> jpeg =
      testing::encode_jpeg(6000, 4000, std::vector<std::uint8_t>(std::size_t{6000} * 4000 * 3, 60));
  const std::optional<Rgb8Image> decoded = decode_stored_tile(jpeg);
  ASSERT_TRUE(decoded);
  // 6000 / 4 = 1500. An eighth would give 750, which is under twice the tile's 512 and leaves too
  // little for a good final shrink.
  EXPECT_EQ(std::pair(decoded->width, decoded->height), std::pair(1500u, 1000u)) << "a quarter: still 2 x 512";
  // The scaled decode must lead to the same tile size as the full 6000 x 4000 picture would.
  EXPECT_EQ(tile_size(decoded->width, decoded->height), std::pair(512u, 341u));
}

}  // namespace
}  // namespace talvane::sheet_thumbs
