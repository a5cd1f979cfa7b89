/*
 * Exercises a pool that lends and takes back spectral buffers, 2D planes and host frames. A pool
 * is first fitted to a render's height and width; after that, buffers of that shape are handed out
 * and returned ones are kept up to a maximum per kind, the latest coming out first. Reused buffers
 * keep their old values, and only new ones are zeroed. Fitting to another size or turning pooling
 * off empties the pool, and spectral buffers of large frames cover only a strip of rows.
 */
#include "film_simulation/core/buffer_pool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "film_simulation/log_capture.hpp"

namespace talvane::film_simulation::testing {
namespace {

constexpr const char* kTarget = "talvane::film_simulation::buffer_pool";

TEST(BufferPool, AllocatesZeroedBuffersOfTheFrameSize) {
  BufferPool pool;
  EXPECT_EQ(pool.height(), 0u);
  EXPECT_EQ(pool.max_spectral(), 4u);
  EXPECT_EQ(pool.max_temp_2d(), 8u);
  pool.fit(100, 200, true);
  LogCapture log(kTarget);
  SpectralBuffer s = pool.take_spectral();
  // 100 x 200 x 81 floats of 4 bytes are 6,480,000 bytes, which is 6 whole units of 2^20.
  EXPECT_EQ(log.text(), "[BufferPool] Allocating new spectral buffer 100×200×81 (~6 MB)\n");
  EXPECT_EQ(s.rows, 100u);
  EXPECT_EQ(s.width, 200u);
  EXPECT_EQ(s.values.size(), 100u * 200 * 81);
  EXPECT_TRUE(std::all_of(s.values.begin(), s.values.end(), [](float v) { return v == 0.0f; }));
  Plane p = pool.take_temp_2d();
  EXPECT_EQ(p.height, 100u);
  EXPECT_EQ(p.width, 200u);
  EXPECT_TRUE(std::all_of(p.values.begin(), p.values.end(), [](float v) { return v == 0.0f; }));
}

TEST(BufferPool, KeepsAtMostItsMaximaAndTheValuesLeftInThem) {
  BufferPool pool;
  pool.fit(4, 5, true);
  for (int i = 0; i < 5; ++i) {
    // Each buffer is filled with its own number, so the value read back tells which one was kept.
    SpectralBuffer s{4, 5, PlaneValues(4 * 5 * 81, static_cast<float>(i))};
    pool.give_spectral(std::move(s));
  }
  EXPECT_EQ(pool.pooled_spectral(), 4u);
  // Of the buffers 0 to 4 the last finds the pool full and is dropped, so 3 is on top. In the same
  // way the planes below end with 7 on top, as number 8 is the ninth.
  EXPECT_EQ(pool.take_spectral().values[0], 3.0f);  // the most recently returned first
  for (int i = 0; i < 9; ++i) pool.give_temp_2d(Plane{4, 5, PlaneValues(20, static_cast<float>(i))});
  EXPECT_EQ(pool.pooled_temp_2d(), 8u);
  EXPECT_EQ(pool.take_temp_2d().values[19], 7.0f);
  pool.clear();
  EXPECT_EQ(pool.pooled_spectral(), 0u);
  EXPECT_EQ(pool.pooled_temp_2d(), 0u);
  // clear drops the buffers but leaves the fitted size.
  EXPECT_EQ(pool.height(), 4u);
  pool.clear();  // an empty pool stays empty
  EXPECT_EQ(pool.pooled_spectral(), 0u);
}

TEST(BufferPool, FramesOfTheFrameSizeAreKeptUpToTheirMaximum) {
  BufferPool pool;
  pool.fit(4, 5, true);
  const HostFrame fresh = pool.take_frame();
  EXPECT_EQ(fresh.width(), 5u);
  EXPECT_EQ(fresh.height(), 4u);
  for (float mark : {1.0f, 2.0f, 3.0f}) {
    // zeros takes width before height, the reverse of fit, so this frame does match the 4 x 5 fit.
    HostFrame f = HostFrame::zeros(5, 4);
    f.at(0, 0, 0) = mark;
    pool.give_frame(std::move(f));
  }
  pool.give_frame(HostFrame::zeros(4, 5));  // another shape
  EXPECT_EQ(pool.pooled_frames(), BufferPool::kMaxFrames);
  // The frame marked 3 came when the pool was full, so 2 is the latest one kept.
  EXPECT_EQ(pool.take_frame().at(0, 0, 0), 2.0f) << "the most recently returned first, values as left";
  pool.fit(5, 4, true);
  EXPECT_EQ(pool.pooled_frames(), 0u) << "a new size drops them";
}

TEST(BufferPool, DropsBuffersOfAnotherShape) {
  BufferPool pool;
  pool.fit(200, 100, true);
  LogCapture log(kTarget);
  // Height and width are swapped, so the number of values is right and only the shape can give the
  // mismatch away.
  pool.give_spectral(SpectralBuffer{100, 200, PlaneValues(100 * 200 * 81, 0.0f)});
  pool.give_temp_2d(Plane{100, 200, PlaneValues(100 * 200, 0.0f)});
  EXPECT_EQ(log.text(),
            "[BufferPool] WARNING: Spectral buffer dimension mismatch (100, 200, 81) != (200, 100, 81), dropping\n"
            "[BufferPool] WARNING: Temp 2D buffer dimension mismatch (100, 200) != (200, 100), dropping\n");
  EXPECT_EQ(pool.pooled_spectral(), 0u);
  EXPECT_EQ(pool.pooled_temp_2d(), 0u);
}

TEST(BufferPool, FittingToARender) {
  struct Case {
    const char* what;
    std::size_t height, width;
    bool pooling;
    std::size_t kept;
  };
  const Case cases[] = {
      {"same size", 4, 5, true, 1},
      {"new size", 5, 4, true, 0},
      {"pooling off", 4, 5, false, 0},
  };
  for (const auto& c : cases) {
    BufferPool pool;
    // Each case starts with one plane and one spectral buffer in the pool; the second fit decides
    // whether they stay.
    pool.fit(4, 5, true);
    pool.give_temp_2d(Plane{4, 5, PlaneValues(20, 0.0f)});
    pool.give_spectral(SpectralBuffer{4, 5, PlaneValues(4 * 5 * 81, 0.0f)});
    pool.fit(c.height, c.width, c.pooling);
    EXPECT_EQ(pool.pooled_temp_2d(), c.kept) << c.what;
    EXPECT_EQ(pool.pooled_spectral(), c.kept) << c.what;
    // The size is taken over even when pooling is off.
    EXPECT_EQ(pool.height(), c.height) << c.what;
  }
}

TEST(BufferPool, LargeFramesGetSpectralStripsNotWholeFrames) {
  BufferPool pool;
  pool.fit(4000, 6000, true);
  const std::size_t rows = pool.spectral_rows();
  EXPECT_GE(rows, 1u);
  // A row takes 6000 * 81 * 4 = 1,944,000 bytes, so 4000 rows need more than 32 bits can count;
  // the 64-bit factor keeps the product from wrapping.
  EXPECT_LE(std::uint64_t{rows} * 6000 * 81 * 4, BufferPool::kSpectralStripBytes);
  EXPECT_LT(rows, 4000u);
  {
    LogCapture log(kTarget);
    SpectralBuffer s = pool.take_spectral();
    EXPECT_EQ(s.rows, rows);
    // The expected text is worked out from rows, so it follows a change of the strip budget. 324
    // is 81 values of 4 bytes.
    EXPECT_EQ(log.text(), "[BufferPool] Allocating new spectral buffer " + std::to_string(rows) + "×6000×81 (~" +
                              std::to_string((rows * 6000 * 324) >> 20) + " MB)\n");
    pool.give_spectral(std::move(s));
    EXPECT_EQ(pool.pooled_spectral(), 1u);
  }
  // The strips cover every row once, in order.
  std::size_t next = 0;
  for (const RowRange& r : pool.spectral_strips()) {
    // Each strip starts where the one before ended, so neither a gap nor an overlap gets through.
    EXPECT_EQ(r.first, next);
    EXPECT_GE(r.count, 1u);
    EXPECT_LE(r.count, rows);
    next += r.count;
  }
  EXPECT_EQ(next, 4000u);

  // A frame that fits is one strip; a row wider than the budget is a strip of one row.
  pool.fit(100, 200, true);
  ASSERT_EQ(pool.spectral_strips().size(), 1u);
  EXPECT_EQ(pool.spectral_strips()[0].count, 100u);
  pool.fit(3, 300000, true);
  // One row here needs 300000 * 324 = 97,200,000 bytes. The count does not fall to 0, so the 3
  // rows make 3 strips.
  EXPECT_EQ(pool.spectral_rows(), 1u);
  EXPECT_EQ(pool.spectral_strips().size(), 3u);
}

}  // namespace
}  // namespace talvane::film_simulation::testing
