/*
 * Checks the baking of a lookup table: axes are laid out, every lattice combination becomes a
 * pixel of one square image, a computation maps that image in a single call, and the result
 * becomes the table. The axis and image helpers are tested on their own first, then bake_lut joins
 * them, with mix standing as a computation whose answer is known at each node. Later tests cover
 * the error path, the log text and the table store. The store test depends on its order of calls,
 * because its bake counter and the folder setting carry over from one call to the next.
 */
#include "film_simulation/tables/lut_bake.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "film_simulation/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "util/table_store.hpp"

namespace talvane::film_simulation {
namespace {

using ::testing::HasSubstr;
using testing::LogCapture;

// A computation that keeps every channel apart, so a mixed-up layout shows.
Result<HostFrame> mix(const HostFrame& in) {
  // The frame starts with undefined contents, so the loop has to write all three channels of each
  // pixel.
  HostFrame out = HostFrame::uninitialised(in.width(), in.height());
  auto s = in.values();
  auto d = out.values();
  for (std::size_t i = 0; i < s.size(); i += 3) {
    // Each output weights its inputs differently, so swapped axes or channels change the result:
    // (1, 2, 3) gives (1, 5, 7).
    d[i] = s[i];
    d[i + 1] = 2.0f * s[i + 1] + s[i];
    d[i + 2] = 3.0f * s[i + 2] - s[i + 1];
  }
  return out;
}

// A square image holds n³ pixels exactly when n is itself a square: n = k² gives side k³, so 36 =
// 6² gives 216, and 216² = 46656 = 36³.
TEST(LutBake, ReferenceSidesFillTheImageExactly) {
  for (auto [n, side] : {std::pair<std::uint64_t, std::size_t>{16, 64}, {36, 216}, {64, 512}, {121, 1331}})
    EXPECT_EQ(reference_side(n), side) << n;
}

TEST(LutBake, AxesRunFromZeroToTheBound) {
  for (std::uint64_t n : {16u, 36u, 64u}) {
    const auto pq = lut_axis_pq(n, 4.0f);
    const auto linear = lut_axis_linear(n, 4.0f);
    EXPECT_EQ(pq.front(), 0.0f);
    EXPECT_FLOAT_EQ(pq.back(), 4.0f);
    EXPECT_TRUE(std::is_sorted(pq.begin(), pq.end()));
    // 0.04 is one percent of the bound 4.0; for n = 16 the index tested is 7, by integer division.
    EXPECT_LT(pq[(n - 1) / 2], 0.04f) << "half the axis serves the lowest percent";
    EXPECT_FLOAT_EQ(linear[1], 4.0f / float(n - 1));
    EXPECT_FLOAT_EQ(linear.back(), 4.0f);
    // The table's warp brings every axis point back onto its node.
    const Lut3D t = Lut3D::new_pq(n, {0, 0, 0}, {4, 4, 4});
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(t.map_input_pq_fast(pq[i], 0), float(i), 5e-3f) << n << " " << i;
  }
}

// The sequential fill also records the index triple of each pixel, while the parallel one returns
// only the image; both must give identical values.
TEST(LutBake, ReferencePixelsHoldTheLatticeThirdChannelFastest) {
  const auto axis = lut_axis_linear(16, 15.0f);  // axis[i] = i
  LatticeRecord record;
  const HostFrame seq = fill_reference_sequential(axis, record);
  const HostFrame par = fill_reference_parallel(axis);
  ASSERT_EQ(seq.width(), 64u);
  ASSERT_EQ(record.size(), 4096u);
  EXPECT_TRUE(std::ranges::equal(seq.values(), par.values()));
  // Pixel 16² · 3 + 16 · 5 + 7.
  const std::size_t p = 256 * 3 + 16 * 5 + 7;
  // p is 768 + 80 + 7 = 855, which is row 13, column 23 of the 64-wide image, so the lattice order
  // runs on across row ends.
  EXPECT_FLOAT_EQ(seq.values()[3 * p], 3.0f);
  EXPECT_FLOAT_EQ(seq.values()[3 * p + 1], 5.0f);
  EXPECT_FLOAT_EQ(seq.values()[3 * p + 2], 7.0f);
  EXPECT_EQ(record[p], (std::array<std::uint32_t, 3>{3, 5, 7}));
}

TEST(LutBake, TablesHoldTheComputationAtTheLatticePoints) {
  for (bool parallel : {false, true}) {
    for (bool linear : {false, true}) {
      BakePlan plan{"[Test LUT]", "max_density", "reference density image", "test", 16, 4.0f, linear, parallel};
      auto table = bake_lut(plan, mix);
      ASSERT_TRUE(table) << table.error();
      EXPECT_EQ(table->uniform_grid, linear);
      const auto axis = linear ? lut_axis_linear(16, 4.0f) : lut_axis_pq(16, 4.0f);
      // Both corners catch an offset, and the triples of unequal indices catch swapped axes. On
      // the linear axis (1, 7, 12) reads inputs 0.2667, 1.8667 and 3.2, so its node holds 0.2667,
      // 4.0 and 7.7333.
      for (auto [i, j, k] : {std::array<std::size_t, 3>{0, 0, 0}, {15, 15, 15}, {1, 7, 12}, {14, 2, 9}}) {
        const auto node = table->node(i, j, k);
        // Exact equality holds because a node stores the computation's own output, with no
        // interpolation in between.
        EXPECT_EQ(node[0], axis[i]);
        EXPECT_EQ(node[1], 2.0f * axis[j] + axis[i]);
        EXPECT_EQ(node[2], 3.0f * axis[k] - axis[j]);
        // Read back at the lattice input, the table gives the same values.
        const auto read = table->apply_pixel({axis[i], axis[j], axis[k]}, true);
        // Reading back needs a tolerance, since the input passes through the single-precision warp
        // and may land slightly off its node.
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(read[c], node[c], 2e-3f) << i << j << k;
      }
    }
  }
}

TEST(LutBake, ComputationErrorsPassUnchanged) {
  BakePlan plan{"[Test LUT]", "max_density", "reference density image", "test", 16};
  auto table = bake_lut(plan, [](const HostFrame&) -> Result<HostFrame> { return fail("unknown illuminant 'X'"); });
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error(), "unknown illuminant 'X'");
}

TEST(LutBake, LogsTheStepsAndSampleValues) {
  // The capture has to exist before the bake, whose messages it collects.
  LogCapture log("talvane::film_simulation::lut");
  BakePlan plan{"[Stage7 LUT]", "max_density", "reference density image", "scanner conversion", 16, 4.0f, true};
  ASSERT_TRUE(bake_lut(plan, mix));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("[Stage7 LUT] Generating 16³ LUT (max_density=4.0)...\n"));
  EXPECT_THAT(text, HasSubstr("[Stage7 LUT] Creating reference density image: 64×64 (4096 pixels)...\n"));
  EXPECT_THAT(text, HasSubstr("[Stage7 LUT] Processing all grid points in one batch (scanner conversion)...\n"));
  EXPECT_THAT(text, HasSubstr("[Stage7 LUT] Extracting LUT values from batch result...\n"));
  // Only the end of the timing line is matched, as the duration differs from run to run.
  EXPECT_THAT(text, HasSubstr(" ms (4096 points)\n"));
  // Mid is entry (8, 8, 8): 8/15 · 4 = 2.1333 on every input.
  EXPECT_THAT(text, HasSubstr("[Stage7 LUT] Sample values: black=[0.0000, 0.0000, 0.0000], "
                              "mid=[2.1333, 6.4000, 4.2667], white=[4.0000, 12.0000, 8.0000]\n"));
}

// The store between two "processes": the table comes back on the plan's own axis (a
// uniform grid here), a failed bake keeps nothing, and the kind keeps two tables of one
// key apart.
TEST(LutBake, AStoredTableComesBackOnItsPlansAxisAndAFailedBakeKeepsNothing) {
  // Without a program fingerprint the test is skipped, since the reuse it checks cannot be relied
  // on.
  if (!program_fingerprint()) GTEST_SKIP() << "the test program carries no build ID";
  talvane::testing::TempDir dir;
  set_table_store_folder(dir.path());
  const BakePlan plan{"[Stage7 LUT]", "max_density", "reference density image", "scanner conversion", 16, 4.0f, true};
  int bakes = 0;
  const auto baking = [&](const BakeComputation& compute) {
    // The returned closure holds its own copy of compute, which arrives by reference from a
    // temporary; plan and the counter stay shared with the test body.
    return [&, compute] {
      ++bakes;
      return bake_lut(plan, compute);
    };
  };
  // The failure comes first, on the same kind and key as the calls below, so a stored failure
  // would show up in them.
  auto failed = stored_or_baked("scanner-table", 7, plan,
                                baking([](const HostFrame&) -> Result<HostFrame> { return fail("no light"); }));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no light");
  EXPECT_FALSE(std::filesystem::exists(stored_table_path(dir.path(), "scanner-table", 7)));

  auto first = stored_or_baked("scanner-table", 7, plan, baking(mix));
  ASSERT_TRUE(first) << first.error();
  auto read = stored_or_baked("scanner-table", 7, plan, baking(mix));
  ASSERT_TRUE(read) << read.error();
  // The failed call and the first good one each bake once; the third leaves the counter at 2.
  EXPECT_EQ(bakes, 2) << "the third call reads the table";
  EXPECT_EQ(read->data, first->data);
  EXPECT_EQ(read->pq, first->pq);
  EXPECT_TRUE(read->uniform_grid);
  EXPECT_EQ(read->input_max, first->input_max);

  ASSERT_TRUE(stored_or_baked("print-table", 7, plan, baking(mix)));
  EXPECT_EQ(bakes, 3) << "another kind is another table";
  // Clears the folder setting while the temporary directory still exists, so later tests do not
  // inherit its path.
  set_table_store_folder(std::nullopt);
}

}  // namespace
}  // namespace talvane::film_simulation
