// Exposure fusion's resampling on the device against the host: the reference grid sampled
// down and up, the model applied to whole frames and to rectangles placed in the picture,
// with saturation compensation and with gains past the clamp, and the untouched mix that
// must return the frame bit for bit.
#include "gpu/fusion.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gpu/gpu_fixture.hpp"
#include "gpu/image.hpp"

namespace talvane::gpu::testing {
namespace {

namespace fs = film_simulation;
namespace ef = film_simulation::exposure_fusion;

// Linear light from deep shadow to past white, with a black patch and a negative channel.
std::vector<float> scene(std::size_t w, std::size_t h, unsigned seed) {
  // The random values are drawn first and then reused as per-channel factors: each is shifted to
  // between 0.5 and 1.5 and multiplied by its column's level, so pixels vary in colour as well as
  // brightness.
  std::vector<float> v = random_values(w * h * 3, 0.0f, 1.0f, seed);
  for (std::size_t i = 0; i < w * h; ++i) {
    // A ramp in stops along the row, the same on each line: column 0 has level 2^-10, and at a
    // width of 50 the last column has 2^(-10 + 12 * 49 / 50) = 2^1.76, about 3.4.
    const float level = std::exp2(-10.0f + 12.0f * static_cast<float>(i % w) / static_cast<float>(w));
    for (std::size_t c = 0; c < 3; ++c) v[3 * i + c] = level * (0.5f + v[3 * i + c]);
  }
  v[0] = v[1] = v[2] = 0.0f;
  v[5] = -0.01f;
  return v;
}

// Slopes lie between -0.95 and 0.3 and offsets within the spread on either side of 0. The second
// seed differs so that the offsets don't follow the slopes.
fs::FusionModel random_model(std::size_t columns, std::size_t rows, float spread, unsigned seed) {
  const auto a = random_values(columns * rows, -0.95f, 0.3f, seed);
  const auto b = random_values(columns * rows, -spread, spread, seed + 1);
  // The grids take rows before columns, the reverse of this function's own parameters.
  return {{rows, columns, a}, {rows, columns, b}};
}

// The tolerance is absolute up to a magnitude of 1 and relative above it: a wanted 0.5 allows
// 2e-5, a wanted 4 allows 8e-5. A failed assertion leaves only this helper, so the calling test
// goes on to its next case.
void expect_near_host(const std::vector<float>& got, std::span<const float> want, const char* name) {
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 2e-5f * std::max(1.0f, std::fabs(want[i]))) << name << " at " << i;
}

class FusionOnDevice : public Gpu {};

TEST_F(FusionOnDevice, TheReferenceMatchesTheHost) {
  struct Case {
    const char* name;
    std::size_t width, height, columns, rows;
  };
  // Neither 50 / 16 nor 30 / 11 is whole, so cells straddle pixel borders, and the second case has
  // more cells than pixels both ways.
  const Case cases[] = {
      {"sampled down", 50, 30, 16, 11},
      {"sampled up", 20, 12, 37, 23},
      {"one pixel", 1, 1, 8, 8},
  };
  for (const Case& c : cases) {
    const auto values = scene(c.width, c.height, 3);
    const fs::FusionGrid want = fs::fusion_reference(HostFrame::from_values(c.width, c.height, values), c.columns, c.rows);
    const auto frame = upload(c.width, c.height, values);
    ASSERT_TRUE(frame);
    auto grid = fusion_reference_on_device(gpu(), *frame, static_cast<std::uint32_t>(c.columns),
                                           static_cast<std::uint32_t>(c.rows));
    ASSERT_TRUE(grid) << c.name << ": " << grid.error();
    // The length is in bytes, one 4-byte float per cell: 16 x 11 cells take 704 bytes and give 176
    // values.
    auto got = read_buffer_f32(gpu(), *grid->buffer, c.columns * c.rows * 4);
    ASSERT_TRUE(got) << got.error();
    expect_near_host(*got, want.values, c.name);
  }
}

TEST_F(FusionOnDevice, TheModelAppliesAsOnTheHost) {
  struct Case {
    const char* name;
    std::size_t width, height;
    ef::Placement placement;
    float spread, keep, amount, saturation;
  };
  // A placement is the picture's size, then the frame's offset in it: the 21 x 13 rectangle covers
  // columns 50 to 70 and rows 40 to 52 of a 90 x 60 picture. Only the last case has offsets as
  // large as 40.
  const Case cases[] = {
      {"the whole frame", 45, 31, {45, 31, 0, 0}, 1.0f, 0.2f, 0.8f, 1.0f},
      {"a rectangle of the picture", 21, 13, {90, 60, 50, 40}, 1.0f, 0.0f, 1.0f, 1.0f},
      {"saturation compensated", 33, 20, {33, 20, 0, 0}, 1.0f, 0.3f, 0.7f, 1.4f},
      {"gains past the clamp", 17, 19, {17, 19, 0, 0}, 40.0f, 0.0f, 1.0f, 0.8f},
  };
  for (const Case& c : cases) {
    const auto values = scene(c.width, c.height, 9);
    // The model stays at 12 x 9 cells, coarser than each frame here, so its coefficients must be
    // interpolated between cells.
    const fs::FusionModel model = random_model(12, 9, c.spread, 21);
    const HostFrame want = fs::fusion_apply(HostFrame::from_values(c.width, c.height, values), model, c.placement,
                                            c.keep, c.amount, c.saturation);
    const auto frame = upload(c.width, c.height, values);
    ASSERT_TRUE(frame);
    auto field = upload_fusion_model(gpu(), model);
    ASSERT_TRUE(field) << field.error();
    auto out = fusion_resample(gpu(), *frame, *field, c.placement, c.keep, c.amount, c.saturation);
    ASSERT_TRUE(out) << c.name << ": " << out.error();
    expect_near_host(download(**out), want.values(), c.name);
  }
}

// Compared with the input itself, without a tolerance. The model's offsets and the saturation of
// 1.7 are far from neutral, so any trace of them in the output would show.
TEST_F(FusionOnDevice, NoMixLeavesTheFrameBitForBit) {
  const std::size_t w = 23, h = 11;
  const auto values = scene(w, h, 4);
  auto field = upload_fusion_model(gpu(), random_model(8, 8, 2.0f, 5));
  ASSERT_TRUE(field) << field.error();
  const auto frame = upload(w, h, values);
  ASSERT_TRUE(frame);
  auto out = fusion_resample(gpu(), *frame, *field, {w, h, 0, 0}, 1.0f, 0.0f, 1.7f);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(download(**out), values);
}

// A reference grid of log2 luminance from deep shadow to bright highlights, with texture.
fs::FusionGrid reference_grid(std::size_t columns, std::size_t rows) {
  // Half a stop of noise either way on a ramp that starts at -9 and stays below 2, so the values
  // lie between -9.5 and 2.5.
  const auto noise = random_values(columns * rows, -0.5f, 0.5f, 13);
  fs::FusionGrid g = fs::FusionGrid::filled(rows, columns, 0.0f);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c)
      g.at(r, c) = -9.0f + 11.0f * static_cast<float>(c) / static_cast<float>(columns) + noise[r * columns + c];
  return g;
}

TEST_F(FusionOnDevice, TheFitMatchesTheHost) {
  struct Case {
    const char* name;
    std::size_t columns, rows;
    fs::FusionParams params;
  };
  fs::FusionParams narrow;
  narrow.width = 0.004f;  // the weights underflow away from the exposures' mid-grey
  fs::FusionParams flat_slope;
  flat_slope.local_contrast = 1.0f;
  fs::FusionParams one_level;
  one_level.levels = 0;
  // Apart from the first case, each changes a single parameter from its default.
  const Case cases[] = {
      {"four levels", 70, 45, fs::FusionParams{}},
      {"underflowing weights", 41, 37, narrow},
      {"no local slope", 33, 29, flat_slope},
      {"levels 0", 30, 20, one_level},
  };
  for (const Case& c : cases) {
    const fs::FusionGrid reference = reference_grid(c.columns, c.rows);
    const fs::FusionModel want = fs::fuse_exposures(reference, c.params);
    // The host's grid is uploaded as it is, so a difference found here comes from the fit and not
    // from the device's own reference pass.
    auto field = upload_storage(gpu(), std::span<const float>(reference.values));
    ASSERT_TRUE(field) << field.error();
    const Field grid{static_cast<std::uint32_t>(c.columns), static_cast<std::uint32_t>(c.rows), 1, std::move(*field)};
    auto model = fusion_fit_on_device(gpu(), grid, c.params);
    ASSERT_TRUE(model) << c.name << ": " << model.error();
    // The size is settled before reading, because the read length below comes from the host's
    // model.
    ASSERT_EQ(model->width, want.a.columns) << c.name;
    ASSERT_EQ(model->height, want.a.rows) << c.name;
    // Each cell holds two floats, the slope and then the offset, hence 8 bytes and the indices 2 *
    // i and 2 * i + 1.
    auto got = read_buffer_f32(gpu(), *model->buffer, want.a.values.size() * 8);
    ASSERT_TRUE(got) << got.error();
    for (std::size_t i = 0; i < want.a.values.size(); ++i) {
      ASSERT_NEAR((*got)[2 * i], want.a.values[i], 1e-4f) << c.name << " slope at " << i;
      ASSERT_NEAR((*got)[2 * i + 1], want.b.values[i], 1e-4f * std::max(1.0f, std::fabs(want.b.values[i])))
          << c.name << " offset at " << i;
      // With this setting the slope must be exactly 0, which the tolerance above would not prove.
      if (c.params.local_contrast == 1.0f) ASSERT_EQ((*got)[2 * i], 0.0f) << c.name;
    }
  }
}

TEST_F(FusionOnDevice, AFlatMidGreyFrameGetsNoGain) {
  const std::size_t w = 300, h = 8;  // a reference of 2048 x 54 cells
  const std::vector<float> values(w * h * 3, 0.184f);
  const auto frame = upload(w, h, values);
  ASSERT_TRUE(frame);
  // The two mix weights add up to 1, so a gain of 1 gives back the input: 0.25 * 0.184 + 0.75 *
  // 0.184 = 0.184.
  auto fused = fuse_exposures_on_device(gpu(), *frame, fs::FusionParams{}, 0.25f, 0.75f, 1.0f);
  ASSERT_TRUE(fused) << fused.error();
  for (float v : download(*fused->image)) ASSERT_NEAR(v, 0.184f, 1e-5f);
  // Widening the first factor makes the whole product 64-bit.
  auto model = read_buffer_f32(gpu(), *fused->model.buffer, std::uint64_t{fused->model.width} * fused->model.height * 8);
  ASSERT_TRUE(model) << model.error();
  // Steps over the pairs and checks the offsets alone.
  for (std::size_t i = 0; i < model->size(); i += 2) ASSERT_NEAR((*model)[i + 1], 0.0f, 1e-5f) << i;
}

}  // namespace
}  // namespace talvane::gpu::testing
