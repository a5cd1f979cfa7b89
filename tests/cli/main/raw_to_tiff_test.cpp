#include "main/raw_to_tiff.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "imageload/imageload.hpp"
#include "support/dng_writer.hpp"
#include "support/grey_ramp_dng.hpp"
#include "support/run_program.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"

namespace talvane::main {
namespace {

using talvane::testing::TempDir;

TEST(FloatTiffLayout, StripsOfAboutAMillionBytes) {
  struct Case {
    std::uint64_t width, height;
    std::uint32_t rows_per_strip;
    std::size_t strips;
  };
  const Case cases[] = {
      {1000, 200, 84, 3},    // 12,000-byte rows: 83.3 rows, the next whole number
      {83334, 3, 1, 3},      // a row beyond a million bytes is a strip of its own
      {10, 20, 8334, 1},     // one strip, shorter than its rows-per-strip
  };
  for (const Case& c : cases) {
    const auto layout = float_tiff_layout(c.width, c.height);
    ASSERT_TRUE(layout.has_value()) << c.width;
    EXPECT_EQ(layout->rows_per_strip, c.rows_per_strip) << c.width;
    ASSERT_EQ(layout->strip_offsets.size(), c.strips) << c.width;
    EXPECT_EQ(layout->strip_offsets[0], 24u) << "header and the two rationals come first";
    EXPECT_EQ(layout->strip_bytes.back(), (c.height - (c.strips - 1) * c.rows_per_strip) * c.width * 12) << c.width;
    EXPECT_EQ(layout->offsets_at == 0, c.strips == 1) << "a single strip's values sit in its entries";
    EXPECT_EQ(layout->file_bytes, layout->directory_at + 2u + 14u * 12u + 4u) << "the directory is last";
    EXPECT_EQ(layout->directory_at % 2, 0u);
  }
  EXPECT_EQ(float_tiff_layout(0, 10).error(), "a 0x10 picture has nothing to write");
  EXPECT_EQ(float_tiff_layout(20000, 20000).error(),
            "a 20000x20000 picture needs 4800032210 bytes, more than a TIFF with 32-bit offsets can address");
  EXPECT_FALSE(float_tiff_layout(std::uint64_t{1} << 32, 1).has_value());
}

struct TiffFile {
  std::uint32_t width = 0, height = 0, rows_per_strip = 0;
  std::uint16_t bits[3] = {}, formats[3] = {}, spp = 0, compression = 0, photometric = 0, unit = 0;
  float xres = 0, yres = 0;
  std::vector<std::uint64_t> offsets, counts;
  std::vector<float> samples;
};

TiffFile read_back(const std::filesystem::path& path) {
  TiffFile f;
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "rc");  // no strip chopping: the strips as written
  EXPECT_NE(tif, nullptr);
  if (!tif) return f;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
  TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &f.rows_per_strip);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &f.bits[0]);
  TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &f.formats[0]);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &f.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &f.unit);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f.yres);
  const tstrip_t strips = TIFFNumberOfStrips(tif);
  const std::uint64_t* offsets = nullptr;
  const std::uint64_t* counts = nullptr;
  TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
  TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
  f.offsets.assign(offsets, offsets + strips);
  f.counts.assign(counts, counts + strips);
  f.samples.resize(std::size_t{f.width} * f.height * 3);
  for (std::uint32_t y = 0; y < f.height; ++y) TIFFReadScanline(tif, f.samples.data() + std::size_t{y} * f.width * 3, y, 0);
  TIFFClose(tif);
  return f;
}

TEST(WriteFloatTiff, LibtiffReadsTheTagsStripsAndSamplesBack) {
  TempDir dir;
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{7, 5}, {1000, 200}}) {
    std::vector<float> samples(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 977) / 311.0f - 0.5f;
    const auto path = dir / "out.tif";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(write_float_tiff(out, w, h, samples).has_value());
    std::fclose(out);

    const auto bytes = talvane::testing::read_bytes(path);
    ASSERT_EQ(std::memcmp(bytes.data(), "II*\0", 4), 0);
    const auto layout = float_tiff_layout(w, h);
    ASSERT_EQ(bytes.size(), layout->file_bytes);
    std::uint32_t dir_at = 0;
    std::memcpy(&dir_at, bytes.data() + 4, 4);
    EXPECT_EQ(dir_at, layout->directory_at);
    std::uint16_t entries = 0;
    std::memcpy(&entries, bytes.data() + dir_at, 2);
    ASSERT_EQ(entries, 14);
    const std::uint16_t tags[14] = {256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296, 317, 339};
    for (int i = 0; i < 14; ++i) {
      std::uint16_t tag = 0;
      std::memcpy(&tag, bytes.data() + dir_at + 2 + 12 * i, 2);
      EXPECT_EQ(tag, tags[i]);
    }
    // Predictor 1, a SHORT held in its entry (libtiff knows the tag only with a codec).
    const std::uint8_t predictor[10] = {0x3D, 0x01, 3, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + dir_at + 2 + 12 * 12, predictor, 10), 0);

    const TiffFile f = read_back(path);
    EXPECT_EQ(f.width, w);
    EXPECT_EQ(f.height, h);
    EXPECT_EQ(f.spp, 3);
    EXPECT_EQ(f.bits[0], 32);
    EXPECT_EQ(f.formats[0], SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(f.compression, COMPRESSION_NONE);
    EXPECT_EQ(f.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(f.unit, RESUNIT_NONE);
    EXPECT_EQ(f.xres, 1.0f);
    EXPECT_EQ(f.yres, 1.0f);
    EXPECT_EQ(f.rows_per_strip, layout->rows_per_strip);
    ASSERT_EQ(f.offsets.size(), layout->strip_offsets.size());
    for (std::size_t s = 0; s < f.offsets.size(); ++s) {
      EXPECT_EQ(f.offsets[s], layout->strip_offsets[s]);
      EXPECT_EQ(f.counts[s], layout->strip_bytes[s]);
    }
    EXPECT_EQ(f.samples, samples);
  }
}

void write_dng(const std::filesystem::path& path, std::optional<std::array<double, 3>> grey_under = std::nullopt) {
  talvane::testing::DngSpec s;
  s.width = 64;
  s.height = 48;
  s.black_level = {128};
  s.white_level = 4095;
  s.orientation = 8;
  s.samples = talvane::testing::mosaic_samples(64, 48, s.cfa, [](std::uint32_t r, std::uint32_t c, unsigned k) {
    return static_cast<std::uint16_t>(300 + 20 * r + 10 * c + 200 * k);
  });
  // A grey card under the light of the as-shot neutral: the camera records the neutral.
  if (grey_under) {
    s.as_shot_neutral = *grey_under;
    s.samples = talvane::testing::mosaic_samples(64, 48, s.cfa, [&](std::uint32_t, std::uint32_t, unsigned k) {
      return static_cast<std::uint16_t>(std::lround(128 + 1500 * (*grey_under)[k]));
    });
  }
  const auto bytes = talvane::testing::write_dng(s);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  talvane::testing::write_bytes(path, std::vector<std::uint8_t>(p, p + bytes.size()));
}

const std::map<std::string, std::string> kQuiet = {{"SPDLOG_LEVEL", "off"}};

TEST(RawToTiff, ConvertsAGeneratedDngAndReports) {
  TempDir dir;
  const auto in = dir / "in.dng";
  const auto out = dir / "out.tif";
  write_dng(in);
  const auto run = talvane::testing::run_program({"--raw-to-tiff", in.string(), out.string()}, kQuiet);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  imageload::LoadOptions load;
  load.demosaic.algorithm = imageload::DemosaicAlgorithm::Rcd;
  load.highlights = imageload::kHighlightsOff;
  load.camera_balance = true;
  const auto expected = imageload::load_and_develop(in, load, imageload::DevelopOptions{}, nullptr);
  // The development balanced with the camera's as-shot multipliers leaves no balance over.
  ASSERT_TRUE(expected.has_value() && expected->decode->white_balance);
  EXPECT_EQ(*expected->decode->white_balance, (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
  const std::vector<float> values(expected->develop->host()->values().begin(),
                                  expected->develop->host()->values().end());
  float lo = INFINITY, hi = -INFINITY, sum = 0.0f;
  for (float v : values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  const std::string report = fmt::format(
      "Converting RAW to TIFF:\n  Input:  {}\n  Output: {}\n\nLoading RAW file...\n  Dimensions: 48x64\n\n"
      "Image statistics:\n  Range: [{:.6f}, {:.6f}]\n  Mean:  {:.6f}\n\nSaving TIFF...\n✓ Done!\n\nOutput file:\n"
      "  Format: TIFF 32-bit float\n  Color space: ProPhoto RGB (linear)\n  White balance: Camera\n\n"
      "Ready for any tool that reads linear ProPhoto RGB:\n  input colour space: ProPhoto RGB\n"
      "  input transfer decoding: off  # Already linear\n",
      in.string(), out.string(), lo, hi, sum / static_cast<float>(values.size()));
  EXPECT_EQ(run.out, report);

  const TiffFile f = read_back(out);
  EXPECT_EQ(f.width, 48u);
  EXPECT_EQ(f.height, 64u);
  EXPECT_EQ(f.samples, values);
}

TEST(RawToTiff, AGreyShotUnderAnyLightIsWrittenNeutral) {
  TempDir dir;
  for (const auto& neutral : {std::array<double, 3>{0.5, 1.0, 0.6}, std::array<double, 3>{1.0, 1.0, 1.0},
                              std::array<double, 3>{0.9, 1.0, 0.4}}) {
    const auto in = dir / "grey.dng";
    const auto out = dir / "grey.tif";
    write_dng(in, neutral);
    const auto run = talvane::testing::run_program({"--raw-to-tiff", in.string(), out.string()}, kQuiet);
    ASSERT_EQ(run.status, 0) << run.err;
    const TiffFile f = read_back(out);
    const std::size_t centre = (std::size_t{f.height} / 2 * f.width + f.width / 2) * 3;
    const float green = f.samples[centre + 1];
    EXPECT_NEAR(f.samples[centre] / green, 1.0f, 0.005f) << neutral[0] << "," << neutral[2];
    EXPECT_NEAR(f.samples[centre + 2] / green, 1.0f, 0.005f) << neutral[0] << "," << neutral[2];
  }
}

// A grey ramp whose red and blue photosites are whole-number shares of green under a
// light (the shares 0.7 and 0.35 for tungsten, 0.4 and 0.7 for daylight): green rises by
// 60 DN a column, so that every grey is exact down to the darkest, 21 DN in blue. The
// ramp of rounded photosites is itself up to 2 % off neutral in its first columns (19 DN
// of blue stand for 19.16); this one shows what the development adds.
talvane::testing::DngSpec whole_share_ramp(const std::array<double, 3>& shares) {
  auto s = talvane::testing::grey_ramp_dng(shares);
  s.samples = talvane::testing::mosaic_samples(s.width, s.height, s.cfa, [&](std::uint32_t, std::uint32_t col, unsigned k) {
    return static_cast<std::uint16_t>(512 + std::lround(60.0 * col * shares[k]));
  });
  return s;
}

TEST(RawToTiff, AGreyRampUnderTungstenOrDaylightStaysNeutralToTheWhite) {
  // A real camera's matrix: under tungsten the daylight multipliers lift red far above
  // green, yet the as-shot balance on top must bring every grey of the ramp back to
  // neutral, the lightest ones included, and the darkest: a black level taken a DN off,
  // or the photosites rounded or offset before the balance, shows there first.
  TempDir dir;
  struct Ramp {
    const char* light;
    talvane::testing::DngSpec spec;
    std::uint32_t first_column;  // below it, the rounded photosites alone are off neutral
    float tolerance;
  };
  const Ramp ramps[] = {
      {"tungsten", talvane::testing::grey_ramp_dng(talvane::testing::kTungstenNeutral), 4, 0.01f},
      {"daylight", talvane::testing::grey_ramp_dng(talvane::testing::real_camera_daylight_neutral()), 4, 0.01f},
      {"tungsten, whole shares", whole_share_ramp({0.7, 1.0, 0.35}), 1, 0.002f},
      {"daylight, whole shares", whole_share_ramp({0.4, 1.0, 0.7}), 1, 0.002f},
  };
  for (const auto& [light, spec, first_column, tolerance] : ramps) {
    const auto in = dir / "ramp.dng";
    const auto out = dir / "ramp.tif";
    const auto bytes = talvane::testing::write_dng(spec);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    talvane::testing::write_bytes(in, std::vector<std::uint8_t>(p, p + bytes.size()));
    const auto run = talvane::testing::run_program({"--raw-to-tiff", in.string(), out.string()}, kQuiet);
    ASSERT_EQ(run.status, 0) << run.err;
    const TiffFile f = read_back(out);
    ASSERT_EQ(f.width, 256u) << light;
    float previous = 0.0f;
    for (std::uint32_t col = first_column; col + 1 < f.width; ++col) {
      for (const std::uint32_t row : {f.height / 2, f.height / 2 + 1}) {
        const float* px = f.samples.data() + (std::size_t{row} * f.width + col) * 3;
        EXPECT_NEAR(px[0] / px[1], 1.0f, tolerance) << light << " at column " << col << ", row " << row;
        EXPECT_NEAR(px[2] / px[1], 1.0f, tolerance) << light << " at column " << col << ", row " << row;
      }
      const float green = f.samples[(std::size_t{f.height} / 2 * f.width + col) * 3 + 1];
      EXPECT_GT(green, previous) << light << ": the ramp rises to the end, at column " << col;
      previous = green;
    }
  }
}

// Saturated patches of one scene colour each, shot under a light by the grey ramp's
// camera: 48-pixel columns holding a patch near the clip (its strongest colour at 0.9 of
// the photosites' range once balanced for the light), then the same patch at half that.
talvane::testing::DngSpec saturated_patches(const std::array<double, 3>& neutral) {
  const std::array<std::array<double, 3>, 4> balanced = {{
      {0.25, 0.45, 0.90},  // blue
      {0.90, 0.45, 0.20},  // red
      {0.35, 0.90, 0.30},  // green
      {0.75, 0.30, 0.80},  // magenta
  }};
  const double top = std::max({neutral[0], neutral[1], neutral[2]});
  talvane::testing::DngSpec s;
  s.width = 8 * 48;
  s.height = 32;
  s.black_level = {512};
  s.white_level = 16383;
  s.color_matrix = talvane::testing::kRealCameraMatrix;
  s.as_shot_neutral = neutral;
  s.rows_per_strip = 32;
  s.samples = talvane::testing::mosaic_samples(s.width, s.height, s.cfa, [&](std::uint32_t, std::uint32_t col, unsigned k) {
    const std::uint32_t column = col / 48;
    const double level = balanced[column / 2][k] * (column % 2 == 0 ? 1.0 : 0.5) * neutral[k] / top;
    return static_cast<std::uint16_t>(512 + std::lround(level * (16383 - 512)));
  });
  return s;
}

// A colour is balanced where the camera records it: the as-shot multipliers go onto the
// photosites before the demosaic, so a saturated colour comes out the same under tungsten
// as under daylight, and near the clip in the same hue as at half its level. (Balanced
// for daylight and given the as-shot gains afterwards, the tungsten blue came out with
// red at 0.70 of green where daylight gives 1.04.)
TEST(RawToTiff, ASaturatedColourKeepsItsHueUnderAnyLightAndNearTheClip) {
  TempDir dir;
  const char* names[] = {"blue", "red", "green", "magenta"};
  std::vector<std::array<double, 2>> daylight_ratios;
  for (const auto& neutral : {talvane::testing::real_camera_daylight_neutral(), talvane::testing::kTungstenNeutral}) {
    const auto in = dir / "patches.dng";
    const auto out = dir / "patches.tif";
    const auto bytes = talvane::testing::write_dng(saturated_patches(neutral));
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    talvane::testing::write_bytes(in, std::vector<std::uint8_t>(p, p + bytes.size()));
    const auto run = talvane::testing::run_program({"--raw-to-tiff", in.string(), out.string()}, kQuiet);
    ASSERT_EQ(run.status, 0) << run.err;
    const TiffFile f = read_back(out);
    ASSERT_EQ(f.width, 8u * 48u);
    // Red and blue over green in the middle of a column.
    const auto ratios = [&](std::uint32_t column) {
      const float* px = f.samples.data() + (std::size_t{f.height} / 2 * f.width + column * 48 + 24) * 3;
      EXPECT_LT(std::max({px[0], px[1], px[2]}), 0.999f) << "within the working space's gamut";
      return std::array<double, 2>{px[0] / px[1], px[2] / px[1]};
    };
    for (std::uint32_t patch = 0; patch < 4; ++patch) {
      const auto near_clip = ratios(2 * patch);
      const auto half = ratios(2 * patch + 1);
      for (int c = 0; c < 2; ++c) EXPECT_NEAR(near_clip[c] / half[c], 1.0, 0.005) << names[patch];
      if (daylight_ratios.size() < 4) {
        daylight_ratios.push_back(near_clip);
        continue;
      }
      for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(near_clip[c] / daylight_ratios[patch][c], 1.0, 0.005) << names[patch] << " under tungsten";
    }
  }
}

TEST(RawToTiff, TheRawFileIsReadAsLibRawAsksForItsPartsNotWhole) {
  // A small DNG followed by 768 MiB of (sparse) nothing: the conversion reads the parts
  // it needs and never holds the file.
  TempDir dir;
  const auto in = dir / "padded.dng";
  const auto bytes = talvane::testing::write_dng(talvane::testing::grey_ramp_dng(talvane::testing::kTungstenNeutral));
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  talvane::testing::write_bytes(in, std::vector<std::uint8_t>(p, p + bytes.size()));
  std::filesystem::resize_file(in, std::uintmax_t{768} << 20);
  const auto run = talvane::testing::run_program({"--raw-to-tiff", in.string(), (dir / "out.tif").string()}, kQuiet);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LT(run.peak_resident_kib, 384 * 1024) << "peak resident " << run.peak_resident_kib << " KiB";
}

TEST(RawToTiff, RefusalsAndFailures) {
  TempDir dir;
  const auto in = dir / "in.dng";
  write_dng(in);
  const auto before = talvane::testing::read_bytes(in);
  talvane::testing::write_bytes(dir / "junk.dng", std::vector<std::uint8_t>(5000, 7));
  struct Case {
    std::string input, output, err;
  };
  const Case cases[] = {
      {in.string(), in.string(), "ERROR: The output path is the input file: " + in.string() + "\n"},
      {(dir / "missing.dng").string(), (dir / "o.tif").string(),
       "ERROR: Input file does not exist: " + (dir / "missing.dng").string() + "\n"},
      {(dir / "junk.dng").string(), (dir / "o.tif").string(),
       "ERROR: Failed to process RAW file '" + (dir / "junk.dng").string() +
           "': libraw_open_datastream failed: Unsupported file format or not RAW file\n"},
      {in.string(), (dir / "no-such-folder" / "o.tif").string(), "ERROR: Failed to create output file: cannot create"},
  };
  for (const Case& c : cases) {
    const auto run = talvane::testing::run_program({"--raw-to-tiff", c.input, c.output}, kQuiet);
    EXPECT_EQ(run.status, 1) << c.output;
    EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "o.tif"));
  }
  EXPECT_EQ(talvane::testing::read_bytes(in), before) << "the raw file is untouched";
}

}  // namespace
}  // namespace talvane::main
