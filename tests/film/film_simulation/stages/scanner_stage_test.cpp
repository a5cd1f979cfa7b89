/*
 * Checks that the scanner stage measures its output and the linear light of a print only when the
 * run carries a request slot, and that the table needed for the linear part is shared and stored.
 * The fixture keeps hold of the stage's caches, so a test can see which tables a run left behind.
 * The last test calls the table function directly, with a new memory cache for each simulated
 * process and one folder common to both.
 */
#include "film_simulation/stages/scanner_stage.hpp"

#include <algorithm>
#include <memory>
#include <numeric>

#include <gtest/gtest.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/core/frame.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/scan/calibrations.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "film_simulation/scan/scanner.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "support/library_profile.hpp"
#include "support/temp_dir.hpp"
#include "util/table_store.hpp"

namespace talvane::film_simulation::stages {
namespace {

std::shared_ptr<const film_data::Profile> stock(const char* id) { return talvane::testing::library_profile(id); }

// For a complete histogram of the 8 x 8 print this is 64, one count per pixel.
std::uint32_t total(const Histogram& h) { return std::accumulate(h.begin(), h.end(), 0u); }

// A scanner stage with caches of its own, reading an 8 x 8 print of one density.
struct ScanAnalysisWiring : ::testing::Test {
  std::shared_ptr<StageCache> output = std::make_shared<StageCache>(4);
  std::shared_ptr<LutCache> tables = std::make_shared<LutCache>(4);
  std::shared_ptr<LutCache> linear_tables = std::make_shared<LutCache>(4);
  std::unique_ptr<Stage> stage = make_scanner_stage(output, tables, linear_tables, 4);
  RunContext run;
  // One density everywhere puts all pixels in the same bin of each output channel, which makes the
  // expected counts exact.
  ImagePtr input = StageImage::host(uniform_frame(8, 8, {0.9f, 0.8f, 0.7f}));

  void SetUp() override {
    run.paper_profile = stock("kodak_supra_endura");
    stage->settings_mut().get<ScannerSettings>()->lut.enabled = false;  // the exact read-out
  }
  // The upstream key is always 42, so repeated calls within a test can reach the same cached
  // output. The clone gives the caller values independent of the cached image.
  HostFrame run_stage() {
    auto out = stage->process(run, input, 42, std::nullopt);
    EXPECT_TRUE(out) << out.error();
    return (*to_host(*out))->clone();
  }
};

TEST_F(ScanAnalysisWiring, ARunWithASlotIsMeasuredAndOneWithoutIsNot) {
  const HostFrame plain = run_stage();
  EXPECT_EQ(linear_tables->size(), 0u) << "no linear-scan table without a slot";

  // The run and the test share this object: the stage writes the analysis into it and the test
  // reads it from here.
  auto slot = std::make_shared<ScanAnalysisRequest>();
  run.scan_analysis = slot;
  const HostFrame measured = run_stage();
  EXPECT_TRUE(std::ranges::equal(measured.values(), plain.values())) << "measuring leaves the output alone";
  // The key is built from default settings although the fixture turned the lut off, so it must not
  // depend on that switch.
  const std::uint64_t table_key = linear_scan_lut_key_hash(build_scan_params(run, ScannerSettings{}));
  EXPECT_TRUE(linear_tables->contains(table_key));

  ASSERT_TRUE(slot->value);
  const ScanAnalysis& a = *slot->value;
  ASSERT_TRUE(a.linear && a.output_luminance && a.output_channels);
  EXPECT_EQ(total(*a.linear), 64u);
  EXPECT_EQ(total(*a.output_luminance), 64u);
  for (std::size_t c = 0; c < 3; ++c) {
    // Mirrors the binning under test: 0.5 * 256 gives bin 128, while 1.0 gives 256 and is held to
    // the last bin, 255.
    const auto bin = std::min<std::size_t>(static_cast<std::size_t>(std::clamp(plain.at(0, 0, c), 0.0f, 1.0f) * 256), 255);
    EXPECT_EQ((*a.output_channels)[c][bin], 64u) << "channel " << c;
  }
  EXPECT_EQ((*a.linear)[0], 0u) << "a mid print is not black in linear light";

  // The output now comes from the cache; the analysis is still published.
  slot->value.reset();
  run_stage();
  ASSERT_TRUE(slot->value);
  EXPECT_EQ(*slot->value->linear, *a.linear);
  // Still one table, so the repeated analysis reused it instead of adding another.
  EXPECT_EQ(linear_tables->size(), 1u);
}

// A later process (a fresh cache) reads the linear-scan table from the table store
// instead of baking it again, and says it bakes only when it does.
TEST(LinearScanTable, ALaterProcessReadsTheStoredTable) {
  if (!program_fingerprint()) GTEST_SKIP() << "the test program carries no build ID";
  talvane::testing::TempDir dir;
  set_table_store_folder(dir.path());
  RunContext run;
  run.paper_profile = stock("kodak_supra_endura");
  const ScanParams params = build_scan_params(run, ScannerSettings{});
  const std::uint64_t key = linear_scan_lut_key_hash(params);
  // The new LutCache is empty at each call, so a table can only come from the folder or from
  // baking. The captured text tells which of the two happened.
  const auto table_of_a_process = [&] {
    LutCache tables(4);
    ::testing::internal::CaptureStdout();
    std::shared_ptr<const Lut3D> table = get_or_bake_linear_scan_table(tables, key, params);
    return std::pair{table, ::testing::internal::GetCapturedStdout()};
  };
  // The order matters: the first call fills the folder that the second reads.
  const auto [baked, baking] = table_of_a_process();
  const auto [read, reading] = table_of_a_process();
  // Reset before the assertions, because a failing ASSERT leaves the test at once and the setting
  // would carry over into later tests.
  set_table_store_folder(std::nullopt);
  ASSERT_TRUE(baked && read);
  EXPECT_EQ(baking, "[Scan analysis] Baking 36^3 linear-scan LUT for " + params.profile->info.name + "...\n");
  EXPECT_EQ(reading, "");
  // The stored form must give back the table exactly, its grid kind and input range as well as its
  // data.
  EXPECT_EQ(read->data, baked->data);
  EXPECT_EQ(read->uniform_grid, baked->uniform_grid);
  EXPECT_EQ(read->input_max, baked->input_max);
}

}  // namespace
}  // namespace talvane::film_simulation::stages
