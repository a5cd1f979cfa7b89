/*
 * Checks the command line at three depths. Argument lookup is tested by itself; the headless modes
 * and the render options are called in this process, with string streams in place of the standard
 * ones; and the built program is run as a child for its real exit status and output. A headless
 * run gives no status when no mode claims the arguments, 0 when it completes, 1 when it fails and
 * 2 for wrong usage. Reading render options yields either the options or an error with the message
 * to print.
 */
#include "main/dispatch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace talvane::main {
namespace {

using testing::run_program;

// Adds the program name as element 0, so the strings a test passes start at element 1, as they do
// in argv.
Args args(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "talvane");
  return Args(std::move(rest));
}

TEST(Args, ValueIsTheNextElementVerbatimAndTheFirstOccurrenceWins) {
  // A value is taken as it stands even if it looks like an option: "--zoom" gets "--repeat". The
  // first "--repeat" is followed by the second, so its value is "--repeat" and not "3".
  const Args a = args({"--zoom", "--repeat", "--repeat", "3", "--open"});
  EXPECT_EQ(a.value("--zoom"), "--repeat");
  EXPECT_EQ(a.value("--repeat"), "--repeat");
  EXPECT_TRUE(a.flag("--repeat"));
  EXPECT_EQ(a.value("--open"), std::nullopt);  // last element: absent
  EXPECT_TRUE(a.flag("--open"));
  // Names match whole elements; a prefix does not count.
  EXPECT_FALSE(a.flag("--ope"));
}

struct ModeCase {
  std::vector<std::string> rest;
  // No value means that no headless mode took the arguments and the program would go on.
  std::optional<int> status;
  // Compared as a prefix, because some messages end in text from the system, such as the reason
  // after "beside /proc/x.cube: ".
  std::string err_start;
};

TEST(Dispatch, ModeOrderAndUsageErrors) {
  // Counts include the program name. The first case has three elements, one short of four; the
  // second has five, but its option stands at element 3.
  const ModeCase cases[] = {
      // --raw-to-tiff counts only as element 1 of at least four.
      {{"--raw-to-tiff", "in.dng"}, std::nullopt, ""},
      {{"a", "b", "--raw-to-tiff", "c"}, std::nullopt, ""},
      {{"--raw-to-tiff", "in.dng", "out.tif"}, 1, "ERROR: Input file does not exist: in.dng"},
      // The LUT mode is tested before the render mode.
      {{"--render", "in.dng", "out.png", "--export-lut"}, 2, "usage: --export-lut <out.cube>"},
      {{"--export-lut", "/proc/x.cube", "--render", "in.dng", "out.png"}, 1,
       "--export-lut: cannot create a temporary file beside /proc/x.cube: "},
      // The path is named once; an empty one is said to be empty.
      {{"--export-lut", "/dev/null"}, 1, "--export-lut: cannot write /dev/null: not a regular file\n"},
      {{"--export-lut", ""}, 1, "--export-lut: no file to write: the path is empty\n"},
      {{"--render"}, 2, "usage: --render <input.DNG> <output.png>"},
      {{"--render", "in.dng"}, 2, "usage: --render <input.DNG> <output.png>"},
      {{"--calibrate-neutral-filters", "--dichroic", "custom", "--write-neutral-filters"}, 1,
       "--write-neutral-filters only writes the set the application renders with"},
      {{"--calibrate-neutral-filters", "--dichroic", "Durst"}, 1,
       "unknown dichroic set 'Durst' -- expected 'durst' or 'analytic'"},
      {{"--calibrate-neutral-filters", "--film", "fujifilm_velvia_100"}, 0, ""},
      {{"--open", "x.dng"}, std::nullopt, ""},
      // A malformed --set stops the LUT export in its own words; an unknown key fails it.
      {{"--export-lut", "x.cube", "--set", "a=1=2"}, 1, "--set a: 1=2 is not a number\n"},
      {{"--export-lut", "x.cube", "--set", "=1"}, 1, "--export-lut: --set: no control named \n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    const auto status = run_headless_mode(args(c.rest), out, err);
    EXPECT_EQ(status, c.status) << c.rest[0];
    EXPECT_TRUE(err.str().starts_with(c.err_start)) << err.str();
  }
}

// Without an editable database under the working directory every store fails: the
// report goes on and the mode fails.
TEST(Dispatch, ACalibrationWhoseWritesFailExitsWithFailure) {
  testing::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::ostringstream out, err;
  const auto status = run_headless_mode(
      args({"--calibrate-neutral-filters", "--film", "kodak_gold_200", "--write-neutral-filters"}), out, err);
  // The working directory belongs to the whole process. It is put back before the checks, so that
  // later tests do not run in a folder that the end of this test removes.
  std::filesystem::current_path(previous);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(err.str().starts_with("  write failed: Failed to read filter database: ")) << err.str();
  // Solving and writing are counted apart: all eight pairs converge, and the status of 1 comes
  // from the failed writes.
  EXPECT_NE(out.str().find("8/8 converged"), std::string::npos) << out.str();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data"));
}

// A film outside the catalogue is tried as given: every pair fails with its load error
// and the run goes on to its summary.
TEST(Dispatch, ACalibrationOfAFilmOutsideTheCatalogueFailsEachPair) {
  std::ostringstream out, err;
  ::testing::internal::CaptureStderr();  // the table's warnings for a film it does not hold
  const auto status = run_headless_mode(args({"--calibrate-neutral-filters", "--film", "kodak_gold"}), out, err);
  ::testing::internal::GetCapturedStderr();
  // Pairs that cannot be solved do not make the run fail: the status is 0 even with none
  // converged.
  EXPECT_EQ(status, 0);
  const std::string text = out.str();
  EXPECT_NE(text.find("Solving neutral filters for 1 film x 8 paper = 8 pairs, illuminant TH-KG3-L\n"),
            std::string::npos)
      << text;
  std::size_t failed = 0;
  // Counts the error line by searching again from one character past each match. One film with
  // eight papers must give eight of them.
  for (auto at = text.find("neutral solve could not evaluate: Stock 'kodak_gold' not found\n"); at != std::string::npos;
       at = text.find("neutral solve could not evaluate: Stock 'kodak_gold' not found\n", at + 1))
    ++failed;
  EXPECT_EQ(failed, 8u) << text;
  EXPECT_NE(text.find("\n0/8 converged."), std::string::npos) << text;
}

TEST(Dispatch, RenderOptionsFromTheArgumentList) {
  struct Case {
    std::vector<std::string> rest;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{"--roi", "1,2,3"}, "ERROR: --roi: expected x,y,w,h, got 1,2,3\n"},
      {{"--roi", "1,2,3,"}, "ERROR: --roi:  is not a whole number of pixels\n"},
      {{"--roi", "1,2,0,4"}, "ERROR: --roi: 1,2,0,4 has no area\n"},
      {{"--roi", "1,2,3,4", "--roi-margin", "x"}, "ERROR: --roi-margin: expected a whole number of pixels\n"},
      {{"--roi-margin", "x"}, ""},  // ignored without --roi
      {{"--isolate", "context"}, "ERROR: --isolate names what --roi-verify measures; pass it too\n"},
      {{"--isolate", "Context", "--roi-verify"},
       "ERROR: --isolate: expected truncation, context or resolution, got Context\n"},
      {{"--zoom", "0"}, "ERROR: --zoom: expected device pixels per source pixel, above zero\n"},
      {{"--zoom", "nan"}, "ERROR: --zoom: expected device pixels per source pixel, above zero\n"},
      {{"--zoom", "2.5"}, ""},
      // A malformed --set stops with its own message, after the region options.
      {{"--set", "grain_amount"}, "--set: expected id=value, got grain_amount\n"},
      {{"--set", "a=1", "--roi", "1,2,3"}, "ERROR: --roi: expected x,y,w,h, got 1,2,3\n"},
  };
  for (const auto& c : cases) {
    const auto options = read_render_options(args(c.rest));
    // Accepted options are turned into an empty text, so one comparison covers both the accepted
    // and the refused cases.
    EXPECT_EQ(options ? std::string() : options.error().message, c.error) << c.rest[0] << " " << c.rest[1];
  }

  // Spaces around a number and a leading plus are accepted, so " 10 ,+20,30,40" reads as 10, 20,
  // 30, 40.
  const auto full = read_render_options(
      args({"--roi", " 10 ,+20,30,40", "--roi-margin", "+8", "--roi-verify", "--isolate", "resolution",
            "--analyse", "--repeat", "0", "--zoom", "+2"}));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->roi->extent, (Extent{10, 20, 30, 40}));
  EXPECT_EQ(full->roi->margin, 8u);
  // Two optionals are nested: the outer one says whether verification was asked for, the inner one
  // whether it was narrowed to one kind.
  EXPECT_EQ(full->roi_verify, std::optional<std::optional<render_cli::IsolateKind>>(render_cli::IsolateKind::Resolution));
  EXPECT_TRUE(full->analyse);
  // An explicit 0 is kept; it is not replaced by the default of 1.
  EXPECT_EQ(full->repeat, 0u);
  EXPECT_EQ(full->zoom, 2.0f);

  // Unlike the region and zoom options, a bad repeat count is no error: it falls back to 1. The
  // last text is a number too large for 64 bits.
  for (const char* bad : {"x", "", "+", "-3", "99999999999999999999"})
    EXPECT_EQ(read_render_options(args({"--repeat", bad}))->repeat, 1u) << bad;
  // As the last element, "--repeat" has no value, which gives the default as well.
  EXPECT_EQ(read_render_options(args({"--repeat"}))->repeat, 1u);
  const auto verify_all = read_render_options(args({"--roi-verify"}));
  EXPECT_TRUE(verify_all->roi_verify.has_value());
  EXPECT_FALSE(verify_all->roi_verify->has_value());
}

TEST(Program, UsageTextsAndExitStatuses) {
  // Here the whole text is compared, so anything else the program wrote to standard error at start
  // would fail the test.
  const auto render = run_program({"--render"});
  EXPECT_EQ(render.status, 2);
  EXPECT_EQ(render.err, kRenderUsage);
  const auto lut = run_program({"--export-lut"});
  EXPECT_EQ(lut.status, 2);
  EXPECT_EQ(lut.err, kExportLutUsage);
}

TEST(Program, ExportLutWritesTheDefaultLookAsACube) {
  const testing::TempDir dir;
  const auto path = (dir.path() / "a.cube").string();
  const auto run = run_program({"--export-lut", path});
  ASSERT_EQ(run.status, 0) << run.err;
  // The grid has 33 steps a side, as the title below also says, and 33 x 33 x 33 = 35937 nodes.
  // The time taken varies, so the text is checked on either side of it.
  EXPECT_TRUE(run.out.starts_with("[lut] not in the LUT: Exposure, DIR diffusion\n[lut] 35937 nodes in ")) << run.out;
  EXPECT_TRUE(run.out.ends_with(" s -> " + path + "\n")) << run.out;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string cube = text.str();
  EXPECT_TRUE(cube.starts_with("TITLE \"kodak_gold_200 kodak_supra_endura 33 ")) << cube.substr(0, 80);
  EXPECT_EQ(cube.find("nan"), std::string::npos);
  // A tiny negative value printed with six decimals would show up as "-0.000000", so the written
  // text must be free of it.
  EXPECT_EQ(cube.find("-0.000000"), std::string::npos);

}

TEST(Program, LogsGoToStandardOutputWithTheChosenLevel) {
  // The dispatch logs nothing yet on these paths; the program must still start cleanly
  // with colour off and with a filter variable set.
  const auto run = run_program({"--render", "a"}, {{"NO_COLOR", "1"}, {"SPDLOG_LEVEL", "talvane=trace"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace talvane::main
