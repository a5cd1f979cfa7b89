/*
 * Runs the program with real command lines and judges it from the outside, by its exit status, the
 * text on its two output streams and the files it leaves behind. Each test makes its inputs in a
 * temporary folder of its own, so no picture or saved setting passes from one test to the next. A
 * render that works ends in status 0, one that fails in status 1, and an output name of another
 * format in status 2. Messages are mostly matched as fragments, and pictures by size, by pixel or
 * by their whole bytes. The tests that need a resource limit start the program through a shell,
 * which sets the limit on itself first.
 */
#include "render_cli/render_command.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "export/srgb_icc.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "support/dng_writer.hpp"
#include "support/grey_ramp_dng.hpp"
#include "support/run_program.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"

namespace talvane::render_cli {
namespace {

using talvane::testing::run_program;
using talvane::testing::TempDir;

struct Picture {
  std::uint32_t width = 0, height = 0;
};

// Reads no pixels: opening the file is enough for libpng to fill in the width and height. A file
// that is missing or is no PNG gives 0 x 0, so a render that wrote nothing shows up as a wrong
// size in the caller's check.
Picture read_png_size(const std::filesystem::path& path) {
  png_image image{};
  // libpng's simplified interface refuses an image struct whose version is not set beforehand.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Ends the read that was begun and not finished, which would otherwise leak. The width and
  // height stay in the struct.
  png_image_free(&image);
  return {image.width, image.height};
}

// Writes an 8-bit RGB picture. The samples go up in steps of 7 modulo 256, so neighbouring pixels
// and channels differ, and the same call always gives the same picture.
void write_source(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h) {
  // Widening w first keeps the whole product in size_t instead of 32 bits.
  std::vector<std::uint16_t> samples(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>((i * 7) % 256);
  talvane::testing::write_png(path, w, h, 3, 8, samples);
}

TEST(RenderCommand, RepeatedRunsPrintColdAndWarmAndWriteThePng) {
  const TempDir dir;
  write_source(dir / "in.png", 64, 48);
  // The extension chooses the format: a JPEG name gets JPEG with the export's profile.
  const auto run = run_program({"--render", (dir / "in.png").string(), (dir / "out.jpg").string(), "--repeat", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The run numbers count the cold run as well: `--repeat 3` is one cold run and two warm ones, so
  // the warm ones are 2 and 3.
  EXPECT_NE(run.err.find("\n[render] warm run 2 of 3\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\n[render] warm run 3 of 3\n"), std::string::npos);
  EXPECT_NE(run.err.find("\n=== RENDER, 3 runs ===\ncold  "), std::string::npos);
  EXPECT_NE(run.err.find("\nwarm  "), std::string::npos);
  EXPECT_NE(run.out.find("wrote " + (dir / "out.jpg").string() + " (64x48)"), std::string::npos) << run.out;
  const auto jpeg = talvane::testing::read_jpeg_header(talvane::testing::read_bytes(dir / "out.jpg"));
  EXPECT_EQ(jpeg.width, 64u);
  EXPECT_EQ(jpeg.height, 48u);
  EXPECT_EQ(jpeg.icc, export_::srgb_icc_profile());
  // The extension is matched whatever its case, and the long spelling is JPEG too.
  const auto upper = run_program({"--render", (dir / "in.png").string(), (dir / "OUT.JPEG").string()});
  ASSERT_EQ(upper.status, 0) << upper.err;
  EXPECT_EQ(talvane::testing::read_jpeg_header(talvane::testing::read_bytes(dir / "OUT.JPEG")).width, 64u);

  // A zoom of 0.25 lets the program work at a quarter of the size, so the 64 pixel width comes out
  // as 64 / 4 = 16. The line about it belongs on standard error and must stay off standard output.
  const auto quarter = run_program({"--render", (dir / "in.png").string(), (dir / "z.png").string(), "--zoom", "0.25"});
  ASSERT_EQ(quarter.status, 0) << quarter.err;
  EXPECT_NE(quarter.err.find("[zoom] 0.25 device px a source px -> working render at 1/4 of Full"), std::string::npos)
      << quarter.err;
  EXPECT_EQ(quarter.out.find("[zoom]"), std::string::npos) << quarter.out;
  EXPECT_EQ(read_png_size(dir / "z.png").width, 16u);

  // A repeat count of 0 is accepted and still renders the picture. The report needs more than one
  // run, so its heading must be missing.
  const auto once = run_program({"--render", (dir / "in.png").string(), (dir / "once.png").string(), "--repeat", "0"});
  ASSERT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(once.err.find("=== RENDER"), std::string::npos) << "one run, no report";
}

TEST(RenderCommand, ARawFileRendersWithItsAsShotWhiteBalance) {
  const TempDir dir;
  talvane::testing::DngSpec spec;
  spec.width = 64;
  spec.height = 48;
  // The level rises by 40 along the diagonals and starts again after 16 photosites, so it adds at
  // most 40 * 15 = 600 to the 4000 + 300 * colour of the photosite.
  spec.samples = talvane::testing::mosaic_samples(64, 48, spec.cfa, [](std::uint32_t r, std::uint32_t c, int colour) {
    return static_cast<std::uint16_t>(4000 + 300 * colour + 40 * ((r + c) % 16));
  });
  const auto bytes = talvane::testing::write_dng(spec);
  std::vector<std::uint8_t> raw(bytes.size());
  // The DNG's bytes come in another element type than write_bytes takes, so they are copied over
  // one for one.
  std::memcpy(raw.data(), bytes.data(), bytes.size());
  talvane::testing::write_bytes(dir / "in.dng", raw);
  const auto run = run_program({"--render", (dir / "in.dng").string(), (dir / "out.png").string()});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("as shot: "), std::string::npos) << run.out;
  const auto size = read_png_size(dir / "out.png");
  // Checks just that a readable picture came out. Its exact size is tested with the raw controls
  // below.
  EXPECT_GT(size.width, 0u);
  EXPECT_GT(size.height, 0u);
}

// A 64 x 48 raw with its photosites spread over the range, damaged by `damage`.
void write_raw(const std::filesystem::path& path, std::array<std::uint8_t, 4> cfa = {0, 1, 1, 2},
               const std::function<void(talvane::testing::DngSpec&)>& damage = {}) {
  talvane::testing::DngSpec spec;
  spec.width = 64;
  spec.height = 48;
  spec.cfa = cfa;
  spec.black_level = {256};
  spec.white_level = 16383;
  // The highest sample of colour 2 is 1000 + 6000 + 20 * 47 + 63 = 8003, and of colour 3 it is
  // 11003. All of them lie between the black level of 256 and the white level of 16383, so an
  // undamaged file has no clipped photosites.
  spec.samples = talvane::testing::mosaic_samples(64, 48, cfa, [](std::uint32_t r, std::uint32_t c, int colour) {
    return static_cast<std::uint16_t>(1000 + 3000 * colour + 20 * r + c);
  });
  // Runs last, so that it can overrule every field set above. The default is an empty function,
  // and calling that would throw.
  if (damage) damage(spec);
  const auto bytes = talvane::testing::write_dng(spec);
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  talvane::testing::write_bytes(path, {first, first + bytes.size()});
}

// The decode controls that LibRaw applies on a half-sized image, at their range ends.
TEST(RenderCommand, ARawRendersWithTheAberrationAndWaveletControlsAtTheirEnds) {
  const TempDir dir;
  write_raw(dir / "in.dng");
  // One control at a time, so a failure names the control that caused it. The runs share one
  // output file, which is why the status is checked before the size: a picture left by the run
  // before would have the right size as well.
  for (const char* set : {"ca_red=0.995", "ca_blue=1.005", "wavelet_denoise=1000"}) {
    const auto run = run_program({"--render", (dir / "in.dng").string(), (dir / "out.png").string(), "--set", set});
    ASSERT_EQ(run.status, 0) << set << ": " << run.err;
    const auto size = read_png_size(dir / "out.png");
    // The picture must come out at the raw's full size, although these controls work on a
    // half-sized image.
    EXPECT_EQ(std::pair(size.width, size.height), std::pair(64u, 48u)) << set;
  }
}

// Header fields that LibRaw divides by in integers, or loops on, end in an error in every
// mode that develops the raw, never in a signal or a hang.
TEST(RenderCommand, ADamagedRawHeaderEndsInAnErrorNeverASignal) {
  const TempDir dir;
  const std::array<double, 9> huge = {1e6, -1e6, 1e6, 0, 1e6, 0, 0, 0, 1e6};
  // The pattern has colour 3 where colour 2 belongs, so no photosite carries colour 2, and the
  // colour matrix has entries of a million.
  write_raw(dir / "pattern.dng", {0, 1, 1, 3}, [&](talvane::testing::DngSpec& s) { s.color_matrix = huge; });
  // Black and white are the same level, which leaves a range of 4000 - 4000 = 0 between them.
  write_raw(dir / "levels.dng", {0, 1, 1, 2}, [](talvane::testing::DngSpec& s) {
    s.black_level = {4000};
    s.white_level = 4000;
  });
  const std::string out = (dir / "out.png").string();
  const std::string pattern = (dir / "pattern.dng").string();
  // In each of these lists the second argument is the damaged file, which the failure message
  // below prints together with the last argument.
  const std::vector<std::vector<std::string>> runs = {
      {"--render", pattern, out},
      {"--render", pattern, out, "--set", "half_resolution_decode=1"},
      {"--raw-to-tiff", pattern, (dir / "out.tif").string()},
      {"--render", (dir / "levels.dng").string(), out, "--set", "wavelet_denoise=10"},
  };
  for (const auto& args : runs) {
    const auto run = run_program(args);
    EXPECT_EQ(run.status, 1) << args[1] << " " << args.back();
    EXPECT_NE(run.err.find("LibRaw cannot develop this file: "), std::string::npos) << run.err;
  }
  // One check after the loop covers all the render runs, since they share this output name.
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(RenderCommand, ATungstenGreyRampPrintsAsItsDaylightTwinWithoutHighlightRecovery) {
  // The same greys shot under tungsten and under daylight print alike, up to the white,
  // and the light end of the ramp is neutral.
  const TempDir dir;
  // Renders a grey ramp whose as-shot neutral is `neutral` and returns its pixels as packed RGB
  // bytes, or nothing if the picture cannot be read. Auto exposure is off in both runs, so it
  // cannot shift one ramp against the other.
  auto render = [&](const char* name, const std::array<double, 3>& neutral) {
    const auto bytes = talvane::testing::write_dng(talvane::testing::grey_ramp_dng(neutral));
    std::vector<std::uint8_t> raw(bytes.size());
    std::memcpy(raw.data(), bytes.data(), bytes.size());
    const auto in = dir / (std::string(name) + ".dng");
    const auto out = dir / (std::string(name) + ".png");
    talvane::testing::write_bytes(in, raw);
    const auto run = run_program({"--render", in.string(), out.string(), "--set", "auto_exposure=0", "--set",
                                  "highlight_recovery=0"});
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> rgb;
    if (!png_image_begin_read_from_file(&image, out.c_str())) return rgb;
    // The format has to be set before the size is asked for, because the size follows from it: 256
    // * 32 * 3 = 24576 bytes here.
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    // A picture that breaks off halfway must not be compared, so its pixels are dropped and the
    // size check after the two renders fails.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 32u);
    return rgb;
  };
  const auto tungsten = render("tungsten", talvane::testing::kTungstenNeutral);
  const auto daylight = render("daylight", talvane::testing::real_camera_daylight_neutral());
  // Both sizes are asserted before the loops, which index the two buffers without further checks.
  ASSERT_EQ(tungsten.size(), std::size_t{256} * 32 * 3);
  ASSERT_EQ(daylight.size(), tungsten.size());
  int worst = 0;
  // The bytes are promoted to int before the subtraction, so a difference can be negative and does
  // not wrap.
  for (std::size_t i = 0; i < tungsten.size(); ++i) worst = std::max(worst, std::abs(tungsten[i] - daylight[i]));
  EXPECT_LE(worst, 2);
  // Takes one row from the middle of the ramp, row 16 of 32, at its light end. Column 184 starts
  // at byte (16 * 256 + 184) * 3 = 12840. A neutral pixel has nearly equal channels, so the
  // largest less the smallest may be 4 at most.
  for (std::uint32_t col = 184; col < 248; ++col) {
    const std::uint8_t* px = tungsten.data() + (std::size_t{16} * 256 + col) * 3;
    const int spread = std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]});
    EXPECT_LE(spread, 4) << "column " << col << ": " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
  }
}

// The neutral filters that the window's filter save keeps in the data folder print in
// every render. An entry of them that does not read is said so in the log, and
// its pair prints with the built-in filters.
TEST(RenderCommand, RendersPrintWithTheSavedNeutralFilters) {
  const TempDir dir;
  write_source(dir / "in.png", 40, 30);
  // The program finds this file through XDG_DATA_HOME, which the renders below point at the
  // `share` folder. That also keeps the filters saved by whoever runs the tests out of the result.
  const auto saved = dir / "share" / "talvane" / "enlarger_neutral_ymc_filters.json";
  std::filesystem::create_directories(saved.parent_path());
  const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (dir / "share").string()}};
  // Returns the picture's bytes and both output streams joined, so that a message is found on
  // whichever stream it was printed.
  auto render = [&](const std::string& name) {
    const auto out = dir / name;
    const auto run = run_program({"--render", (dir / "in.png").string(), out.string()}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    return std::pair(talvane::testing::read_text(out), run.out + run.err);  // the log is on standard output
  };
  // Every entry of the table, or only the one of the default film and paper, set to `entry`.
  auto save = [&](const json::Value& entry, bool every) {
    // Starts from the built-in table on each call, so entries changed by an earlier save do not
    // carry over.
    json::Value table = *json::parse(film_simulation::builtin_neutral_filter_table());
    // The keys are gathered first and the entries replaced in a second pass, so the table is not
    // changed while it is walked. Without `every`, all lamps of the default paper and film are
    // taken. The log text expected below counts 1 entry, which holds as long as the table has that
    // pair under a single lamp.
    std::vector<std::array<std::string, 3>> pairs;
    for (const auto& [paper, lamps] : *std::as_const(table).if_object())
      for (const auto& [lamp, films] : *lamps.if_object())
        for (const auto& [film, values] : *films.if_object())
          if (every || (paper == "kodak_supra_endura" && film == "kodak_gold_200")) pairs.push_back({paper, lamp, film});
    for (const auto& [paper, lamp, film] : pairs)
      table.if_object()->find(paper)->if_object()->find(lamp)->if_object()->insert_or_assign(film, entry);
    talvane::testing::write_text(saved, *film_simulation::write_neutral_filter_table(table));
  };
  // Rendered before the first save, while there is no saved table, so this is the picture that the
  // built-in filters give.
  const auto plain = render("plain.png").first;

  // Valid values in the whole table must change the print, which proves that the file is read.
  // Without this the fallback checks below would also pass if it were ignored.
  save(json::Array{json::Value(140), json::Value(20), json::Value(0)}, true);
  EXPECT_NE(render("changed.png").first, plain) << "the saved filters print";

  // Two ways for an entry not to read: three numbers that are refused, and three strings where
  // numbers belong.
  for (const json::Value& bad : {json::Value(json::Array{json::Value(-500), json::Value(-500), json::Value(-500)}),
                                 json::Value(json::Array{json::Value("a"), json::Value("b"), json::Value("c")})}) {
    save(bad, false);
    const auto [fallen_back, err] = render("fallen_back.png");
    EXPECT_EQ(fallen_back, plain) << "the pair prints with the built-in filters";
    EXPECT_NE(err.find("1 of its entries did not read, and print with the built-in neutral filters: "
                       "kodak_supra_endura/TH-KG3-L/kodak_gold_200: "),
              std::string::npos)
        << err;
  }
}

TEST(RenderCommand, APictureWhoseRenderWouldNotFitIsRefusedAndUlimitLowersTheBudget) {
  // A few kilobytes of PNG of 6000 x 6000 pixels: 1.21 GiB to render, more than the
  // quarter of a 4 GiB address space that `ulimit -v` leaves a picture.
  const TempDir dir;
  talvane::testing::write_black_png(dir / "wide.png", 6000, 6000);
  // `ulimit -v` counts in KiB, so 4194304 is 4 GiB, and a quarter of it is the 1.00 GiB in the
  // message. The program arrives as $0 and the two paths as $1 and $2, so they need no quoting
  // inside the script. With `exec` the program takes the shell's place, and the status is its own.
  const auto run = talvane::testing::run_command(
      {"sh", "-c", "ulimit -v 4194304 && exec \"$0\" --render \"$1\" \"$2\"", TALVANE_PROGRAM,
       (dir / "wide.png").string(), (dir / "out.png").string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("a 6000x6000 picture takes 1.21 GiB to render, more than the 1.00 GiB a picture may take here"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

// A file-size limit below the picture's size fails the write with its error, naming the
// file, instead of ending the program with a signal; the old file stays and no temporary
// file is left beside it.
TEST(RenderCommand, AFileSizeLimitFailsTheWriteAndLeavesNoTemporaryFile) {
  const TempDir dir;
  write_source(dir / "in.png", 256, 192);
  // The old picture is a short text, so any write that reached it would show in the comparison
  // below.
  talvane::testing::write_text(dir / "out.png", "the old picture");
  // The limit is 8 blocks, a few KiB, and the picture of 256 x 192 pixels needs more. It holds
  // only for the shell and the program that replaces it, so the test's own files are written
  // without it.
  const auto run = talvane::testing::run_command({"sh", "-c", "ulimit -f 8 && exec \"$0\" --render \"$1\" \"$2\"",
                                                  TALVANE_PROGRAM, (dir / "in.png").string(),
                                                  (dir / "out.png").string()});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("cannot write " + (dir / "out.png").string() + ": File too large"), std::string::npos)
      << run.err;
  EXPECT_EQ(talvane::testing::read_text(dir / "out.png"), "the old picture");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"in.png", "out.png"}));
}

TEST(RenderCommand, RoiVerifyComparesTheCutWithTheWholeFrame) {
  const TempDir dir;
  write_source(dir / "in.png", 400, 300);
  // The region is given as x, y, width and height. From y = 64 a height of 300 would pass the
  // bottom of the 300 pixel picture, so it is cut to 300 - 64 = 236, while 64 + 300 = 364 fits in
  // the width of 400.
  const auto run = run_program({"--render", (dir / "in.png").string(), (dir / "roi.png").string(), "--roi",
                                "64,64,300,300", "--roi-verify"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\n[render] the whole frame, to verify against\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[roi] 300x236 at (64, 64), margin "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("      everything at once, nothing pinned\n      whole ROI:  max "), std::string::npos);
  // Only the presence of the bands is tested here. Their figures are checked in the tests of the
  // report.
  for (const char* band : {"        0-8  ", "        8-32  ", "        32-128  ", "        128+  "})
    EXPECT_NE(run.err.find(band), std::string::npos) << band;
  const auto size = read_png_size(dir / "roi.png");
  EXPECT_EQ(size.width, 300u);
  EXPECT_EQ(size.height, 236u);
}

// Every counted run reports what its tone and colour sinks measured: the scan analysis
// samples all 64 x 48 pixels, and the colour grid has 72 columns along the longer side.
TEST(RenderCommand, AnalyseReportsBothSinksOfEveryCountedRun) {
  const TempDir dir;
  write_source(dir / "in.png", 64, 48);
  const auto run =
      run_program({"--render", (dir / "in.png").string(), (dir / "a.png").string(), "--analyse", "--repeat", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string tone = "[analysis] tone: 3072 samples entering, 3072 leaving\n";
  const auto first = run.err.find(tone);
  ASSERT_NE(first, std::string::npos) << run.err;
  // Searching from one character past the first match finds the second run's line and not the
  // first one again.
  EXPECT_NE(run.err.find(tone, first + 1), std::string::npos) << "the warm run is analysed too";
  EXPECT_NE(run.out.find("[analysis] colours: 64x48"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("never brought home"), std::string::npos) << run.out;
}

// A name of another format is refused before the picture is decoded; a file whose
// contents are not the picture its extension names is reported as such.
TEST(RenderCommand, OutputNamesAndInputsOfTheWrongKindAreRefused) {
  const TempDir dir;
  write_source(dir / "in.png", 64, 48);
  // The last extension decides, so `out.png.bak` is refused although it contains `.png`, and so is
  // a name without any extension.
  for (const char* name : {"out.tif", "out.webp", "out", "out.png.bak"}) {
    const auto run = run_program({"--render", (dir / "in.png").string(), (dir / name).string()});
    EXPECT_EQ(run.status, 2) << name;
    const std::string refusal = ": the render writes PNG (.png) or JPEG (.jpg, .jpeg) files\n";
    // Compares the whole of standard error, so the refusal must be the one thing printed there.
    EXPECT_EQ(run.err, "ERROR: " + (dir / name).string() + refusal) << name;
    EXPECT_EQ(run.out.find("decoding"), std::string::npos) << "nothing is decoded for " << name;
    EXPECT_FALSE(std::filesystem::exists(dir / name));
  }
  // `name` picks the reader by its extension, and `kind` is the format that the error must name.
  struct Case {
    const char* name;
    const char* kind;
  };
  for (const Case c : {Case{"text.png", "PNG"}, Case{"text.jpg", "JPEG"}, Case{"text.tif", "TIFF"}}) {
    talvane::testing::write_bytes(dir / c.name, {'h', 'e', 'l', 'l', 'o', ',', ' ', 't', 'e', 'x', 't', '\n'});
    const auto run = run_program({"--render", (dir / c.name).string(), (dir / "o.png").string()});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find(std::string("the file is not a ") + c.kind + " file\n"), std::string::npos) << run.err;
  }
}

TEST(RenderCommand, FailuresExitWithStatusOne) {
  const TempDir dir;
  write_source(dir / "in.png", 64, 48);
  // Kept for two uses: the oversized file is made from these bytes, and the end of the test
  // compares the input with them.
  const auto before = talvane::testing::read_bytes(dir / "in.png");
  // A header that claims 23000 x 23000 pixels over the 64 x 48 picture's data.
  talvane::testing::write_bytes(dir / "bomb.png", talvane::testing::claiming_size(before, 23000, 23000));
  // `err` is a fragment to look for, since some of the messages contain paths.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The fourth case writes the input over itself through a `.` in the path. The two paths differ
  // as text but name the same file, so comparing the strings would not catch it. The last case
  // writes into a folder that does not exist.
  const Case cases[] = {
      {{"--render", (dir / "in.png").string(), (dir / "o.png").string(), "--roi-verify"},
       "ERROR: --roi-verify: there is nothing to verify without --roi\n"},
      {{"--render", (dir / "none.png").string(), (dir / "o.png").string()}, "ERROR: "},
      {{"--render", (dir / "bomb.png").string(), (dir / "o.png").string()}, "a 23000x23000 picture "},
      {{"--render", (dir / "in.png").string(), (dir / "." / "in.png").string()}, "is the input picture"},
      {{"--render", (dir / "in.png").string(), (dir / "no" / "o.png").string()}, "ERROR: "},
  };
  for (const auto& c : cases) {
    const auto run = run_program(c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    // The closing newline shows that the message was printed to its end.
    EXPECT_TRUE(run.err.ends_with("\n") && run.err.find(c.err) != std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
  EXPECT_EQ(talvane::testing::read_bytes(dir / "in.png"), before) << "the input picture is never written over";
}

}  // namespace
}  // namespace talvane::render_cli
