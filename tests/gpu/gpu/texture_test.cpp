#include "gpu/texture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "gamut/srgb_transfer.hpp"
#include "gpu/gpu_fixture.hpp"

namespace talvane::gpu::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The 8-bit value of a linear-light average of encoded levels, as the reduction stores it.
std::uint8_t averaged(std::initializer_list<std::pair<float, std::uint8_t>> weighted) {
  float linear = 0.0f;
  for (const auto& [w, level] : weighted) linear += w * gamut::srgb_decode(level / 255.0f);
  return static_cast<std::uint8_t>(std::lround(gamut::srgb_encode(linear) * 255.0f));
}

// Within one level of the expectation: the device's sRGB decoding and its 8-bit store
// may round the other way.
MATCHER_P(NearLevel, expected, "") { return std::abs(int(arg) - int(expected)) <= 1; }

TEST_F(Gpu, TexturesFromBytesReduceInLinearLight) {
  // 3 x 2: the odd axis takes thirds, the even one halves; the 1 x 1 level is a copy.
  const std::vector<std::uint8_t> rgba = {
      0,   0, 0, 255, 255, 0, 0, 255, 128, 0, 0, 255,  //
      255, 0, 0, 255, 255, 0, 0, 255, 0,   0, 0, 255,
  };
  auto texture = texture_from_rgba(gpu(), 3, 2, rgba);
  ASSERT_TRUE(texture) << texture.error();
  EXPECT_EQ((*texture)->mip_levels(), 2u);
  auto level0 = read_texture_level(gpu(), **texture, 0);
  ASSERT_TRUE(level0) << level0.error();
  EXPECT_THAT(*level0, ElementsAreArray(rgba));
  auto level1 = read_texture_level(gpu(), **texture, 1);
  ASSERT_TRUE(level1) << level1.error();
  const float third = 1.0f / 3;
  const std::uint8_t red = averaged({{third * 0.5f, 0},
                                     {third * 0.5f, 255},
                                     {third * 0.5f, 128},
                                     {third * 0.5f, 255},
                                     {third * 0.5f, 255},
                                     {third * 0.5f, 0}});
  ASSERT_EQ(level1->size(), 4u);
  EXPECT_THAT(*level1, ElementsAre(NearLevel(red), 0, 0, 255));
  // Averaging the encoded bytes would give 149, well below the linear-light mean.
  EXPECT_GT((*level1)[0], 180);

  auto tall = texture_from_rgba(gpu(), 1, 2, std::vector<std::uint8_t>{10, 20, 30, 255, 10, 20, 30, 255});
  ASSERT_TRUE(tall) << tall.error();
  auto copied = read_texture_level(gpu(), **tall, 1);
  ASSERT_TRUE(copied);
  EXPECT_THAT(*copied, ElementsAre(NearLevel(10), NearLevel(20), NearLevel(30), 255));
}

TEST_F(Gpu, TexturesFromImagesRoundToNearestLevels) {
  const std::vector<float> values = {0.5f, 1.5f, -1.0f, 0.2f, 0.4f, 0.6f};
  auto image = upload(2, 1, values);
  ASSERT_TRUE(image);
  auto texture = texture_from_image(gpu(), *image);
  ASSERT_TRUE(texture) << texture.error();
  EXPECT_EQ((*texture)->width(), 2u);
  auto level0 = read_texture_level(gpu(), **texture, 0);
  ASSERT_TRUE(level0);
  EXPECT_THAT(*level0, ElementsAre(128, 255, 0, 255, 51, 102, 153, 255));

  // Through the device interface, as the run driver's texture finish asks for it.
  auto finished = gpu().texture_from_image(*image);
  ASSERT_TRUE(finished) << finished.error();
  EXPECT_NE(dynamic_cast<const DeviceTexture*>(finished->get()), nullptr);
}

TEST_F(Gpu, TextureSizesAreChecked) {
  const std::uint32_t limit = gpu().max_texture_dimension_2d();
  EXPECT_TRUE(create_render_texture(gpu(), limit, 1));
  auto beyond = create_render_texture(gpu(), limit + 1, 1);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), fmt::format("{}x1 exceeds the {} px texture limit", limit + 1, limit));

  auto short_bytes = texture_from_rgba(gpu(), 2, 2, std::vector<std::uint8_t>(15));
  ASSERT_FALSE(short_bytes);
  EXPECT_EQ(short_bytes.error(), "2x2 of RGBA is not 15 bytes");
}

TEST_F(Gpu, TexturesOfOneSizeAreReused) {
  Statistics& s = gpu().counters();
  { ASSERT_TRUE(create_render_texture(gpu(), 33, 17)); }
  ASSERT_TRUE(gpu().wait_idle());
  const std::uint64_t hits = s.pool_hits.load();
  const std::uint64_t idle = s.pool_idle_bytes.load();
  auto again = create_render_texture(gpu(), 33, 17);
  ASSERT_TRUE(again);
  EXPECT_EQ(s.pool_hits.load(), hits + 1);
  EXPECT_EQ(idle - s.pool_idle_bytes.load(), mip_chain_bytes(33, 17));
}

}  // namespace
}  // namespace talvane::gpu::testing
