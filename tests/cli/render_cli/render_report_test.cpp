/*
 * Pins the text and the figures of the render report, the picture digest and the comparison of a
 * cut region with the whole frame. Nothing is rendered and no device is needed: the runs, pictures
 * and timestamps are made by hand, and the output goes to string streams. Much of the text is
 * compared to the character, so a change of spacing or rounding in the report has to be made here
 * too. The run records are filled by position: device timing, sweep value, milliseconds, digest
 * and what was redone.
 */
#include "render_cli/render_report.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "film_simulation/log_capture.hpp"

namespace talvane::render_cli {
namespace {

using image_processing::Rgba8Image;

// Each byte holds its own offset modulo 256, so a row or channel copied from the wrong place shows
// up as a wrong value.
Rgba8Image numbered(std::uint32_t w, std::uint32_t h) {
  Rgba8Image img{w, h, image_processing::PictureBytes(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = static_cast<std::uint8_t>(i);
  return img;
}

TEST(RenderDigest, Fnv1aOverEveryKthByte) {
  const std::vector<std::uint8_t> empty;
  // With no bytes to mix in, the result is the 64-bit FNV offset basis itself.
  EXPECT_EQ(render_digest(empty), 0xcbf29ce484222325ull);
  const std::vector<std::uint8_t> a = {'a'};
  EXPECT_EQ(render_digest(a), 0xaf63dc4c8601ec8cull);  // the published FNV-1a value of "a"
  // 200000 bytes: only the even ones count.
  std::vector<std::uint8_t> big(200000, 7), changed = big;
  // Offset 1 is skipped at this length, so the digest stays the same. The change is left in place,
  // and the different digest below can then come only from offset 2.
  changed[1] = 9;
  EXPECT_EQ(render_digest(big), render_digest(changed));
  changed[2] = 9;
  EXPECT_NE(render_digest(big), render_digest(changed));
}

TEST(RenderReport, OneRunPrintsNothingAndWarmFiguresSkipTheColdRun) {
  std::ostringstream one;
  const RunRecord single[] = {{std::nullopt, std::nullopt, 10.0, 1, Redo::None}};
  render_report(one, single, std::nullopt);
  EXPECT_EQ(one.str(), "");

  std::ostringstream three;
  // The first run is the cold one. The warm mean is (20.2 + 30.6) / 2 = 25.4, printed as 25, and
  // with the cold run counted in it would be about 150.
  const RunRecord runs[] = {{std::nullopt, std::nullopt, 400.4, 1, Redo::None},
                            {std::nullopt, std::nullopt, 20.2, 2, Redo::None},
                            {std::nullopt, std::nullopt, 30.6, 3, Redo::None}};
  render_report(three, runs, std::nullopt);
  EXPECT_EQ(three.str(), "\n=== RENDER, 3 runs ===\ncold  400 ms\nwarm  20 - 31 ms, mean 25  (20 31)\n");

  std::ostringstream swept;
  // The table prints the last eight hex digits of a digest, so 0x1234567890 becomes 34567890. Step
  // 2 follows the cold run and is not counted as a comparison, so step 3 against step 2 is the one
  // pair, and their digests agree. Without device timing the busy and span columns show a dash.
  const RunRecord steps[] = {{std::nullopt, 0.0f, 12.0, 0x1234567890ull, Redo::None},
                             {std::nullopt, 0.5f, 11.0, 5, Redo::Redeveloped},
                             {std::nullopt, 1.0f, 11.0, 5, Redo::Redecoded}};
  render_report(swept, steps, Sweep{"grain_amount", 0.0f, 1.0f, false});
  EXPECT_EQ(swept.str(),
            "\n=== SWEEP grain_amount 0 .. 1, 3 runs ===\n"
            "  run       value       ms     busy     span   digest    redo\n"
            "    1      0.0000       12        -        -  34567890  \n"
            "    2      0.5000       11        -        -  00000005  develop\n"
            "    3      1.0000       11        -        -  00000005  decode\n"
            "  1 of 1 warm steps rendered the same image as the step before\n"
            "cold  12 ms\nwarm  11 - 11 ms, mean 11  (11 11)\n");
}

TEST(RenderReport, DeviceLineAndTablesFromTheTimedRuns) {
  // The kernels' share comes from their times: spectral has 6 of 8 ms, which is 75 percent. The
  // last column of the pass list is a running sum, so scan ends at 6 + 2 = 8.00.
  RunTiming t{4, 8.04f, 9.5f, {{"spectral", 3, 6.0f}, {"scan", 1, 2.0f}}, {{"spectral", 6.0f}, {"scan", 2.0f}}};
  // The second run is warm but has no timing, so the device line lists a single figure.
  const RunRecord runs[] = {{std::nullopt, std::nullopt, 50.0, 1, Redo::None},
                            {std::nullopt, std::nullopt, 10.0, 2, Redo::None},
                            {t, std::nullopt, 12.0, 3, Redo::None}};
  std::ostringstream err;
  render_report(err, runs, std::nullopt);
  const std::string text = err.str();
  EXPECT_NE(text.find("device  busy 8.0 - 8.0 ms, span 9.5 - 9.5, 4 passes  (8)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  spectral                   6.00      3    75\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   2  scan                       2.00     8.00\n"), std::string::npos) << text;
}

// Timestamps that the device delivers on the `ready`-th read, or never.
class LateTimestamps final : public film_simulation::FrameTimestamps {
 public:
  explicit LateTimestamps(int ready) : ready_(ready) {}
  std::optional<film_simulation::TimestampSummary> read() override {
    // Counts the call before comparing, so `ready` is 1 for the first read, and -1 is never
    // reached.
    if (++reads != ready_) return std::nullopt;
    // Spectral ran twice, and its 6.0 and 0.5 ms add up to the 6.5 of its label. The lists are
    // filled just before the summary is returned, so a reader must not use them after an empty
    // result.
    per_pass = {{"spectral", 6.0f}, {"scan", 2.0f}, {"spectral", 0.5f}};
    per_label = {{"spectral", 6.5f, 2}, {"scan", 2.0f, 1}};
    return film_simulation::TimestampSummary{3, 8.5f, 9.25f};
  }
  int reads = 0;

 private:
  int ready_;
};

TEST(RunTiming, TheDevicesTimestampsAreWaitedForOrMissedWithAWarning) {
  {
    // The inner block ends this capture before the second one starts.
    film_simulation::testing::LogCapture log("talvane::render_cli");
    LateTimestamps stamps(3);
    // The five seconds are an upper limit. The wait ends as soon as a read delivers.
    const auto timing = collect_run_timing(stamps, std::chrono::seconds(5));
    ASSERT_TRUE(timing) << "delivered on the third poll";
    EXPECT_EQ(stamps.reads, 3);
    EXPECT_EQ(timing->passes, 3u);
    EXPECT_FLOAT_EQ(timing->busy, 8.5f);
    EXPECT_FLOAT_EQ(timing->span, 9.25f);
    ASSERT_EQ(timing->kernels.size(), 2u);
    EXPECT_EQ(timing->kernels[0].label, "spectral");
    EXPECT_EQ(timing->kernels[0].calls, 2u);
    EXPECT_FLOAT_EQ(timing->kernels[0].ms, 6.5f);
    ASSERT_EQ(timing->pass_list.size(), 3u);
    EXPECT_EQ(timing->pass_list[2].label, "spectral");
    EXPECT_FLOAT_EQ(timing->pass_list[2].ms, 0.5f);
    EXPECT_EQ(log.text(), "");
  }
  film_simulation::testing::LogCapture log("talvane::render_cli");
  LateTimestamps never(-1);
  EXPECT_FALSE(collect_run_timing(never, std::chrono::milliseconds(20)));
  EXPECT_GE(never.reads, 2) << "polled until the wait ran out";
  EXPECT_EQ(log.text(), "the device never delivered its timestamps\n");
}

TEST(CutRender, CopiesTheInnerRows) {
  const auto img = numbered(4, 3);
  // Both extents are in the same coordinates, so the cut starts at column 1 and row 1 of the
  // picture. That is byte (1 * 4 + 1) * 4 = 20, and the next row starts 16 bytes later at 36.
  const auto cut = cut_render(img, Extent{10, 20, 4, 3}, Extent{11, 21, 2, 2});
  ASSERT_EQ(cut.width, 2u);
  ASSERT_EQ(cut.height, 2u);
  const std::vector<std::uint8_t> row1(img.bytes.begin() + 20, img.bytes.begin() + 28);
  EXPECT_EQ(std::vector<std::uint8_t>(cut.bytes.begin(), cut.bytes.begin() + 8), row1);
  const std::vector<std::uint8_t> row2(img.bytes.begin() + 36, img.bytes.begin() + 44);
  EXPECT_EQ(std::vector<std::uint8_t>(cut.bytes.begin() + 8, cut.bytes.end()), row2);
  // Columns 3 and 4 are asked for, but the picture ends at column 3. The program must stop there
  // instead of reading past the row.
  EXPECT_DEATH(cut_render(img, Extent{0, 0, 4, 3}, Extent{3, 0, 2, 1}), "is not inside");
}

TEST(CompareRoi, BandsByDistanceFromTheEdge) {
  auto a = numbered(20, 20);
  auto b = a;
  // The centre pixel (distance 9, band 8-32) moves by 3 in red; a corner by 1 in green.
  b.bytes[(10 * 20 + 10) * 4] += 3;
  // The changed bytes hold small values, so adding to them does not wrap around.
  b.bytes[1] += 1;
  b.bytes[3] += 50;  // alpha is not compared
  std::ostringstream err;
  compare_roi(err, a, b);
  // There are 20 * 20 * 3 = 1200 channels, and 2 of them moved, which is 0.1667 percent. The
  // pixels at least 8 from the edge form a square of 4 x 4, or 48 channels, and the other 1152 are
  // in the first band. A band without channels prints zeros instead of dividing by zero.
  EXPECT_EQ(err.str(),
            "      whole ROI:  max 3 levels, 0.1667% of channels moved, 0.0833% past 1\n"
            "      by distance from the ROI edge (px):\n"
            "        0-8       max 1   moved   0.0868%   past 1   0.0000%   (1152 channels)\n"
            "        8-32      max 3   moved   2.0833%   past 1   2.0833%   (48 channels)\n"
            "        32-128    max 0   moved   0.0000%   past 1   0.0000%   (0 channels)\n"
            "        128+      max 0   moved   0.0000%   past 1   0.0000%   (0 channels)\n");
  EXPECT_EQ(isolate_note(std::nullopt), "      everything at once, nothing pinned");
  EXPECT_EQ(isolate_note(IsolateKind::Context), "      isolating context, the others pinned to identity");
}

}  // namespace
}  // namespace talvane::render_cli
