/*
 * Pins down how images are built, shared, converted and released, how a cache counts and drops
 * them, and how values round to half precision. Device cases run on the emulated device, whose
 * chain record shows whether work was done again or a kept result was used. Most frames hold zeros
 * when only their size matters and a ramp when the position of a value does, so an expected number
 * can be worked out from its index. Results are asserted before they are dereferenced in most
 * cases, and a few uploads are dereferenced directly because the emulated upload has no failing
 * path.
 */
#include "film_simulation/core/frame.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "film_simulation/emulated_gpu.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"

namespace talvane::film_simulation::testing {
namespace {

using ::testing::ElementsAre;

// Each value equals its own index, so at(y, x, c) reads (y * width + x) * 3 + c and a wrong row,
// pixel or channel shows up as a wrong number.
HostFrame ramp_frame(std::size_t width, std::size_t height) {
  HostFrame f = HostFrame::uninitialised(width, height);
  auto v = f.values();
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
  return f;
}

// The curve receives the log10 of the value and multiplies it by scale, so 100 with a scale of 2
// gives 4. The lambda captures scale by value because the step outlives this call.
Step log_curve_step(float scale) {
  auto curves = std::make_shared<EmulatedCurves>();
  curves->curve = [scale](std::size_t, float x) { return scale * x; };
  return Step{CurveStep{curves, 1, CurveInput::Log10, nullptr}};
}

// Two images with equal contents must still differ in identity, so identity cannot be derived from
// the pixels.
TEST(StageImage, EveryBuiltImageHasItsOwnIdentity) {
  const ImagePtr a = StageImage::host(HostFrame::zeros(2, 2));
  const ImagePtr b = StageImage::host(HostFrame::zeros(2, 2));
  EXPECT_NE(a->identity(), b->identity());
  EXPECT_NE(a->identity(), 0u);
}

TEST(StageImage, DeferredImageIsMadeOnceAndKept) {
  auto gpu = EmulatedGpu::make();
  auto source = gpu->upload(HostFrame::from_values(1, 1, std::vector<float>{10.0f, 100.0f, 0.0f}), Precision::Full);
  ASSERT_TRUE(source);
  // Building the deferred image runs nothing. The first to_device call runs the chain, and the
  // later reads must find that result.
  const ImagePtr deferred = StageImage::deferred(*source, log_curve_step(2.0f));
  EXPECT_EQ(deferred->materialised(), nullptr);
  auto first = to_device(deferred, *gpu, Precision::Full);
  auto second = to_device(deferred, *gpu, Precision::Full);
  ASSERT_TRUE(first && second);
  // This compares the pointers, so a second image with equal values would fail here.
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(gpu->chain_lengths.size(), 1u);
  // log10 of 0 reads -1e30, and a density is never below 0.
  EXPECT_THAT(EmulatedGpu::values(**first), ElementsAre(2.0f, 4.0f, 0.0f));
  auto host = to_host(deferred);
  ASSERT_TRUE(host);
  EXPECT_THAT(std::vector<float>((*host)->values().begin(), (*host)->values().end()), ElementsAre(2.0f, 4.0f, 0.0f));
  // The host read goes through the kept device result, so the chain count stays at one.
  EXPECT_EQ(gpu->chain_lengths.size(), 1u);
}

TEST(StageImage, HostViewsBorrowTheFrame) {
  const ImagePtr image = StageImage::host(ramp_frame(3, 2));
  auto view = to_host(image);
  ASSERT_TRUE(view);
  // Comparing addresses proves that no copy was made, which comparing values could not.
  EXPECT_EQ(view->get(), &image->host_frame());
}

TEST(StageImage, SampledEveryNthPixel) {
  auto gpu = EmulatedGpu::make();
  const ImagePtr host = StageImage::host(ramp_frame(5, 3));
  const ImagePtr device = StageImage::device(*gpu->upload(ramp_frame(5, 3), Precision::Full));
  // Host and device images take different routes to the sample, and both must pick the same
  // pixels.
  for (const ImagePtr& image : {host, device}) {
    auto whole = sample_to_host(image, 1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width(), 5u);
    EXPECT_EQ(whole->height(), 3u);
    EXPECT_EQ(whole->at(2, 4, 2), 44.0f);
    auto every_other = sample_to_host(image, 2);
    ASSERT_TRUE(every_other);
    // Sizes round up so that a partial last step still yields a pixel: 5 wide by steps of 2 keeps
    // columns 0, 2 and 4, and 3 high keeps rows 0 and 2.
    EXPECT_EQ(every_other->width(), 3u);
    EXPECT_EQ(every_other->height(), 2u);
    EXPECT_EQ(every_other->at(1, 2, 0), (2 * 5 + 4) * 3.0f);
    // A step larger than both sides still yields one pixel, the top left one.
    auto single = sample_to_host(image, 6);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->width(), 1u);
    EXPECT_EQ(single->height(), 1u);
    EXPECT_EQ(single->at(0, 0, 1), 1.0f);
  }
}

TEST(StageImage, TexturesOnlyForDeviceFramesThatFit) {
  auto gpu = EmulatedGpu::make(4);
  struct Case {
    std::size_t width, height;
    bool texture;
  };
  // The limit of 4 is inclusive and applies to each side on its own: 4x5 fails by its height and
  // 5x1 by its width, although 5x1 has fewer pixels than 4x4.
  for (const Case c : {Case{4, 4, true}, Case{4, 5, false}, Case{5, 1, false}}) {
    auto image = StageImage::device(*gpu->upload(HostFrame::zeros(c.width, c.height), Precision::Full));
    auto t = to_texture(image);
    // A frame that cannot become a texture is a successful result holding nothing, not an error,
    // so both levels are checked.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->has_value(), c.texture) << c.width << "x" << c.height;
  }
  auto host = to_texture(StageImage::host(HostFrame::zeros(2, 2)));
  ASSERT_TRUE(host);
  EXPECT_FALSE(host->has_value());
}

TEST(StageImage, HostBytesTruncate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ImagePtr image =
      StageImage::host(HostFrame::from_values(2, 1, std::vector<float>{0.5f, 1.0f, 2.0f, -0.25f, nan, 0.999f}));
  auto bytes = frame_to_rgba8(image);
  ASSERT_TRUE(bytes);
  // 0.5 scales to 127.5 and truncates to 127, and 0.999 scales to 254.745 and gives 254. Values
  // above 1 stop at 255, negatives and NaN give 0, and alpha is 255.
  EXPECT_THAT(*bytes, ElementsAre(127, 255, 255, 255, 0, 0, 254, 255));

  // Pixels four at a time where the processor can, the rest one by one: every row length
  // around a multiple of four, with the same edge values everywhere.
  const float inf = std::numeric_limits<float>::infinity();
  const float edges[] = {0.0f, -0.0f, 1.0f / 255.0f, 0.999f / 255.0f, 254.999f / 255.0f, 1.0f, 1.0001f, 7.0f,
                         -3.0f, nan, inf, -inf, 0.5f, 0.25f, 1e-30f, 0.7f, 0.1f};
  for (std::uint32_t width = 1; width <= 9; ++width) {
    std::vector<float> values(std::size_t{width} * 3 * 3);
    // There are 17 edge values and 7 shares no factor with 17, so the walk meets each of them
    // within 17 steps and moves them across channels and pixel positions.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = edges[(i * 7) % std::size(edges)];
    auto rgba = frame_to_rgba8(StageImage::host(HostFrame::from_values(width, 3, values)));
    ASSERT_TRUE(rgba);
    ASSERT_EQ(rgba->size(), values.size() / 3 * 4);
    for (std::size_t p = 0; p < values.size() / 3; ++p) {
      for (std::size_t c = 0; c < 3; ++c) {
        const float scaled = values[p * 3 + c] * 255.0f;
        // The comparison is false for NaN, which therefore gives 0 along with negatives. The
        // minimum has to come before the cast, since converting an out of range float to a byte is
        // undefined.
        const auto expected = scaled > 0.0f ? static_cast<std::uint8_t>(std::min(scaled, 255.0f)) : 0;
        EXPECT_EQ((*rgba)[p * 4 + c], expected) << width << " wide, pixel " << p << ", value " << values[p * 3 + c];
      }
      EXPECT_EQ((*rgba)[p * 4 + 3], 255);
    }
  }
}

TEST(StageImage, OnlyTheLastHolderTakesTheFrame) {
  ImagePtr image = StageImage::host(ramp_frame(2, 2));
  ImagePtr other = image;
  // The move is only an offer: with a second holder the call refuses and leaves the pointer as it
  // was, so the caller can go on reading the image.
  EXPECT_FALSE(release_host_frame(std::move(image)));
  ASSERT_TRUE(image);  // still held
  other.reset();
  auto frame = release_host_frame(std::move(image));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->at(1, 1, 2), 11.0f);
  EXPECT_FALSE(image);
}

TEST(StageImage, ASharedHostFrameIsReadButNeverTaken) {
  auto frame = std::make_shared<const HostFrame>(ramp_frame(2, 2));
  ImagePtr image = StageImage::host_shared(frame);
  EXPECT_EQ(&image->host_frame(), frame.get());
  EXPECT_EQ(image->bytes(), 48u);
  frame.reset();  // the image is now its only holder
  // Being the only holder is not enough here, because the frame came in as shared and const. The
  // refused call must leave image intact for the read that follows.
  EXPECT_FALSE(release_host_frame(std::move(image)));
  EXPECT_EQ(image->host_frame().at(1, 1, 2), 11.0f);
}

TEST(StageCache, CountsTheBytesOfWhatItHolds) {
  auto gpu = EmulatedGpu::make();
  StageCache cache(8);
  cache.put(1, StageImage::host(HostFrame::zeros(4, 2)));  // 4 x 2 x 3 x 4
  EXPECT_EQ(cache.bytes(), 96u);
  cache.put(2, StageImage::device(*gpu->upload(HostFrame::zeros(4, 2), Precision::Half)));  // texels of 2 bytes
  EXPECT_EQ(cache.bytes(), 96u + 48u);
  auto source = *gpu->upload(HostFrame::zeros(4, 2), Precision::Full);
  auto field = *gpu->upload(HostFrame::zeros(4, 2), Precision::Full);
  Step less = log_curve_step(1.0f);
  std::get<CurveStep>(less.op).input = CurveInput::Log10Less;
  std::get<CurveStep>(less.op).inhibitor = field;
  // A deferred image keeps its inputs alive, so each is charged at 96 bytes before the chain has
  // run.
  const ImagePtr deferred = StageImage::deferred(source, less);
  cache.put(3, deferred);
  EXPECT_EQ(cache.bytes(), 96u + 48u + 96u + 96u);  // the source and the inhibitor field
  // The entry grows after it was put, so the total has to follow the images as they are now and
  // not a size noted at insertion.
  ASSERT_TRUE(to_device(deferred, *gpu, Precision::Full));
  EXPECT_EQ(cache.bytes(), 96u + 48u + 96u + 96u + 96u);  // and its result once made
  // A disabled cache still counts and knows what it holds.
  cache.set_enabled(false);
  EXPECT_EQ(cache.bytes(), 432u);
  EXPECT_TRUE(cache.contains(1));
  // Disabling only stops lookups from answering. The entry is still there, as contains shows.
  EXPECT_FALSE(cache.get(1));
}

// Frames of 96 bytes (4 x 2); three caches of four entries under a budget of 400 bytes.
TEST(CacheBudget, OlderResultsGoFromTheFullestCacheDownToEachOnesLatest) {
  const std::vector<std::shared_ptr<StageCache>> caches{std::make_shared<StageCache>(4), std::make_shared<StageCache>(4),
                                                        std::make_shared<StageCache>(4)};
  CacheBudget::share(std::make_shared<CacheBudget>(400), caches);
  auto frame = [] { return StageImage::host(HostFrame::zeros(4, 2)); };
  for (std::uint64_t key = 1; key <= 3; ++key) caches[0]->put(key, frame());
  caches[1]->put(10, frame());
  EXPECT_EQ(caches[0]->size() + caches[1]->size(), 4u) << "384 bytes fit";
  // Five frames of 96 bytes exceed 400. The first cache holds three entries against two, so its
  // oldest, key 1, goes, and the cache that was just written keeps both of its own.
  caches[1]->put(11, frame());  // 480: the fullest cache gives up its oldest
  EXPECT_FALSE(caches[0]->contains(1));
  EXPECT_TRUE(caches[0]->contains(2) && caches[0]->contains(3));
  EXPECT_EQ(caches[1]->size(), 2u);
  for (std::uint64_t key = 20; key <= 23; ++key) caches[2]->put(key, frame());
  std::uint64_t total = 0;
  for (const auto& c : caches) total += c->bytes();
  EXPECT_LE(total, 400u);
  EXPECT_TRUE(caches[2]->contains(23));

  // A budget smaller than one result a cache keeps each cache's latest.
  CacheBudget::share(std::make_shared<CacheBudget>(10), caches);
  // One frame already exceeds 10 bytes, so eviction must stop at one entry per cache. The put
  // makes key 4 the latest of the first cache, while 11 and 23 remain from before.
  caches[0]->put(4, frame());
  for (const auto& c : caches) EXPECT_EQ(c->size(), 1u);
  EXPECT_TRUE(caches[0]->contains(4) && caches[1]->contains(11) && caches[2]->contains(23));
}

// A null pointer stands for an unset switch and reads as off. The match on "0" is exact, so "00"
// counts as on.
TEST(HalfProbe, SwitchAndRounding) {
  struct Case {
    const char* value;
    bool on;
  };
  for (const Case c : {Case{nullptr, false}, Case{"0", false}, Case{"", true}, Case{"1", true}, Case{"00", true},
                       Case{"\xff", false}})
    EXPECT_EQ(half_probe_requested(c.value), c.on) << (c.value ? c.value : "unset");

  // 65504 is the largest finite half, and 65520 lies halfway to the next step and rounds to
  // infinity. 1 + 2^-11 is a tie between two halves and goes to the even one, 1. -1e-9 is too
  // small for a half and becomes negative zero.
  HostFrame f = HostFrame::from_values(2, 1, std::vector<float>{65504.0f, 65520.0f, 1.0f + 0x1p-11f, -1e-9f, 0.1f, 2.0f});
  round_frame_through_half(f);
  EXPECT_EQ(f.at(0, 0, 0), 65504.0f);
  EXPECT_EQ(f.at(0, 0, 1), std::numeric_limits<float>::infinity());
  EXPECT_EQ(f.at(0, 0, 2), 1.0f);
  EXPECT_EQ(f.at(0, 1, 0), 0.0f);
  // Negative zero compares equal to zero, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(f.at(0, 1, 0)));
  EXPECT_EQ(f.at(0, 1, 1), 0.0999755859375f);
  EXPECT_EQ(f.at(0, 1, 2), 2.0f);
}

}  // namespace
}  // namespace talvane::film_simulation::testing
