// --set and --sweep on the render command and the LUT export.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"

namespace talvane::render_cli {
namespace {

using talvane::testing::run_program;
using talvane::testing::TempDir;

// Fills a 40 x 30 three-channel 8-bit PNG with a repeating ramp. Sample i is i * 11 modulo 256, so
// sample 24 is 264 - 256 = 8. The contents are the same on each call, so two renders of the file
// differ only through their command lines.
void write_source(const std::filesystem::path& path) {
  std::vector<std::uint16_t> samples(std::size_t{40} * 30 * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 11) % 256);
  talvane::testing::write_png(path, 40, 30, 3, 8, samples);
}

TEST(RenderSet, AssignmentsReachTheRender) {
  const TempDir dir;
  write_source(dir / "in.png");
  const auto plain = run_program({"--render", (dir / "in.png").string(), (dir / "a.png").string(), "--repeat", "2"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Same source and same repeat count as the plain run, so the assignments are the only input that
  // changes. Each one needs its own --set flag.
  const auto set = run_program({"--render", (dir / "in.png").string(), (dir / "b.png").string(), "--repeat", "2",
                                "--set", "grain_amount=0.5", "--set", "dir_enabled=0", "--set", "print_exposure=2"});
  ASSERT_EQ(set.status, 0) << set.err;
  // The digest column of the timing report differs once the look does.
  const auto digests = [](const std::string& err) { return err.substr(err.find("=== RENDER")); };
  EXPECT_NE(digests(plain.err), digests(set.err));
}

TEST(RenderSet, RefusedAssignmentsEndTheCommand) {
  const TempDir dir;
  write_source(dir / "in.png");
  // The flag with its argument, the exit status expected, and the text that must close the error
  // output.
  struct Case {
    std::vector<std::string> set;
    int status;
    std::string err;
  };
  // An unknown control ends with status 1 under --set but with status 2 under --sweep. The
  // crop_ratio case also pins the list of options, so adding or renaming an option there means
  // changing this text.
  const Case cases[] = {
      {{"--set", "nope=1"}, 1, "ERROR: --set: no control named nope\n"},
      {{"--set", "scatter_core=1"}, 1, "ERROR: --set: scatter_core takes no single value\n"},
      {{"--set", "crop_ratio=9"}, 1, "ERROR: crop_ratio has no option 9\noptions: 0 Free, 1 1:1, 2 4:3, 3 3:2, 4 16:9, 5 5:4, 6 Custom\n"},
      // A malformed assignment stops the command in its own words.
      {{"--set", "iso_border=inf"}, 1, "--set iso_border: inf is not a finite number\n"},
      {{"--set", "grain_amount"}, 1, "--set: expected id=value, got grain_amount\n"},
      {{"--sweep", "nope=0..1"}, 2, "ERROR: --sweep: no control named nope\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{"--render", (dir / "in.png").string(), (dir / "o.png").string()};
    // The flag and its argument go in after the two paths, as separate arguments.
    argv.insert(argv.end(), c.set.begin(), c.set.end());
    const auto run = run_program(argv);
    // Element 1 is the assignment itself, which tells the cases apart when one fails.
    EXPECT_EQ(run.status, c.status) << c.set[1];
    // Only the end is compared: other lines may come before the refusal, but nothing may follow
    // it.
    EXPECT_TRUE(run.err.ends_with(c.err)) << run.err;
  }
}

TEST(RenderSet, SweepStepsTheControlAndReportsEachRun) {
  const TempDir dir;
  write_source(dir / "in.png");
  // Three runs over -1..1 include both ends, so the step is (1 - -1) / (3 - 1) = 1 and the values
  // are -1, 0 and 1.
  const auto run = run_program({"--render", (dir / "in.png").string(), (dir / "s.png").string(), "--sweep",
                                "print_exposure=-1..1", "--repeat", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The newlines at both ends make each text match a whole line, so a value printed with extra
  // digits would not pass.
  for (const char* line : {"\n[render] run 1 of 3: print_exposure = -1\n", "\n[render] run 2 of 3: print_exposure = 0\n",
                           "\n[render] run 3 of 3: print_exposure = 1\n", "\n=== SWEEP print_exposure -1 .. 1, 3 runs ===\n"})
    EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
  // Each run of a sweep has its own setting, so none may be reported as a warm repeat of the one
  // before.
  EXPECT_EQ(run.err.find("warm run"), std::string::npos);
}

// With --gesture every step of the sweep but the last is a step inside a gesture, which
// measures no colours; without it every analysed step does.
TEST(RenderSet, AGestureMeasuresTheColoursOfItsLastStepAlone) {
  const TempDir dir;
  write_source(dir / "in.png");
  // Counts the occurrences of a text by restarting the search one character past each hit, until
  // find returns npos.
  const auto count = [](const std::string& text, std::string_view line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  // The same sweep runs twice. Without the gesture the colours are expected three times, with it
  // once; the tone count stays at three both times.
  for (const bool gesture : {false, true}) {
    std::vector<std::string> argv{"--render", (dir / "in.png").string(), (dir / "g.png").string(), "--sweep",
                                  "grain_amount=0..1", "--repeat", "3", "--analyse"};
    if (gesture) argv.emplace_back("--gesture");
    const auto run = run_program(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    // Both streams are joined, so the count does not depend on which of them carries the analysis
    // lines.
    EXPECT_EQ(count(run.out + run.err, "[analysis] colours: "), gesture ? 1u : 3u) << run.out << run.err;
    EXPECT_EQ(count(run.out + run.err, "[analysis] tone: "), 3u) << "the tone is measured on every step";
    EXPECT_EQ(count(run.out + run.err, "the colours were never brought home"), 0u);
  }
}

// The steps of a sweep over a print control answer every stage above the enlarger from
// its cache: the grain, computed on the first step, is never computed again. On the host,
// where the grain says when it is computed.
TEST(RenderSet, SweepStepsAnswerTheStagesAboveTheChangeFromTheirCaches) {
  const TempDir dir;
  write_source(dir / "in.png");
  // The grain has to be switched on, or its stage would have nothing to log. The swept control
  // must act below the grain, since a change above it would rightly compute the grain again.
  const auto run = run_program({"--render", (dir / "in.png").string(), (dir / "s.png").string(), "--set",
                                "grain_enabled=1", "--set", "gpu=0", "--sweep", "print_exposure=-1..1", "--repeat",
                                "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string grain = "[Stage 7] Applying grain";
  // The first hit has to exist before its absence later means anything: with no grain line at all,
  // the second search would pass without proving that a cache was used.
  const auto first = run.out.find(grain);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(grain, first + 1), std::string::npos) << run.out;
}

TEST(RenderSet, ADevelopmentSettingSweptRedevelopsThePicture) {
  const TempDir dir;
  write_source(dir / "in.png");
  // Two runs take the two ends, 0.5 and 1.5, so the second needs a different development from the
  // first. Denoising is enabled so that its strength matters.
  const auto run = run_program({"--render", (dir / "in.png").string(), (dir / "d.png").string(), "--set",
                                "denoise_enabled=1", "--sweep", "denoise_strength=0.5..1.5", "--repeat", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("[render] re-developed in "), std::string::npos) << run.err;
}

TEST(ExportLutSet, AssignmentsReachTheBakedLook) {
  const TempDir dir;
  const auto path = (dir / "a.cube").string();
  // lut_size is given as an option index, not as a number of points: option 0 yields 17 points a
  // side, and 17 * 17 * 17 = 4913 nodes. Grain is enabled so that the export has something to name
  // as left out of the LUT.
  const auto run = run_program({"--export-lut", path, "--set", "grain_enabled=1", "--set", "lut_size=0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("[lut] not in the LUT: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Grain"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[lut] 4913 nodes in "), std::string::npos) << run.out;  // 17 points a side

  const auto unknown = run_program({"--export-lut", path, "--set", "nope=1"});
  EXPECT_EQ(unknown.status, 1);
  // The whole error output is compared here, not just its end, so the export may print nothing
  // else on stderr when it refuses an assignment.
  EXPECT_EQ(unknown.err, "--export-lut: --set: no control named nope\n");
}

}  // namespace
}  // namespace talvane::render_cli
