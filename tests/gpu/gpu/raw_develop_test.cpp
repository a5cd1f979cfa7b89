// The raw development on the device against the host's: every Bayer layout, the
// orientations, the three highlight modes at full and half size, frames too small for
// RCD, odd sides; and the loader's choice of the device for DNG files, with frames beyond
// the device developed on the host.
#include "gpu/raw_develop.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "film_simulation/render/render.hpp"
#include "film_simulation/scan/autoexposure.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "gpu/gpu_fixture.hpp"
#include "highlights/highlights.hpp"
#include "imageload/extent.hpp"
#include "imageload/imageload.hpp"
#include "support/dng_writer.hpp"
#include "support/temp_dir.hpp"

namespace talvane::gpu::testing {
namespace {

namespace rp = raw_processing;

// Both paths evaluate the same formulas in the same order (on the CPU device they agree
// bit for bit); a device's divisions may round a few units in the last place apart. The
// inpainting takes cube roots (pow on the device, cbrt on the host) and sums its votes in
// another order, which moves rebuilt photosites and the RCD values around them (by at
// most 1e-6 on the CPU device).
constexpr float kExact = 1e-6f;
constexpr float kInpainted = 1e-5f;

// Gradients, a few hard edges, noise and a disc where green is blown, under
// per-colour black and white levels.
raw_decode::BayerMosaic scene(std::uint32_t w, std::uint32_t h, std::uint8_t pattern) {
  raw_decode::BayerMosaic m;
  m.width = w;
  m.height = h;
  m.pattern = pattern;
  m.cfa.black = {200.0f, 256.0f, 240.0f};
  m.cfa.white = {16383.0f, 16000.0f, 16383.0f};
  const std::vector<float> noise = random_values(std::size_t{w} * h, -300.0f, 300.0f, 7 + pattern);
  m.samples.resize(std::size_t{w} * h);
  for (std::uint32_t r = 0; r < h; ++r)
    for (std::uint32_t c = 0; c < w; ++c) {
      const unsigned k = cfa::Pattern::colour_at(pattern, r, c);
      const double tint[3] = {0.55, 1.0, 0.7};
      double v = 1500.0 + 9000.0 * c / w * tint[k] + 3000.0 * r / h + ((c / 5 + r / 7) % 2 ? 2500.0 : 0.0);
      const double dx = c - 0.65 * w, dy = r - 0.4 * h;
      const double disc[3] = {15800.0, 16500.0, 15600.0};  // green beyond its white, red and blue near theirs
      if (dx * dx + dy * dy < 0.04 * w * h) v = disc[k];
      v += noise[std::size_t{r} * w + c];
      m.samples[std::size_t{r} * w + c] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
  return m;
}

rp::WhiteBalanceFacts facts() {
  rp::WhiteBalanceFacts wb;
  wb.pre_mul = {2.1f, 1.0f, 1.55f, 0.0f};
  wb.rgb_cam = {{{1.62f, -0.48f, -0.14f, 0.0f}, {-0.21f, 1.42f, -0.21f, 0.0f}, {0.02f, -0.55f, 1.53f, 0.0f}}};
  wb.colours = 3;
  return wb;
}

class RawOnDevice : public Gpu {};

TEST_F(RawOnDevice, MatchesTheHost) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::uint8_t pattern;
    rp::DevelopMode mode;
    rp::HighlightMode highlights;
    std::int32_t flip;
    bool warm_as_shot = false;  // a tungsten as-shot balance: clipped at the as-shot white
  };
  using enum rp::DevelopMode;
  const Case cases[] = {
      {"RGGB, clipped", 48, 40, 0, Full, 0, 0},
      {"BGGR, blended", 48, 40, 1, Full, 1, 0},
      {"GRBG, inpainted", 48, 40, 2, Full, 2, 0},
      {"GBRG, inpainted", 48, 40, 3, Full, 2, 0},
      {"odd sides, half turn", 45, 33, 0, Full, 1, 3},
      {"odd width, quarter turn", 41, 36, 3, Full, 2, 6},
      {"odd height, other quarter turn", 38, 31, 1, Full, 0, 5},
      {"24 wide: bilinear only", 24, 40, 2, Full, 2, 0},
      {"2 x 2", 2, 2, 0, Full, 0, 0},
      {"half, clipped", 48, 40, 0, Half, 0, 0},
      {"half, blended, transposed", 48, 40, 1, Half, 1, 5},
      {"half, inpainted", 48, 40, 3, Half, 2, 0},
      {"half of 5 x 7", 5, 7, 2, Half, 0, 0},
      {"half of 7 x 5, inpainted, turned", 7, 5, 1, Half, 2, 6},
      {"RGGB, clipped at the as-shot white", 48, 40, 0, Full, 0, 0, true},
      {"half, clipped at the as-shot white, turned", 48, 40, 2, Half, 0, 6, true},
  };
  for (const Case& c : cases) {
    rp::WhiteBalanceFacts wb = facts();
    if (c.warm_as_shot) wb.cam_mul = {1.42f, 1.0f, 2.9f, 1.0f};
    const raw_decode::BayerMosaic mosaic = scene(c.width, c.height, c.pattern);
    const float boost = c.highlights == 0 ? 1.0f : 2.05f;
    const rp::RawFrame expected = rp::develop_raw_on_host(mosaic, wb, c.mode, c.highlights, c.flip, boost);
    if (c.highlights == 2 && c.width >= 24) {
      // The case rebuilds blown photosites with offsets that enough photosites voted for.
      const auto plane = rp::balanced(mosaic, wb, 1);
      const auto votes = highlights::inpaint_votes(plane, c.width, c.height, c.pattern,
                                                   rp::clip_levels(rp::gains(wb, 2)));
      EXPECT_GE(*std::max_element(votes.count.begin(), votes.count.end()), highlights::kMinCandidates) << c.name;
      EXPECT_NE(rp::balanced(mosaic, wb, 2), plane) << c.name;
    }
    auto image = demosaic_on_device(gpu(), mosaic, wb, c.mode, c.highlights, c.flip, boost);
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    ASSERT_EQ((*image)->width(), expected.width) << c.name;
    ASSERT_EQ((*image)->height(), expected.height) << c.name;
    const std::vector<float> got = download(**image);
    const auto want = expected.pixels.values();
    ASSERT_EQ(got.size(), want.size()) << c.name;
    const float tolerance = c.highlights == 2 ? kInpainted : kExact;
    float worst = 0.0f;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    EXPECT_LE(worst, tolerance) << c.name;
  }
}

// The device's inpainting votes as the host counts them: a colour's offset needs 50
// voters (49 leave it at 0), and candidates at or below a tenth of the clip level do not
// vote. Red clips at half the plane (gains 0.5, 1, 1) under a bright green and blue: a
// blown red rebuilt without an offset comes back at 0.9, with the voters' offset at its
// clipped 0.5, so a vote counted otherwise than on the host moves the output by far more
// than the tolerance.
TEST_F(RawOnDevice, InpaintingVotesNeedFiftyCandidatesAboveTheDarkFloor) {
  rp::WhiteBalanceFacts wb;
  wb.pre_mul = {1.0f, 2.0f, 2.0f, 0.0f};
  wb.rgb_cam = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> blown;  // red photosites at the white level
    std::uint16_t red;                       // the other red photosites
    std::uint32_t voters;
  };
  const Case cases[] = {
      {"nothing blown", {}, 8000, 0},
      {"one interior site", {{20, 20}}, 8000, 40},
      {"just short", {{0, 20}, {2, 2}}, 8000, 49},
      {"just enough", {{0, 20}, {0, 0}, {38, 38}}, 8000, 50},
      {"enough, all below the dark floor", {{0, 20}, {0, 0}, {38, 38}}, 800, 0},
  };
  for (const Case& c : cases) {
    raw_decode::BayerMosaic m;
    m.width = m.height = 40;
    m.pattern = 0;
    m.cfa.black = {0.0f, 0.0f, 0.0f};
    m.cfa.white = {10000.0f, 10000.0f, 10000.0f};
    m.samples.assign(40 * 40, 9000);
    for (int r = 0; r < 40; ++r)
      for (int col = 0; col < 40; ++col)
        if (cfa::Pattern::colour_at(0, r, col) == 0) m.samples[r * 40 + col] = c.red;
    for (auto [r, col] : c.blown) m.samples[r * 40 + col] = 10000;

    const auto plane = rp::balanced(m, wb, 1);
    const auto clip = rp::clip_levels(rp::gains(wb, 2));
    const auto votes = highlights::inpaint_votes(plane, 40, 40, 0, clip);
    EXPECT_EQ(votes.count[0], c.voters) << c.what;
    const auto rebuilt = rp::balanced(m, wb, 2);
    for (auto [r, col] : c.blown)
      EXPECT_NEAR(rebuilt[r * 40 + col], c.voters >= highlights::kMinCandidates ? 0.5f : 0.9f, 0.01f) << c.what;

    const rp::RawFrame expected = rp::develop_raw_on_host(m, wb, rp::DevelopMode::Full, 2, 0, 2.05f);
    auto image = demosaic_on_device(gpu(), m, wb, rp::DevelopMode::Full, 2, 0, 2.05f);
    ASSERT_TRUE(image) << c.what << ": " << image.error();
    const std::vector<float> got = download(**image);
    const auto want = expected.pixels.values();
    ASSERT_EQ(got.size(), want.size()) << c.what;
    float worst = 0.0f;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    EXPECT_LE(worst, kInpainted) << c.what;
  }
}

TEST_F(RawOnDevice, HalfSizeAndTurnedShapes) {
  const rp::WhiteBalanceFacts wb = facts();
  const raw_decode::BayerMosaic mosaic = scene(5, 7, 0);
  auto upright = demosaic_on_device(gpu(), mosaic, wb, rp::DevelopMode::Half, 0, 0, 1.0f);
  ASSERT_TRUE(upright) << upright.error();
  EXPECT_EQ((*upright)->width(), 3u);
  EXPECT_EQ((*upright)->height(), 4u);
  // The ragged last row and column repeat the last whole cells.
  const std::vector<float> v = download(**upright);
  auto px = [&](std::size_t row, std::size_t col, std::size_t k) { return v[(row * 3 + col) * 3 + k]; };
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(px(3, 0, k), px(2, 0, k));
    EXPECT_EQ(px(0, 2, k), px(0, 1, k));
  }
  auto transposed = demosaic_on_device(gpu(), mosaic, wb, rp::DevelopMode::Half, 0, 4, 1.0f);
  ASSERT_TRUE(transposed) << transposed.error();
  EXPECT_EQ((*transposed)->width(), 4u);
  EXPECT_EQ((*transposed)->height(), 3u);
}

// A DNG of width x height photosites with a blown patch under a black level.
talvane::testing::DngSpec dng(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> cfa,
                              std::uint16_t orientation) {
  talvane::testing::DngSpec s;
  s.width = w;
  s.height = h;
  s.cfa = cfa;
  s.orientation = orientation;
  s.black_level = {256};
  s.white_level = 16383;
  s.samples = talvane::testing::mosaic_samples(w, h, cfa, [&](std::uint32_t r, std::uint32_t c, unsigned k) {
    const double tint[3] = {0.6, 1.0, 0.8};
    double v = 0.1 + 0.4 * c / w + 0.15 * r / h + ((c / 6 + r / 4) % 2 ? 0.1 : 0.0);
    if (c > w / 2 && c < w / 2 + 10 && r > h / 3 && r < h / 3 + 8) v = 2.0;
    return static_cast<std::uint16_t>(std::min(16383.0, std::round(256 + v * tint[k] * 12000)));
  });
  return s;
}

void write_file(const std::filesystem::path& path, const talvane::testing::DngSpec& spec) {
  const std::vector<std::byte> bytes = talvane::testing::write_dng(spec);
  talvane::testing::write_text(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

class LoadOnDevice : public Gpu {
 protected:
  void SetUp() override {
    Gpu::SetUp();
    if (IsSkipped()) return;
    film_simulation::install_gpu_context(shared_context());
    ASSERT_EQ(film_simulation::process_gpu_context(), shared_context()) << "the process's device is the tests' one";
  }
  void TearDown() override {
    if (shared_context()) shared_context()->limit_frame_pixels(UINT64_MAX);
  }
};

imageload::LoadOptions own_path(bool gpu, std::uint8_t highlights, imageload::ResolutionMode resolution) {
  imageload::LoadOptions o;
  o.demosaic.algorithm = imageload::DemosaicAlgorithm::Rcd;
  o.highlights = highlights;
  o.resolution = resolution;
  o.gpu = gpu;
  return o;
}

TEST_F(LoadOnDevice, EveryFixtureDevelopsOnTheDeviceAsOnTheHost) {
  using imageload::ResolutionMode;
  talvane::testing::TempDir dir;
  const std::array<std::uint8_t, 4> layouts[] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};
  const std::uint16_t orientations[] = {1, 6, 3, 8};
  for (std::size_t f = 0; f < 4; ++f) {
    const auto path = dir / "scene.dng";
    write_file(path, dng(64, 48, layouts[f], orientations[f]));
    for (std::uint8_t highlights : {imageload::kHighlightsOff, imageload::kHighlightsBlend, imageload::kHighlightsInpaint})
      for (ResolutionMode resolution : {ResolutionMode::Full, ResolutionMode::Half}) {
        const std::string name = fmt::format("fixture {} highlights {} resolution {}", f, highlights,
                                             static_cast<int>(resolution));
        auto host = imageload::load_image(path, own_path(false, highlights, resolution), nullptr);
        auto device = imageload::load_image(path, own_path(true, highlights, resolution), nullptr);
        ASSERT_TRUE(host && device) << name;
        EXPECT_FALSE((*host)->develop->device()) << name;
        ASSERT_TRUE((*device)->develop->device()) << name << ": the development stays on the device";
        EXPECT_EQ((*device)->scale, (*host)->scale) << name;
        EXPECT_EQ((*device)->capture_radius, (*host)->capture_radius) << name;
        const auto& a = *(*host)->develop->host();
        const auto& b = *(*device)->develop->host();
        ASSERT_EQ(a.width(), b.width()) << name;
        ASSERT_EQ(a.height(), b.height()) << name;
        float worst = 0.0f;
        for (std::size_t i = 0; i < a.value_count(); ++i)
          worst = std::max(worst, std::fabs(a.values()[i] - b.values()[i]));
        EXPECT_LE(worst, highlights == imageload::kHighlightsInpaint ? kInpainted : kExact) << name;
      }
  }
}

TEST_F(LoadOnDevice, FramesBeyondTheDeviceDevelopOnTheHost) {
  talvane::testing::TempDir dir;
  const auto path = dir / "scene.dng";
  write_file(path, dng(64, 48, {0, 1, 1, 2}, 1));
  const auto options = own_path(true, imageload::kHighlightsInpaint, imageload::ResolutionMode::Full);
  auto host = imageload::load_image(path, own_path(false, imageload::kHighlightsInpaint,
                                                   imageload::ResolutionMode::Full), nullptr);
  ASSERT_TRUE(host) << host.error();

  shared_context()->limit_frame_pixels(64 * 48 - 1);
  auto beyond = imageload::load_image(path, options, nullptr);
  ASSERT_TRUE(beyond) << beyond.error();
  EXPECT_FALSE((*beyond)->develop->device());
  const auto want = (*host)->develop->host()->values();
  const auto got = (*beyond)->develop->host()->values();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));

  shared_context()->limit_frame_pixels(64 * 48);
  auto within = imageload::load_image(path, options, nullptr);
  ASSERT_TRUE(within) << within.error();
  EXPECT_TRUE((*within)->develop->device());
}

// Denoised and sharpened on the device, the development stays there: the only readbacks
// are the noise estimate's tile statistics and the metering thumbnail, and the pixels come
// home, on demand, as the host makes them.
// Automatic exposure meters a develop's thumbnail: made on the device or from the host
// pixels it is the same picture, the highlight headroom above 1 clamped in both.
TEST_F(LoadOnDevice, BothDevelopmentsMeterTheSamePicture) {
  talvane::testing::TempDir dir;
  const auto path = dir / "bright.dng";
  write_file(path, dng(400, 300, {0, 1, 1, 2}, 1));
  for (std::uint8_t highlights : {imageload::kHighlightsOff, imageload::kHighlightsInpaint}) {
    auto host = imageload::load_image(path, own_path(false, highlights, imageload::ResolutionMode::Full), nullptr);
    auto device = imageload::load_image(path, own_path(true, highlights, imageload::ResolutionMode::Full), nullptr);
    ASSERT_TRUE(host && device);
    ASSERT_TRUE((*device)->develop->device());
    if (highlights) {
      const auto v = (*host)->develop->host()->values();
      EXPECT_GT(*std::max_element(v.begin(), v.end()), 1.2f) << "the fixture reaches into the headroom";
    }
    const auto& a = *(*host)->develop->thumbnail();
    const auto& b = *(*device)->develop->thumbnail();
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    float worst = 0.0f;
    for (std::size_t i = 0; i < a.value_count(); ++i) worst = std::max(worst, std::fabs(a.values()[i] - b.values()[i]));
    EXPECT_LE(worst, kInpainted) << "highlights " << int(highlights);
    for (auto method : {film_simulation::stages::AutoExposureMethod::Median,
                        film_simulation::stages::AutoExposureMethod::CenterWeighted})
      EXPECT_NEAR(film_simulation::compute_autoexposure(a, method), film_simulation::compute_autoexposure(b, method),
                  1e-4f)
          << "highlights " << int(highlights);
  }
}

TEST_F(LoadOnDevice, TheDevelopmentStaysResident) {
  talvane::testing::TempDir dir;
  const auto path = dir / "scene.dng";
  write_file(path, dng(160, 128, {1, 0, 2, 1}, 6));
  imageload::DevelopOptions develop;
  develop.denoise.enabled = true;
  develop.sharpen.enabled = true;
  develop.sharpen.contrast = 0.0f;
  auto load = [&](bool gpu) {
    develop.gpu = gpu;
    return imageload::load_and_develop(path, own_path(gpu, imageload::kHighlightsInpaint, imageload::ResolutionMode::Full),
                                       develop, nullptr);
  };
  auto host = load(false);
  ASSERT_TRUE(host) << host.error();
  const std::uint64_t readbacks = gpu().counters().readbacks.load();
  auto device = load(true);
  ASSERT_TRUE(device) << device.error();
  ASSERT_TRUE(device->develop->device());
  ASSERT_TRUE(device->decode->develop->device());
  EXPECT_FALSE(device->decode->develop->host_in_hand());
  EXPECT_FALSE(device->develop->host_in_hand());
  EXPECT_EQ(gpu().counters().readbacks.load() - readbacks, 2u);
  EXPECT_TRUE(device->denoise_time);

  const auto a = host->develop->host()->values();
  const auto b = device->develop->host()->values();
  ASSERT_EQ(a.size(), b.size());
  float worst = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  EXPECT_LE(worst, 2e-4f);
}

// A coarser preview of a device develop is decimated on the device (box means of the
// whole boxes, partial ones at the right and bottom), and a level no coarser shares the
// image; neither brings the pixels home.
TEST_F(LoadOnDevice, CoarserPreviewsStayOnTheDevice) {
  using imageload::ResolutionMode;
  const std::size_t w = 10, h = 7;
  const std::vector<float> values = random_values(w * h * 3, 0.0f, 1.0f, 3);
  const auto develop = imageload::Develop::from_device(upload(w, h, values), nullptr);
  struct Case {
    ResolutionMode source, target;
    std::size_t factor;
  };
  for (const Case c : {Case{ResolutionMode::Full, ResolutionMode::Quarter, 4},
                       Case{ResolutionMode::Half, ResolutionMode::Quarter, 2},
                       Case{ResolutionMode::Quarter, ResolutionMode::Half, 1},
                       Case{ResolutionMode::Full, ResolutionMode::Full, 1}}) {
    const auto out = imageload::at_resolution(develop, c.source, c.target);
    ASSERT_TRUE(out->device()) << c.factor;
    if (c.factor == 1) {
      EXPECT_EQ(out->device(), develop->device());
      continue;
    }
    ASSERT_EQ(out->width(), (w + c.factor - 1) / c.factor);
    ASSERT_EQ(out->height(), (h + c.factor - 1) / c.factor);
    const std::vector<float> got = download(*out->device());
    for (std::size_t k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (std::size_t y = 0; y < c.factor; ++y)
        for (std::size_t x = 0; x < c.factor; ++x) sum += values[(y * w + x) * 3 + k];
      EXPECT_NEAR(got[k], sum / (c.factor * c.factor), 1e-6) << c.factor;
    }
  }
  EXPECT_FALSE(develop->host_in_hand());
}

// A crop of a resident develop is cut on the device, a crop reaching past the frame keeps
// the part inside, and the whole frame shares the develop.
TEST_F(LoadOnDevice, CropsAreCutOnTheDevice) {
  const std::size_t w = 8, h = 6;
  const std::vector<float> values = random_values(w * h * 3, 0.0f, 1.0f, 4);
  const auto develop = imageload::Develop::from_device(upload(w, h, values), nullptr);
  struct Case {
    Extent extent;
    std::uint32_t x, y, width, height;
  };
  for (const Case& c : {Case{{2, 1, 3, 2}, 2, 1, 3, 2}, Case{{6, 4, 10, 10}, 6, 4, 2, 2}}) {
    CropCache cache;
    const auto crop = crop_develop(develop, c.extent, cache);
    ASSERT_TRUE(crop->develop->device()) << c.x;
    EXPECT_EQ(crop->x, c.x);
    EXPECT_EQ(crop->y, c.y);
    ASSERT_EQ(crop->develop->width(), c.width);
    ASSERT_EQ(crop->develop->height(), c.height);
    const std::vector<float> got = download(*crop->develop->device());
    for (std::uint32_t row = 0; row < c.height; ++row)
      for (std::uint32_t col = 0; col < c.width * 3; ++col)
        EXPECT_EQ(got[row * c.width * 3 + col], values[(c.y + row) * w * 3 + c.x * 3 + col]);
  }
  CropCache cache;
  EXPECT_EQ(crop_develop(develop, {0, 0, 8, 6}, cache)->develop, develop);
  EXPECT_FALSE(develop->host_in_hand());
}

}  // namespace
}  // namespace talvane::gpu::testing
