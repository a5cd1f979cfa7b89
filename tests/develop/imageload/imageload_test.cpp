/*
 * Tests the loader from a picture file to a developed frame. load_image chooses by extension
 * between the still decoders and the raw way, where a mosaic goes through the own development or,
 * when that declines, LibRaw's; the result is a Decode holding a shared Develop and facts about
 * the file. develop then denoises, sharpens and reduces that picture, reusing a cached denoise.
 * Progress goes over a channel that the tests drain after the call. Fixtures are written into
 * temporary directories, and many checks compare two routes to the same pixels.
 */
#include "imageload/imageload.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <lcms2.h>
#include <tbb/task_arena.h>

#include "export/srgb_icc.hpp"
#include "film_simulation/log_capture.hpp"
#include "imageload/stills.hpp"
#include "support/dng_writer.hpp"
#include "support/grey_ramp_dng.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"

namespace talvane::imageload {
namespace {

using film_simulation::testing::LogCapture;
using talvane::testing::DngSpec;
using talvane::testing::TempDir;

// The DNG writer returns std::byte while write_bytes takes std::uint8_t, so the data is viewed as
// the other byte type and copied once.
void write_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  talvane::testing::write_bytes(path, std::vector<std::uint8_t>(p, p + bytes.size()));
}

// A smooth scene of 96 x 64 photosites as a camera with as-shot neutral (0.5, 1, 0.625)
// records it, every value below three quarters of white (where LibRaw would move its
// white level to the data's maximum).
DngSpec smooth_scene(std::array<std::uint8_t, 4> cfa = {0, 1, 1, 2}, std::uint16_t orientation = 1) {
  DngSpec s;
  s.width = 96;
  s.height = 64;
  s.cfa = cfa;
  s.orientation = orientation;
  s.black_level = {256};
  s.white_level = 16383;
  s.samples = talvane::testing::mosaic_samples(96, 64, cfa, [](std::uint32_t r, std::uint32_t c, unsigned k) {
    // The brightest photosite is a green one in the far corner: 0.08 + 0.346 + 0.148 = 0.574,
    // times 16000 plus the black of 256 is about 9440, under the 12287 that is three quarters of
    // 16383. Larger factors could take the scene past that point, and LibRaw's scaling would then
    // no longer match the own development's.
    const double base = 0.08 + 0.35 * (c / 96.0) + 0.15 * (r / 64.0);
    const double tint[3] = {0.7, 1.0, 1.3};
    const double camera[3] = {0.5, 1.0, 0.625};
    return static_cast<std::uint16_t>(std::lround(256 + base * tint[k] * camera[k] * 16000));
  });
  return s;
}

// Options under which a plain Bayer file takes the own development: RCD is asked for by name, and
// the other decode controls keep their defaults. Tests that want LibRaw's development start from
// these and change the algorithm, so that the two loads differ in nothing else.
LoadOptions own_path(std::uint8_t highlights = kHighlightsOff) {
  LoadOptions o;
  o.demosaic.algorithm = DemosaicAlgorithm::Rcd;
  o.highlights = highlights;
  return o;
}

// A failed load is recorded here with its error text and handed on as null. EXPECT is used because
// GoogleTest's ASSERT macros return without a value and so cannot stand in a function that returns
// one; a caller that needs the decode has to test the pointer itself.
std::shared_ptr<Decode> load_ok(const std::filesystem::path& path, const LoadOptions& options) {
  auto decode = load_image(path, options, nullptr);
  EXPECT_TRUE(decode.has_value()) << decode.error();
  return decode ? *decode : nullptr;
}

TEST(LoadOptions, FromTheInputSettings) {
  settings::InputParams input;
  settings::PerformanceParams performance;
  EXPECT_EQ(LoadOptions::from(input, performance).highlights, kHighlightsInpaint);
  input.highlight_mode = settings::HighlightMode::Blend;
  EXPECT_EQ(LoadOptions::from(input, performance).highlights, kHighlightsBlend);
  // Switching recovery off wins over the mode, which still says Blend at this point, so the
  // options must come out as kHighlightsOff and not kHighlightsBlend.
  input.highlight_recovery = false;
  performance.gpu = false;
  input.resolution_mode = ResolutionMode::Eighth;
  const auto o = LoadOptions::from(input, performance);
  EXPECT_EQ(o.highlights, kHighlightsOff);
  EXPECT_FALSE(o.gpu);
  EXPECT_EQ(o.resolution, ResolutionMode::Eighth);
}

TEST(StillKind, OneCaseExtensionsOnly) {
  // Extensions wholly in lower or upper case count as stills, while a mixed one such as Jpg does
  // not. That decides more than a name: load_image sends a file with such an extension the raw
  // way, where a PNG fails.
  const std::pair<const char*, bool> cases[] = {{"jpg", true},  {"JPG", true},  {"jpeg", true}, {"JPEG", true},
                                                {"png", true},  {"PNG", true},  {"tif", true},  {"TIFF", true},
                                                {"Jpg", false}, {"Png", false}, {"dng", false}, {"", false}};
  for (auto [ext, still] : cases) EXPECT_EQ(still_kind(ext).has_value(), still) << ext;
}

TEST(DecodeStill, CodeValuesOfEveryLayout) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    std::array<float, 3> first;  // code values of pixel (0, 0)
  };
  using talvane::testing::write_png;
  using talvane::testing::write_tiff;
  // Integer samples become code values from 0 to 1 on a 16-bit scale. An 8-bit sample is first
  // multiplied by 257, so 255 gives 65535 and exactly 1, and 128 gives 32896 / 65535, the same as
  // 128 / 255. Grey is repeated into three channels and alpha is dropped without being multiplied
  // in. Float samples pass unchanged, even below 0 or above 1.
  const Case cases[] = {
      {"rgb8.png", [](auto& p) { write_png(p, 2, 1, 3, 8, {255, 128, 0, 1, 2, 3}); },
       {1.0f, 128 * 257 / 65535.0f, 0.0f}},
      {"grey16.png", [](auto& p) { write_png(p, 2, 1, 1, 16, {30000, 1}); }, {30000 / 65535.0f, 30000 / 65535.0f, 30000 / 65535.0f}},
      {"greyalpha8.png", [](auto& p) { write_png(p, 1, 1, 2, 8, {51, 0}); }, {51 * 257 / 65535.0f, 51 * 257 / 65535.0f, 51 * 257 / 65535.0f}},
      {"rgba16.png", [](auto& p) { write_png(p, 1, 1, 4, 16, {65535, 0, 1000, 7}); }, {1.0f, 0.0f, 1000 / 65535.0f}},
      {"rgb8.tif", [](auto& p) { write_tiff(p, 1, 1, 3, 8, {10, 20, 30}); }, {10 * 257 / 65535.0f, 20 * 257 / 65535.0f, 30 * 257 / 65535.0f}},
      {"rgba16.tif", [](auto& p) { write_tiff(p, 1, 1, 4, 16, {100, 200, 300, 9}); }, {100 / 65535.0f, 200 / 65535.0f, 300 / 65535.0f}},
      {"float.tif", [](auto& p) { write_tiff(p, 1, 1, 3, 32, {1.5, -0.25, 0.125}, true); }, {1.5f, -0.25f, 0.125f}},
      {"greyfloat.tif", [](auto& p) { write_tiff(p, 1, 1, 1, 32, {2.0}, true); }, {2.0f, 2.0f, 2.0f}},
  };
  for (const Case& c : cases) {
    const auto path = dir / c.name;
    c.write(path);
    // extension() keeps its leading dot, which still_kind does not expect, so the first character
    // is cut off.
    const auto kind = still_kind(path.extension().string().substr(1));
    const auto still = decode_still(path, *kind);
    ASSERT_TRUE(still.has_value()) << c.name << ": " << still.error();
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(still->values[k], c.first[k]) << c.name << " channel " << k;
  }

  const auto jpeg = dir / "grey.jpg";
  talvane::testing::write_bytes(jpeg, talvane::testing::encode_jpeg(16, 16, std::vector<std::uint8_t>(16 * 16 * 3, 200)));
  const auto decoded = decode_still(jpeg, StillKind::Jpeg);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // The picture is a flat 200, so the expected value is known without another decoder. JPEG coding
  // loses a little, hence the slack of two code steps, which the lossless layouts above do not
  // get.
  EXPECT_NEAR(decoded->values[0], 200 / 255.0f, 2 / 255.0f);
}

// A JPEG file of one scan is decoded in strips at once, one to a worker, and into light
// as its rows come: whatever its sampling, size or coding, its code values are those of
// the decode in one run (the byte decode's), its light that of those code values, and a
// file that fails (cut short, or of a colour space the loader does not take) fails as
// that decode fails.
TEST(DecodeStill, AJpegDecodedInStripsIsTheJpegDecodedInOneRun) {
  TempDir dir;
  using talvane::testing::JpegCoding;
  struct Case {
    const char* name;
    std::uint32_t width, height;
    JpegCoding coding;
  };
  const Case cases[] = {
      {"4:2:0", 200, 300, {}},
      {"4:4:4, odd sides", 201, 67, {3, 1, 1}},
      {"4:2:2, odd sides", 333, 121, {3, 2, 1}},
      {"4:4:0", 97, 250, {3, 1, 2}},
      {"4:1:1", 250, 90, {3, 4, 1}},
      {"grey", 123, 301, {1, 1, 1}},
      {"one strip", 40, 20, {}},
      {"restart markers", 150, 200, {3, 2, 2, 1}},
      {"progressive", 180, 140, {3, 2, 2, 0, true}},
      {"CMYK", 64, 64, {4, 1, 1}},
  };
  constexpr InputSpace kChosen{Gamut::Rec2020, InputGamma::CanonLog};
  tbb::task_arena one(1), four(4);  // one run, and four strips however many processors the machine has
  for (const Case& c : cases) {
    std::vector<std::uint8_t> samples(std::size_t{c.width} * c.height * c.coding.components);
    // A repeatable pattern that varies along rows, down the picture and between samples, cut to
    // eight bits. Strips that were swapped, shifted or joined at the wrong row would then give
    // other values, which a flat picture would hide.
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::uint8_t>((i / 3 % c.width) + (i / 3 / c.width) / 2 +
                                             ((i * 2654435761u) >> 27) * (i % 3 + 1));
    const auto whole = talvane::testing::encode_jpeg_as(c.width, c.height, samples, c.coding);
    // Three quarters of the bytes keep the header and lose the end of the scan, so decoding starts
    // as usual and fails on the way, which is where strips running at once could report something
    // other than a single run does.
    const auto cut = std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
    for (const bool cut_short : {false, true})
      for (const auto& chosen : {std::optional<InputSpace>(), std::optional(kChosen)}) {
        const std::string what = fmt::format("{}{}{}", c.name, cut_short ? ", cut short" : "", chosen ? ", chosen" : "");
        const auto& bytes = cut_short ? cut : whole;
        const auto path = dir / "strips.jpg";
        talvane::testing::write_bytes(path, bytes);
        const auto one_run = decode_jpeg_rgb8(bytes);
        // The results are assigned inside the arenas, so they have to exist beforehand. They start
        // as an error of their own text: a decode that never ran could then not be taken for a
        // success, nor for the failure that the single run reports.
        Result<StillPixels> codes = fail("not decoded");
        four.execute([&] { codes = decode_still(path, StillKind::Jpeg); });
        Result<LinearStill> lights[2] = {fail("not decoded"), fail("not decoded")};
        one.execute([&] { lights[0] = decode_linear_still(path, StillKind::Jpeg, chosen); });
        four.execute([&] { lights[1] = decode_linear_still(path, StillKind::Jpeg, chosen); });
        // When the single run fails, the three other decodes must fail with the very same text,
        // whichever strip met the trouble first. Cut files end here, and so does the whole CMYK
        // one.
        if (!one_run) {
          ASSERT_FALSE(codes.has_value()) << what;
          EXPECT_EQ(codes.error(), one_run.error()) << what;
          for (const auto& light : lights) {
            ASSERT_FALSE(light.has_value()) << what;
            EXPECT_EQ(light.error(), one_run.error()) << what;
          }
          continue;
        }
        // A cut file may not get this far. If the single run accepted one, the comparisons below
        // would hold decodes of a broken file against each other and could pass without saying
        // anything.
        ASSERT_FALSE(cut_short) << what;
        ASSERT_TRUE(codes.has_value()) << what << ": " << codes.error();
        ASSERT_EQ(codes->values.size(), one_run->bytes.size()) << what;
        // The expected value repeats the conversion in the same float steps, byte times 257 over
        // 65535, so that exact equality can be asked for. Computing byte / 255 instead might round
        // differently in the last bit.
        for (std::size_t i = 0; i < one_run->bytes.size(); ++i)
          ASSERT_EQ(codes->values[i], static_cast<float>(one_run->bytes[i]) * 257.0f / 65535.0f) << what << ", value " << i;
        // The reference light is made in two separate steps, from the finished code values:
        // still_reading picks the space, either the file's or the chosen one, and
        // still_pixels_to_linear applies it. decode_linear_still does both while rows arrive, so
        // its reading, its reason and its values all have to match.
        const StillReading reading = still_reading(*codes, StillKind::Jpeg, chosen);
        std::vector<float> expected(codes->values.size());
        still_pixels_to_linear(reading.space.gamut, reading.space.gamma, *codes, expected);
        for (const auto& light : lights) {
          ASSERT_TRUE(light.has_value()) << what << ": " << light.error();
          EXPECT_EQ(light->width, c.width) << what;
          EXPECT_EQ(light->height, c.height) << what;
          EXPECT_EQ(light->reading.reason, reading.reason) << what;
          EXPECT_EQ(light->reading.space.gamut, reading.space.gamut) << what;
          EXPECT_EQ(light->reading.space.gamma, reading.space.gamma) << what;
          ASSERT_EQ(light->values.size(), expected.size()) << what;
          // Bit patterns are compared instead of floats, so a zero of the other sign counts as a
          // difference, and the result with one worker has to equal the one with four to the last
          // bit.
          for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(light->values[i]), std::bit_cast<std::uint32_t>(expected[i]))
                << what << ", value " << i;
        }
      }
  }
}

// Plain rows are decoded one at a time, interlaced ones once every pass is in: both give
// every code value of the picture.
TEST(DecodeStill, PlainAndInterlacedPngsGiveEveryCodeValue) {
  TempDir dir;
  // Both sides are odd and no multiple of 8, the cell of PNG's interlacing, so the passes have
  // incomplete cells at the right and at the bottom, where a mistake in placing pixels would show.
  constexpr std::uint32_t width = 11, height = 9;
  for (const int bits : {8, 16})
    for (const bool interlaced : {false, true}) {
      std::vector<std::uint16_t> samples(width * height * 3);
      // 7919 is odd and so shares no factor with 256 or 65536. The 297 samples are therefore all
      // different at 16 bits and repeat after 256 at 8 bits, and a pixel put in the wrong place is
      // very likely to be noticed.
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((i * 7919) % (bits == 8 ? 256 : 65536));
      const auto path = dir / "picture.png";
      talvane::testing::write_png(path, width, height, 3, bits, samples, {}, interlaced);
      const auto still = decode_still(path, StillKind::Png);
      ASSERT_TRUE(still.has_value()) << still.error();
      ASSERT_EQ(still->values.size(), samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const float expected = static_cast<float>(samples[i]) * (bits == 8 ? 257.0f : 1.0f) / 65535.0f;
        ASSERT_EQ(still->values[i], expected) << bits << " bits, interlaced " << interlaced << ", value " << i;
      }
    }
}

TEST(StillToLinear, TransferCurvesAndPrimaries) {
  // Rec. 709 primaries cancel: the matrix is Rec. 709 to working RGB alone.
  const float x = 0.02740668f;  // the last code value of DaVinci Intermediate's linear part
  // With green and blue at 0 just the first column of the matrix is left, so each channel is one
  // coefficient times the decoded red. On the linear part decoding is a division by 10.44426855,
  // which makes 0.02740668 about 0.002624.
  const auto v = still_to_linear(Gamut::Rec709, InputGamma::DaVinciIntermediate, {x, 0.0f, 0.0f});
  EXPECT_NEAR(v[0], 0.529280f * (x / 10.44426855f), 1e-7f);
  EXPECT_NEAR(v[1], 0.098366f * (x / 10.44426855f), 1e-7f);
  // A neutral code value decoding to 0.18 stays neutral at 0.18 in every gamut.
  const float grey = static_cast<float>(0.07329248 * (std::log2(0.18 + 0.0075) + 7.0));
  // The code value follows from the curve's logarithmic part: log2(0.1875) + 7 = 4.58496, times
  // 0.07329248 is about 0.336. Equal channels have to stay equal whichever primaries are read,
  // because each gamut's white is carried to the working white.
  for (Gamut g : {Gamut::DaVinciWideGamut, Gamut::CanonCinemaGamut, Gamut::Rec2020, Gamut::Rec709}) {
    const auto n = still_to_linear(g, InputGamma::DaVinciIntermediate, {grey, grey, grey});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], 0.18f, 1e-4f) << static_cast<int>(g);
  }
  // Canon Log 3's middle part is linear.
  const auto c3 = still_to_linear(Gamut::Rec709, InputGamma::CanonLog3, {0.13f, 0.13f, 0.13f});
  EXPECT_NEAR(c3[0], (0.13f - 0.12512f) / 1.9754f, 1e-6f);
}

// The whole-picture conversion gives still_to_linear's values bit for bit: for every code
// value of an 8-bit and a 16-bit still, and for values between codes, outside 0..1, NaN;
// and so does the frame converted in place in the still's own values.
TEST(StillToLinear, WholePicturesAgreeWithEachPixel) {
  struct Case {
    std::uint8_t bits;
    std::vector<float> values;
  };
  std::vector<Case> cases{{8, {}}, {16, {}}, {32, {0.5f, -0.25f, 1.5f, std::nanf(""), 0.0f, 1.0f}}};
  for (int b = 0; b < 256; ++b) cases[0].values.push_back(static_cast<float>(b) * 257.0f / 65535.0f);
  for (int s = 0; s < 65536; ++s) cases[1].values.push_back(static_cast<float>(s) / 65535.0f);
  // What an integer still's decoder never gives goes through the curve itself.
  for (Case& c : std::span(cases).first(2))
    c.values.insert(c.values.end(), {0.5f, 1000.5f / 65535.0f, -0.0f, -1.0f, 1.0001f, std::nanf("")});
  // The conversion works on pixels of three values, so the lists are filled up to a multiple of
  // three. The 8-bit list has 256 + 6 = 262 values and gets two more, as does the 16-bit one with
  // 65542; the float list already has six.
  for (Case& c : cases)
    while (c.values.size() % 3 != 0) c.values.push_back(0.25f);
  for (const Case& c : cases)
    for (const auto [gamut, gamma] : {std::pair{Gamut::Rec709, InputGamma::Srgb},
                                      std::pair{Gamut::DaVinciWideGamut, InputGamma::DaVinciIntermediate}}) {
      StillPixels still;
      // The depth is set as a decoder would set it, although the list also holds values that no
      // decoder of that depth gives. The conversion may use the depth to save work but must still
      // give the right light for those values.
      still.bits = c.bits;
      still.values.assign(c.values.begin(), c.values.end());
      std::vector<float> linear(c.values.size());
      still_pixels_to_linear(gamut, gamma, still, linear);
      // In place, as the frame that takes over the still's values.
      still.width = static_cast<std::uint32_t>(c.values.size() / 3);
      still.height = 1;
      // Taken before the still is moved away. The frame must later show the same address, which
      // proves that it took over the block of code values and converted inside it; a second block
      // would double the memory that a large still needs.
      const float* held = still.values.data();
      const image_processing::HostFrame frame = linear_frame(gamut, gamma, std::move(still));
      ASSERT_EQ(frame.values().data(), held);
      for (std::size_t i = 0; i < c.values.size(); i += 3) {
        const auto one = still_to_linear(gamut, gamma, {c.values[i], c.values[i + 1], c.values[i + 2]});
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(linear[i + k]), std::bit_cast<std::uint32_t>(one[k]))
              << int{c.bits} << " bits, value " << i + k << " = " << c.values[i + k];
          ASSERT_EQ(std::bit_cast<std::uint32_t>(frame.values()[i + k]), std::bit_cast<std::uint32_t>(one[k]))
              << int{c.bits} << " bits, value " << i + k << " = " << c.values[i + k] << ", in place";
        }
      }
    }
}
std::vector<std::uint8_t> lcms_profile(bool srgb) {
  cmsHPROFILE profile = nullptr;
  if (srgb) {
    profile = cmsCreate_sRGBProfile();
  } else {  // Adobe RGB (1998): D65, gamma 2.2
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    // One curve serves all three channels, so it is freed once. That can happen before the profile
    // is saved, since Little CMS keeps its own copy of what is written into a profile.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
  }
  // The first call has no buffer and just reports the size; the second fills a vector of that
  // size. Both need the profile open, so it is closed last.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(StillReading, SrgbProfilesAreKnownByTheirPrimaries) {
  EXPECT_TRUE(icc_declares_srgb(export_::srgb_icc_profile()));
  EXPECT_TRUE(icc_declares_srgb(lcms_profile(true)));
  EXPECT_FALSE(icc_declares_srgb(lcms_profile(false)));
  // Damaged profiles are simply not sRGB: a header alone, tags pointing past the end.
  auto cut = export_::srgb_icc_profile();
  // An ICC header has 128 bytes and is followed by a tag count of four, so 131 bytes end inside
  // the count. The reader has to notice this before it reads the number.
  EXPECT_FALSE(icc_declares_srgb(std::span(cut).first(131)));
  // The tag table starts at 132 with 12 bytes to an entry: signature, offset and size, four bytes
  // each, high byte first. Byte 5 belongs to the offset, and 0xff there makes it at least
  // 16711680, far past the end. The loop spoils the first nine entries.
  for (std::size_t at = 132; at + 12 <= 240; at += 12) cut[at + 5] = 0xff;
  EXPECT_FALSE(icc_declares_srgb(cut));
  // Here the tag count itself is nonsense, 0xffffffff entries in a profile of 600 bytes, so a
  // reader that trusted the count would run off the end.
  EXPECT_FALSE(icc_declares_srgb(std::vector<std::uint8_t>(600, 0xff)));
}

// Untouched, a still is read as its file says: 8-bit pictures and pictures that declare
// sRGB as sRGB, 16-bit and float pictures that declare nothing in the default still
// encoding. A chosen space wins over every file.
TEST(LoadImage, StillsAreReadAsTheirFilesDeclare) {
  TempDir dir;
  using talvane::testing::StillTags;
  // The fixtures differ in how they declare a space: not at all, by PNG's own sRGB chunk, by the
  // exporter's sRGB profile, by Little CMS's sRGB profile, or by an Adobe RGB profile. The last
  // one is a valid profile that must not be taken for sRGB.
  const StillTags none, chunk{{}, true}, own{export_::srgb_icc_profile()}, lcms{lcms_profile(true)},
      adobe{lcms_profile(false)};
  constexpr InputSpace kSrgb{Gamut::Rec709, InputGamma::Srgb}, kDefault{};
  const std::vector<std::uint8_t> grey8(4 * 4 * 3, 128);
  const std::vector<std::uint16_t> grey8_png(grey8.begin(), grey8.end()), grey16(4 * 4 * 3, 128 * 257);
  // All fixtures hold the same grey: 128 * 257 / 65535 equals 128 / 255. One expected value,
  // carried through the space in question, therefore serves the 8-bit, 16-bit and float files
  // alike.
  const std::vector<double> grey16_tiff(4 * 4 * 3, 128 * 257), grey_float(4 * 4 * 3, 128 / 255.0);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> write;
    InputSpace read_as;
  };
  using talvane::testing::write_png;
  using talvane::testing::write_tiff;
  // The two Adobe rows show what an unrecognised profile does: nothing. The JPEG is read as sRGB
  // because it has 8 bits, and the 16-bit TIFF in the default encoding, just as if neither had
  // carried a profile.
  const Case cases[] = {
      {"plain.jpg", [&](auto& p) { talvane::testing::write_bytes(p, talvane::testing::encode_jpeg(4, 4, grey8)); }, kSrgb},
      {"adobe.jpg", [&](auto& p) { talvane::testing::write_bytes(p, talvane::testing::encode_jpeg(4, 4, grey8, adobe)); }, kSrgb},
      {"plain8.png", [&](auto& p) { write_png(p, 4, 4, 3, 8, grey8_png); }, kSrgb},
      {"plain16.png", [&](auto& p) { write_png(p, 4, 4, 3, 16, grey16); }, kDefault},
      {"chunk16.png", [&](auto& p) { write_png(p, 4, 4, 3, 16, grey16, chunk); }, kSrgb},
      {"icc16.png", [&](auto& p) { write_png(p, 4, 4, 3, 16, grey16, own); }, kSrgb},
      {"plain16.tif", [&](auto& p) { write_tiff(p, 4, 4, 3, 16, grey16_tiff); }, kDefault},
      {"lcms16.tif", [&](auto& p) { write_tiff(p, 4, 4, 3, 16, grey16_tiff, false, lcms); }, kSrgb},
      {"adobe16.tif", [&](auto& p) { write_tiff(p, 4, 4, 3, 16, grey16_tiff, false, adobe); }, kDefault},
      {"plainfloat.tif", [&](auto& p) { write_tiff(p, 4, 4, 3, 32, grey_float, true); }, kDefault},
      {"lcmsfloat.tif", [&](auto& p) { write_tiff(p, 4, 4, 3, 32, grey_float, true, lcms); }, kSrgb},
  };
  const auto same = [](const InputSpace& a, const InputSpace& b) { return a.gamut == b.gamut && a.gamma == b.gamma; };
  for (const Case& c : cases) {
    const auto path = dir / c.name;
    c.write(path);
    const auto decode = load_ok(path, LoadOptions{});
    ASSERT_TRUE(decode && decode->still_space) << c.name;
    EXPECT_TRUE(same(*decode->still_space, c.read_as)) << c.name << " read as " << debug_text(*decode->still_space);
    // Code 128 of 255 through the chosen curve and primaries; neutral either way.
    const auto expected = still_to_linear(c.read_as.gamut, c.read_as.gamma, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f});
    // The tolerance is about one step of 255, which leaves room for the loss in the JPEG files.
    // Checking the pixels as well as still_space shows that the reported space is the one that was
    // really applied.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(decode->develop->host()->at(1, 1, k), expected[k], 0.004f) << c.name;

    LoadOptions chosen;
    chosen.still = InputSpace{Gamut::Rec2020, InputGamma::CanonLog};
    const auto overridden = load_ok(path, chosen);
    ASSERT_TRUE(overridden && overridden->still_space) << c.name;
    EXPECT_TRUE(same(*overridden->still_space, *chosen.still)) << c.name;
  }
  EXPECT_NEAR(still_to_linear(Gamut::Rec709, InputGamma::Srgb, {0.5f, 0.5f, 0.5f})[0], 0.2140f, 1e-4f);

  // The capture has to exist before the load whose lines it is to hold. The logged reason is part
  // of the behaviour: it tells a user why a 16-bit file was not read as sRGB.
  LogCapture log("talvane::imageload");
  load_ok(dir / "plain16.png", LoadOptions{});
  EXPECT_NE(log.text().find("still: 4 4 as InputSpace { gamut: DaVinciWideGamut, gamma: DaVinciIntermediate } (a 16-bit "
                           "PNG that declares no encoding is read in the default still encoding)"),
            std::string::npos)
      << log.text();
}

TEST(LoadImage, StillsAreDecodedThroughTheirSpace) {
  TempDir dir;
  const auto path = dir / "picture.png";
  talvane::testing::write_png(path, 3, 2, 3, 16, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000, 13000, 14000, 15000, 16000, 17000});
  LoadOptions options;
  options.still = {Gamut::Rec2020, InputGamma::CanonLog};
  const auto decode = load_ok(path, options);
  ASSERT_TRUE(decode);
  // A still has no shot data, clip level, white balance or camera preview, and these stay empty
  // instead of holding made-up defaults, so that later steps can tell a still from a raw.
  EXPECT_FALSE(decode->source_path.has_value());
  EXPECT_FALSE(decode->shot.has_value());
  EXPECT_FALSE(decode->clip_level.has_value());
  EXPECT_FALSE(decode->white_balance.has_value());
  EXPECT_EQ(decode->scale, 1u);
  EXPECT_EQ(decode->auto_algorithm, 255);
  EXPECT_EQ(decode_graded_jpeg(*decode), nullptr);
  const auto& host = *decode->develop->host();
  ASSERT_EQ(host.width(), 3u);
  ASSERT_EQ(host.height(), 2u);
  // The samples count up in thousands, so the tenth to twelfth, 9000 to 11000, are the first pixel
  // of the second row. Equality is exact because the whole-picture conversion promises the values
  // of still_to_linear bit for bit.
  const auto expected = still_to_linear(Gamut::Rec2020, InputGamma::CanonLog, {9000 / 65535.0f, 10000 / 65535.0f, 11000 / 65535.0f});
  for (int k = 0; k < 3; ++k) EXPECT_EQ(host.at(1, 0, k), expected[k]);

  // An extension in mixed case is no still: the file goes the raw way.
  const auto mixed = dir / "picture.Png";
  // The copy has the same bytes under another extension, so the name alone can be what sends it to
  // LibRaw.
  std::filesystem::copy_file(path, mixed);
  const auto raw = load_image(mixed, options, nullptr);
  ASSERT_FALSE(raw.has_value());
  EXPECT_EQ(raw.error(), "Failed to process RAW file '" + mixed.string() +
                             "': libraw_open_datastream failed: Unsupported file format or not RAW file");
}

// Without headroom, a grey ramp under tungsten reaches the white neutral once the as-shot
// balance is on top, developed by the own development or by LibRaw's.
TEST(LoadImage, WithoutHeadroomATungstenRampIsNeutralToTheWhiteByEitherDevelopment) {
  TempDir dir;
  const auto path = dir / "tungsten.dng";
  write_file(path, talvane::testing::write_dng(talvane::testing::grey_ramp_dng(talvane::testing::kTungstenNeutral)));
  for (const DemosaicAlgorithm algorithm : {DemosaicAlgorithm::Rcd, DemosaicAlgorithm::Ahd}) {
    LoadOptions options = own_path();
    options.demosaic.algorithm = algorithm;
    options.gpu = false;
    const DecodePtr decode = load_ok(path, options);
    ASSERT_TRUE(decode->white_balance.has_value());
    const auto& gains = *decode->white_balance;
    const HostFrame& picture = *decode->develop->host();
    for (std::uint64_t col = 8; col + 8 < picture.width(); ++col) {
      std::array<float, 3> px{};
      // The gains are applied first and the result is then cut at 1. Towards the white end the
      // channels reach the limit at different columns; after the cut they all stand at 1, so the
      // ratios stay neutral there as well. The outer eight columns are left out, and row 16 is
      // read.
      for (int k = 0; k < 3; ++k) px[k] = std::fmin(picture.at(16, col, k) * gains[k], 1.0f);
      EXPECT_NEAR(px[0] / px[1], 1.0f, 0.01f) << "algorithm " << static_cast<int>(algorithm) << " at column " << col;
      EXPECT_NEAR(px[2] / px[1], 1.0f, 0.01f) << "algorithm " << static_cast<int>(algorithm) << " at column " << col;
    }
  }
}

// The own RCD development and LibRaw's AHD development of the same smooth scene agree
// to within 0.0015 (boost 1) and 0.003 (headroom boost 2.05) for every layout and turn.
TEST(LoadImage, OwnDevelopmentAgreesWithLibraws) {
  TempDir dir;
  const std::array<std::uint8_t, 4> layouts[] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};
  for (const auto& cfa : layouts)
    for (std::uint16_t orientation : {1, 3, 6, 8})
      for (std::uint8_t highlights : {kHighlightsOff, kHighlightsInpaint}) {
        const auto path = dir / "scene.dng";
        write_file(path, talvane::testing::write_dng(smooth_scene(cfa, orientation)));
        LoadOptions libraw = own_path(highlights);
        // Just the algorithm differs between the two sets of options: asking for AHD by name is
        // what hands the development to LibRaw. Everything else, including the file, is the same
        // for both loads.
        libraw.demosaic.algorithm = DemosaicAlgorithm::Ahd;
        const auto own = load_ok(path, own_path(highlights));
        const auto theirs = load_ok(path, libraw);
        ASSERT_TRUE(own && theirs);
        const auto& a = *own->develop->host();
        const auto& b = *theirs->develop->host();
        ASSERT_EQ(a.width(), b.width());
        ASSERT_EQ(a.height(), b.height());
        // Orientations 6 and 8 are quarter turns and swap the sides, so a scene 96 wide comes out
        // 64 wide; 1 and 3 keep 96. Without this check both developments could leave out the turn
        // and still agree.
        EXPECT_EQ(a.width(), orientation >= 5 ? 64u : 96u);
        float worst = 0.0f;
        for (std::size_t i = 0; i < a.value_count(); ++i) worst = std::max(worst, std::fabs(a.values()[i] - b.values()[i]));
        EXPECT_LT(worst, highlights ? 0.003f : 0.0015f)
            << int(cfa[0]) << int(cfa[1]) << " orientation " << orientation << " highlights " << int(highlights);
        // Both ways must report the same gains exactly, because the user's balance is applied on
        // top of the picture whichever development made it.
        EXPECT_EQ(own->white_balance, theirs->white_balance);
      }
}

// A grey card shot under the light of each as-shot neutral: the camera records the
// neutral itself. Developed by either path, the grey times the decode's as-shot gains is
// neutral, whatever the light and the highlight mode.
TEST(LoadImage, TheAsShotGainsMakeTheShotGreyNeutral) {
  TempDir dir;
  const std::array<double, 3> neutrals[] = {{0.5, 1.0, 0.6}, {1.0, 1.0, 1.0}, {0.8, 1.0, 0.45}, {0.35, 1.0, 0.9}};
  for (const auto& neutral : neutrals) {
    DngSpec s = smooth_scene();
    s.as_shot_neutral = neutral;
    // The card reflects 0.3 of white, scaled in each channel by what the camera records for that
    // light. With neutral 0.5 red is 256 + 0.3 * 0.5 * 16000 = 2656 where green is 5056. These
    // samples replace the gradient of smooth_scene; its layout and levels stay.
    s.samples = talvane::testing::mosaic_samples(96, 64, s.cfa, [&](std::uint32_t, std::uint32_t, unsigned k) {
      return static_cast<std::uint16_t>(std::lround(256 + 0.3 * neutral[k] * 16000));
    });
    const auto path = dir / "grey.dng";
    write_file(path, talvane::testing::write_dng(s));
    for (std::uint8_t highlights : {kHighlightsOff, kHighlightsInpaint})
      for (DemosaicAlgorithm algorithm : {DemosaicAlgorithm::Rcd, DemosaicAlgorithm::Ahd}) {
        LoadOptions options = own_path(highlights);
        options.demosaic.algorithm = algorithm;
        const auto decode = load_ok(path, options);
        ASSERT_TRUE(decode && decode->white_balance);
        const auto& g = *decode->white_balance;
        const auto& pixels = *decode->develop->host();
        std::array<float, 3> balanced{};
        for (int k = 0; k < 3; ++k) balanced[k] = pixels.at(32, 48, k) * g[k];
        // The largest balanced channel over the smallest measures the colour cast whichever
        // channel is off, and it does not depend on the overall brightness, which the highlight
        // modes scale differently.
        const auto [lo, hi] = std::minmax_element(balanced.begin(), balanced.end());
        EXPECT_LT(*hi / *lo, 1.005f) << "neutral " << neutral[0] << "," << neutral[2] << " highlights "
                                     << int(highlights) << " algorithm " << int(algorithm) << ": " << balanced[0]
                                     << " " << balanced[1] << " " << balanced[2];
      }
  }
}

// A grey card over the right half of a dark frame, out to its last column, through every
// demosaic with and without a chromatic-aberration correction, at full and half size:
// the card stays grey (balanced by the as-shot gains) and stays where it is. DHT and
// AAHD scramble a full-size picture that LibRaw corrects so: the correction is left out
// of them, and the decode says so.
TEST(LoadImage, AGreyCardStaysGreyAndInPlaceThroughEveryDemosaic) {
  TempDir dir;
  constexpr std::uint32_t kWidth = 96, kHeight = 64, kCardLeft = 48;
  DngSpec s = smooth_scene();
  // The card records 0.4 of white and the ground 0.05, so their levels are 8 to 1 apart, each
  // multiplied by the neutral so that the as-shot gains turn both grey. The card reaches the last
  // column on purpose: a correction that shifts or scales a channel goes wrong at the border
  // first.
  s.samples = talvane::testing::mosaic_samples(kWidth, kHeight, s.cfa, [&](std::uint32_t r, std::uint32_t c, unsigned k) {
    const bool card = c >= kCardLeft && r >= 16 && r < 48;
    return static_cast<std::uint16_t>(std::lround(256 + (card ? 0.4 : 0.05) * s.as_shot_neutral[k] * 16000));
  });
  const auto path = dir / "card.dng";
  write_file(path, talvane::testing::write_dng(s));
  const std::pair<float, float> corrections[] = {{1.0f, 1.0f}, {0.995f, 1.0f}, {1.0f, 1.005f}};
  for (const bool half : {false, true})
    for (std::uint8_t a = 0; a <= static_cast<std::uint8_t>(DemosaicAlgorithm::Aahd); ++a)
      for (const auto& [ca_red, ca_blue] : corrections) {
        LoadOptions options = own_path(kHighlightsInpaint);
        options.gpu = false;
        options.demosaic.algorithm = static_cast<DemosaicAlgorithm>(a);
        options.demosaic.ca_red = ca_red;
        options.demosaic.ca_blue = ca_blue;
        options.resolution = half ? ResolutionMode::Half : ResolutionMode::Full;
        const std::string label = fmt::format("algorithm {} CA {} {}{}", a, ca_red, ca_blue, half ? " half" : "");
        const auto decode = load_ok(path, options);
        ASSERT_TRUE(decode && decode->white_balance) << label;
        const auto& g = *decode->white_balance;
        const auto& pixels = *decode->develop->host();
        // A half-size decode has one pixel for each 2 x 2 cell, so positions given in photosites
        // are divided by the scale. The card's reference at (32, 64) is then read at (16, 32),
        // well inside the card at either size.
        const std::uint32_t scale = half ? 2 : 1;
        ASSERT_EQ(pixels.width(), kWidth / scale) << label;
        ASSERT_EQ(pixels.height(), kHeight / scale) << label;
        auto level = [&](std::uint64_t row, std::uint64_t col) {
          std::array<float, 3> v{};
          for (int k = 0; k < 3; ++k) v[k] = pixels.at(row, col, k) * g[k];
          return v;
        };
        const std::array<float, 3> card = level(32 / scale, 64 / scale);
        const std::array<float, 3> ground = level(32 / scale, 24 / scale);
        // A check on the references themselves: if both were wrongly the same grey, the comparison
        // of every pixel with them below would pass. The true ratio is about 8, so 4 leaves ample
        // room.
        EXPECT_GT(card[1], 4.0f * ground[1]) << label;
        // Every pixel two photosites or more inside the card, to the last column, is the
        // card's grey; every one as far outside it is the dark ground's.
        for (std::uint64_t row = 0; row < pixels.height(); ++row)
          for (std::uint64_t col = 0; col < pixels.width(); ++col) {
            const std::uint64_t r = row * scale, c = col * scale;
            const bool inside = c >= kCardLeft + 2 && r >= 18 && r < 46;
            const bool outside = c + 3 < kCardLeft || r + 3 < 16 || r >= 50;
            // Pixels near the card's border are skipped, since interpolation mixes card and ground
            // there. Along the card's rows these are columns 45 to 49 around the edge at 48.
            if (!inside && !outside) continue;
            const std::array<float, 3> want = inside ? card : ground;
            const std::array<float, 3> got = level(row, col);
            // All three channels are held against the green of the reference, within 3 percent.
            // One comparison thus checks both that the pixel has the right level, which shows it
            // is in its place, and that it is grey.
            for (int k = 0; k < 3; ++k)
              ASSERT_NEAR(got[k], want[1], 0.03f * want[1]) << label << " at " << row << "," << col << " channel " << k;
          }
        // A half-size decode keeps its correction, so just the full-size runs of Dht and Aahd may
        // report something left out, and just when a factor differs from 1. The comparison by
        // number relies on those two standing at the end of the list.
        const bool left_out = !half && a >= static_cast<std::uint8_t>(DemosaicAlgorithm::Dht) &&
                              (ca_red != 1.0f || ca_blue != 1.0f);
        EXPECT_EQ(decode->left_out.empty(), !left_out) << label << ": " << decode->left_out;
      }
  EXPECT_EQ(load_ok(path, [] {
              LoadOptions o = own_path();
              o.demosaic.algorithm = DemosaicAlgorithm::Aahd;
              o.demosaic.ca_blue = 1.005f;
              return o;
            }())->left_out,
            "AAHD corrupts a raw whose chromatic aberration is corrected — developed without the correction");
}

TEST(LoadImage, FactsOfARawDecode) {
  TempDir dir;
  const auto path = dir / "scene.dng";
  write_file(path, talvane::testing::write_dng(smooth_scene()));
  const auto off = load_ok(path, own_path(kHighlightsOff));
  ASSERT_TRUE(off);
  EXPECT_EQ(off->source_path, path);
  EXPECT_EQ(off->clip_level, 1.0f);
  ASSERT_TRUE(off->white_balance.has_value());
  ASSERT_TRUE(off->shot.has_value());
  EXPECT_EQ(off->shot->model, "Fixture One");
  EXPECT_EQ(off->auto_algorithm, 5);
  EXPECT_FALSE(off->is_raf);

  const auto on = load_ok(path, own_path(kHighlightsBlend));
  EXPECT_FALSE(on->clip_level.has_value());
  // Normalised by the largest channel with headroom, by the smallest without.
  const auto& a = *off->white_balance;
  const auto& b = *on->white_balance;
  // The two sets of gains differ by one common factor, so the smallest over the largest must
  // agree. As an example, 2 : 1 : 1.6 divided by the smallest stays as it is and divided by the
  // largest becomes 1 : 0.5 : 0.8; both give 0.5, while red is larger in the first, as the next
  // check asks.
  EXPECT_FLOAT_EQ(std::min({a[0], a[1], a[2]}) / std::max({a[0], a[1], a[2]}),
                  std::min({b[0], b[1], b[2]}) / std::max({b[0], b[1], b[2]}));
  EXPECT_GT(a[0], b[0]);
}

TEST(LoadImage, TheCaptureRadiusIsEstimatedOnlyWhenAsked) {
  TempDir dir;
  const auto path = dir / "edge.dng";
  auto scene = smooth_scene();
  scene.samples = talvane::testing::mosaic_samples(96, 64, scene.cfa, [](std::uint32_t, std::uint32_t c, unsigned) {
    return static_cast<std::uint16_t>(c < 48 ? 1200 : 9000);  // a hard vertical edge
  });
  write_file(path, talvane::testing::write_dng(scene));
  for (const bool half : {false, true}) {
    // own_path leaves capture_radius at its default, so the first load also shows that the
    // estimate is made unless it is switched off.
    LoadOptions options = own_path();
    if (half) options.resolution = ResolutionMode::Half;
    const auto asked = load_ok(path, options);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->capture_radius.has_value()) << half;
    options.capture_radius = false;
    const auto unasked = load_ok(path, options);
    ASSERT_TRUE(unasked);
    EXPECT_FALSE(unasked->capture_radius.has_value()) << half;
    // The estimate is a fact beside the picture. Leaving it out has to keep all pixels identical,
    // so that the switch saves time and changes nothing else.
    EXPECT_TRUE(std::ranges::equal(unasked->develop->host()->values(), asked->develop->host()->values())) << half;
  }
}

TEST(LoadImage, DeclinesTheOwnPathForTheRightReasons) {
  TempDir dir;
  DngSpec linear = smooth_scene();
  linear.layout = talvane::testing::DngLayout::LinearRaw;
  // Linear raw data holds three samples for each photosite, already separated by colour, so the
  // count is 96 * 64 * 3 and there is no mosaic left for RCD to work on.
  linear.samples.assign(std::size_t{96} * 64 * 3, 4000);
  DngSpec greens_apart = smooth_scene();
  greens_apart.black_repeat = {2, 2};
  // In the default layout the second and third places of the 2 x 2 cell are the two greens, here
  // with blacks of 260 and 270. The own development takes one black level for each colour and so
  // has to leave this file to LibRaw.
  greens_apart.black_level = {256, 260, 270, 256};
  LoadOptions ahd = own_path();
  ahd.demosaic.algorithm = DemosaicAlgorithm::Ahd;
  LoadOptions ceiling = own_path();
  ceiling.demosaic.highlight_ceiling = 0.7f;
  LoadOptions nan_ceiling = own_path();
  // NaN must count as a control that was moved. It compares false with everything, so a test
  // written as less-than or greater-than the default would let it through to the own development.
  nan_ceiling.demosaic.highlight_ceiling = NAN;
  LoadOptions automatic = own_path();
  automatic.demosaic.algorithm = DemosaicAlgorithm::Auto;
  struct Case {
    const char* what;
    DngSpec spec;
    LoadOptions options;
    std::string log;  // the line that must appear
  };
  const Case cases[] = {
      {"Rcd at the defaults", smooth_scene(), own_path(), "libraw: 96 64 via rcd"},
      {"Auto at the defaults", smooth_scene(), automatic, "libraw: 96 64 via rcd"},
      {"Ahd", smooth_scene(), ahd, "because an explicitly chosen algorithm is LibRaw's"},
      {"ceiling 0.7", smooth_scene(), ceiling, "because a LibRaw decode control is away from its default"},
      {"ceiling NaN", smooth_scene(), nan_ceiling, "because a LibRaw decode control is away from its default"},
      {"linear raw", linear, own_path(), "because LibRaw does not call this a 2x2 Bayer mosaic"},
      {"four colours", smooth_scene({0, 1, 3, 2}), own_path(), "because LibRaw does not call this a 2x2 Bayer mosaic"},
      {"greens apart", greens_apart, own_path(), "because the black levels are not one per colour"},
  };
  for (const Case& c : cases) {
    const auto path = dir / "file.dng";
    write_file(path, talvane::testing::write_dng(c.spec));
    LogCapture log("talvane::imageload");
    // Being declined is not a failure: each of these files has to load, by LibRaw if not by the
    // own development. load_image is called directly so that an error names the case.
    const auto decode = load_image(path, c.options, nullptr);
    ASSERT_TRUE(decode.has_value()) << c.what << ": " << decode.error();
    EXPECT_NE(log.text().find(c.log), std::string::npos) << c.what << "\n" << log.text();
    // A row whose text starts with because expects a refusal, and the log must then also name
    // LibRaw as the development that ran. In the other rows RCD must be named.
    const char* via = c.log.starts_with("because") ? "via libraw" : "via rcd";
    EXPECT_NE(log.text().find(via), std::string::npos) << c.what;
  }
}

// A mosaic under 2 photosites on a side is declined at any size, before either device
// develops it (LibRaw itself refuses files that small, so the rule is shown on mosaics).
TEST(LoadImage, MosaicsWithoutAWholeCellAreDeclined) {
  struct Case {
    std::uint64_t width, height;
    const char* reason;  // none: the own path takes it
  };
  // One cell of the pattern is 2 x 2 photosites, so a side of 1 or 0 lacks a colour altogether
  // while 2 x 2 is just enough. The long side of 64 does not help.
  for (const Case& c : {Case{1, 64, "a 1x64 frame has no whole cell"}, Case{64, 1, "a 64x1 frame has no whole cell"},
                        Case{0, 0, "a 0x0 frame has no whole cell"}, Case{2, 2, nullptr}}) {
    raw_decode::BayerMosaic mosaic;
    mosaic.width = c.width;
    mosaic.height = c.height;
    mosaic.samples.assign(c.width * c.height, 1000);
    const auto why = declined_by_mosaic(mosaic, mosaic.pattern);
    if (c.reason) EXPECT_EQ(why, std::optional<std::string>(c.reason));
    else EXPECT_FALSE(why) << *why;
  }
}

TEST(LoadImage, HalfSizeDecodesAndTheirLaterReduction) {
  TempDir dir;
  const auto bytes = talvane::testing::write_dng(smooth_scene());
  const auto dng = dir / "scene.dng";
  const auto raf = dir / "scene.RAF";  // LibRaw reads the content, whatever the name
  write_file(dng, bytes);
  write_file(raf, bytes);
  struct Case {
    std::filesystem::path path;
    ResolutionMode resolution;
    std::uint32_t scale;
    std::uint32_t decoded_width;
    ResolutionMode develop_at;
    std::uint32_t developed_width;
  };
  // The decode may already have halved the picture, and develop has to do just what is left. A DNG
  // decoded at half size is 48 wide and needs one more halving to 24 for a quarter. The RAF is
  // decoded at full size although half was asked for, so develop does the halving. The last row
  // divides 96 by 16.
  const Case cases[] = {
      {dng, ResolutionMode::Half, 2, 48, ResolutionMode::Half, 48},
      {dng, ResolutionMode::Half, 2, 48, ResolutionMode::Quarter, 24},  // reduced by 2, not 4
      {raf, ResolutionMode::Half, 1, 96, ResolutionMode::Half, 48},
      {dng, ResolutionMode::Full, 1, 96, ResolutionMode::Sixteenth, 6},
  };
  for (const Case& c : cases) {
    LoadOptions options = own_path();
    options.resolution = c.resolution;
    const DecodePtr decode = load_ok(c.path, options);
    ASSERT_TRUE(decode);
    EXPECT_EQ(decode->scale, c.scale) << c.path;
    EXPECT_EQ(decode->is_raf, c.path == raf);
    EXPECT_EQ(decode->develop->width(), c.decoded_width) << c.path;
    const auto out = develop(decode, DevelopOptions{}, c.develop_at, std::nullopt, nullptr);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->develop->width(), c.developed_width) << c.path;
    EXPECT_EQ(out->develop->thumbnail(), decode->develop->thumbnail()) << "the thumbnail is carried";
  }
}

// Takes what is waiting and returns at the first moment nothing is, without blocking. It therefore
// gives the complete run of messages just when the call that sends them has already returned, as
// in the tests here.
std::vector<LoadMessage> drain(Receiver<LoadMessage>& rx) {
  std::vector<LoadMessage> out;
  for (;;) {
    auto [state, message] = rx.try_recv();
    if (state != TryRecv::Value) return out;
    out.push_back(std::move(*message));
  }
}

TEST(Develop, MessagesCacheAndReductions) {
  TempDir dir;
  const auto path = dir / "small.png";
  talvane::testing::write_png(path, 3, 2, 3, 8, std::vector<std::uint16_t>(18, 100));
  auto [tx, rx] = channel<LoadMessage>();
  const auto loaded = load_and_develop(path, LoadOptions{}, DevelopOptions{}, &tx);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  const auto messages = drain(rx);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<load_message::Reading>(messages[0]));
  EXPECT_TRUE(std::holds_alternative<load_message::Decoding>(messages[1]));
  // A Denoising message of 0 is sent although denoising is off by default, because the step is
  // still entered. A receiver may not conclude from it that the pixels will change.
  ASSERT_TRUE(std::holds_alternative<load_message::Denoising>(messages[2]));
  EXPECT_EQ(std::get<load_message::Denoising>(messages[2]).fraction, 0.0f);
  ASSERT_TRUE(std::holds_alternative<load_message::Done>(messages[3]));
  // Full resolution with denoise and sharpening off: the decode's own develop.
  EXPECT_EQ(loaded->develop, loaded->decode->develop);
  EXPECT_FALSE(loaded->denoise_time.has_value());

  // The same denoise settings with the cache: no denoise step, no message.
  const auto again = develop(loaded->decode, DevelopOptions{}, ResolutionMode::Full, loaded->cache, &tx);
  EXPECT_TRUE(drain(rx).empty());
  EXPECT_EQ(again->develop, loaded->develop);
  DevelopOptions other;
  // Denoising stays switched off and just its threshold moves. The cache compares the settings and
  // not their effect, so the step is entered again and sends its one message.
  other.denoise.threshold = 30.0f;
  develop(loaded->decode, other, ResolutionMode::Full, loaded->cache, &tx);
  EXPECT_EQ(drain(rx).size(), 1u) << "a changed threshold denoises again";

  // 3 x 2 reduced by 16 is one pixel.
  const auto tiny = develop(loaded->decode, DevelopOptions{}, ResolutionMode::Sixteenth, std::nullopt, &tx);
  EXPECT_EQ(tiny->develop->width(), 1u);
  EXPECT_EQ(tiny->develop->height(), 1u);
  const auto steps = drain(rx);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<load_message::Downscaling>(steps[1]));
}

// A raw decode tells how far it has come while LibRaw reads the photosites and while
// the development runs: Decoding shares that only rise, from 0 to 1, with steps between,
// by the own development and by LibRaw's.
TEST(LoadImage, ARawDecodeReportsItsProgressRisingToTheEnd) {
  TempDir dir;
  DngSpec spec;
  spec.width = 512;
  spec.height = 384;
  spec.black_level = {256};
  spec.white_level = 16383;
  spec.samples = talvane::testing::mosaic_samples(512, 384, spec.cfa, [](std::uint32_t r, std::uint32_t c, unsigned k) {
    // The values rise to 400 + 11 * 511 + 7 * 383 + 1000 = 9702 at most, below three quarters of
    // the white level, for the same reason as in smooth_scene. The picture is larger than there so
    // that reading and developing have enough rows to report steps in between.
    return static_cast<std::uint16_t>(400 + 11 * c + 7 * r + 500 * k);
  });
  const auto path = dir / "wide.dng";
  write_file(path, talvane::testing::write_dng(spec));
  LoadOptions by_libraw = own_path();
  by_libraw.demosaic.algorithm = DemosaicAlgorithm::Ahd;
  const std::pair<const char*, LoadOptions> cases[] = {{"own development", own_path()}, {"LibRaw's", by_libraw}};
  for (const auto& [name, options] : cases) {
    auto [tx, rx] = channel<LoadMessage>();
    LoadOptions host = options;
    // The graphics processor is switched off so that the development runs on the host on any
    // machine, and the steps counted below come from the same code each time.
    host.gpu = false;
    ASSERT_TRUE(load_image(path, host, &tx).has_value()) << name;
    std::vector<float> shares;
    for (const LoadMessage& m : drain(rx))
      if (const auto* d = std::get_if<load_message::Decoding>(&m)) shares.push_back(d->fraction);
    ASSERT_GE(shares.size(), 2u) << name;
    EXPECT_EQ(shares.front(), 0.0f) << name;
    EXPECT_EQ(shares.back(), 1.0f) << name;
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << name;
    // The ends alone would also be reported by a decode that is silent in between, so the steps
    // strictly between 0 and 1 are counted. The second count looks below 0.5, the part given to
    // reading, so that many steps in the development cannot make up for none while reading.
    const auto between = std::count_if(shares.begin(), shares.end(), [](float v) { return v > 0.0f && v < 1.0f; });
    EXPECT_GE(between, 5) << name << ": the bar moves while the picture is read and developed";
    const auto reading = std::count_if(shares.begin(), shares.end(), [](float v) { return v > 0.0f && v < 0.5f; });
    EXPECT_GE(reading, 5) << name << ": the first half follows LibRaw reading the photosites";
  }
}

// The kinds of a run of messages, each run of Sharpening fractions as one "S".
std::string message_kinds(const std::vector<LoadMessage>& messages) {
  std::string kinds;
  for (const LoadMessage& m : messages) {
    const char* kind = std::visit(
        [](const auto& v) -> const char* {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, load_message::Reading>) return "R";
          if constexpr (std::is_same_v<T, load_message::Decoding>) return "D";
          if constexpr (std::is_same_v<T, load_message::Denoising>) return v.fraction == 0.0f ? "n0" : "n1";
          if constexpr (std::is_same_v<T, load_message::Sharpening>) return "S";
          if constexpr (std::is_same_v<T, load_message::Downscaling>) return "d";
          if constexpr (std::is_same_v<T, load_message::Failed>) return "F";
          // The mark for whatever alternative has no line above; in these runs that is Done, which
          // the tests confirm on the last message. A usual run reads R D n0 n1 S !, where n0 is a
          // Denoising of 0 and n1 one of any other fraction.
          return "!";
        },
        m);
    if (kind[0] == 'S' && !kinds.empty() && kinds.back() == 'S') continue;
    kinds += (kinds.empty() ? "" : " ") + std::string(kind);
  }
  return kinds;
}

TEST(Develop, DenoiseAndSharpeningInOrderAndTheDenoiseReused) {
  TempDir dir;
  const auto path = dir / "noisy.png";
  std::vector<std::uint16_t> values(48 * 40 * 3);
  std::uint32_t state = 12345;
  for (auto& v : values) {
    // A small generator with fixed constants, wrapping at 32 bits, so that the noise is the same
    // in each run. The shift by 27 keeps the top five bits, 0 to 31, and the samples lie between
    // 90 and 121: noise that the denoiser really changes.
    state = state * 1664525u + 1013904223u;
    v = static_cast<std::uint16_t>(90 + (state >> 27));
  }
  talvane::testing::write_png(path, 48, 40, 3, 8, values);
  DevelopOptions options;
  options.denoise.enabled = true;
  options.denoise.radius = 8.0f;
  options.sharpen.enabled = true;
  options.sharpen.iterations = 4.0f;
  auto [tx, rx] = channel<LoadMessage>();
  const auto loaded = load_and_develop(path, LoadOptions{}, options, &tx);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  const auto messages = drain(rx);
  EXPECT_EQ(message_kinds(messages), "R D n0 n1 S !");
  ASSERT_TRUE(std::holds_alternative<load_message::Done>(messages.back()));
  std::vector<float> fractions;
  for (const auto& m : messages)
    if (const auto* s = std::get_if<load_message::Sharpening>(&m)) fractions.push_back(s->fraction);
  EXPECT_EQ(fractions.front(), 0.0f);
  EXPECT_EQ(fractions.back(), 1.0f);
  // The count follows from the sharpening itself: two fractions before the passes, one for each of
  // the 4 iterations and a closing one, seven in all.
  EXPECT_EQ(fractions.size(), 2u + 4u + 1u);
  ASSERT_TRUE(loaded->denoise_time.has_value());
  ASSERT_TRUE(loaded->cache.denoised);
  EXPECT_NE(loaded->cache.denoised, loaded->decode->develop);
  const auto denoised_values = loaded->cache.denoised->host()->values();
  EXPECT_FALSE(std::equal(denoised_values.begin(), denoised_values.end(), loaded->develop->host()->values().begin()))
      << "the sharpened picture is another one";
  EXPECT_EQ(loaded->develop->thumbnail(), loaded->decode->develop->thumbnail());

  // Only sharpening and resolution change: the develop thread reuses the denoised picture.
  DevelopOptions later = options;
  later.sharpen.iterations = 2.0f;
  auto [tx2, rx2] = channel<LoadMessage>();
  // The thread's function is called here on the test's own thread, so all messages are waiting
  // when it returns. It reports its result as Done, unlike develop, and the missing n0 shows that
  // denoising was not entered again.
  develop_thread(loaded->decode, later, ResolutionMode::Half, loaded->cache, tx2);
  const auto again = drain(rx2);
  EXPECT_EQ(message_kinds(again), "S d !");
  ASSERT_TRUE(std::holds_alternative<load_message::Done>(again.back()));
  const DevelopOutput& out = std::get<load_message::Done>(again.back()).output;
  // The cache is passed on with the same picture in it, so a further change of sharpening can
  // again start from there. With no denoise run there is no time to report either.
  EXPECT_EQ(out.cache.denoised, loaded->cache.denoised);
  EXPECT_FALSE(out.denoise_time.has_value());
  EXPECT_EQ(out.develop->width(), 24u);

  // Sharpening off and the same denoise: the cached picture itself.
  DevelopOptions plain = options;
  plain.sharpen.enabled = false;
  const auto reused = develop(loaded->decode, plain, ResolutionMode::Full, loaded->cache, nullptr);
  EXPECT_EQ(reused->develop, loaded->cache.denoised);
}

TEST(Develop, AtResolutionNeverFinerThanItsSource) {
  HostFrame picture = HostFrame::zeros(40, 20);
  const DevelopPtr quarter = Develop::from_host(std::move(picture));
  struct Case {
    ResolutionMode target;
    std::uint32_t width;
  };
  // The source is 40 wide at a quarter. Half and Full would need detail that it does not have and
  // give it back at 40, as Quarter does; an eighth is one halving, 20, and a sixteenth is two, 10.
  const Case cases[] = {{ResolutionMode::Half, 40}, {ResolutionMode::Full, 40}, {ResolutionMode::Quarter, 40},
                        {ResolutionMode::Eighth, 20}, {ResolutionMode::Sixteenth, 10}};
  for (const Case& c : cases) {
    const auto out = at_resolution(quarter, ResolutionMode::Quarter, c.target);
    EXPECT_EQ(out->width(), c.width) << static_cast<int>(c.target);
    EXPECT_EQ(out->thumbnail(), quarter->thumbnail());
  }
}

TEST(Develop, PixelsAreTakenOnlyFromTheLastHolderOfAHostDevelop) {
  HostFrame picture = HostFrame::zeros(3, 2);
  picture.at(1, 2, 0) = 0.5f;
  // The address is noted before the frame goes into the develop. Finding it again at the end shows
  // that the pixels moved from owner to owner.
  const float* storage = picture.values().data();
  DevelopPtr develop = Develop::from_host(std::move(picture));
  DevelopPtr other = develop;
  EXPECT_FALSE(Develop::release_host(std::move(develop)));
  ASSERT_TRUE(develop) << "kept while another holds the develop";
  other.reset();
  {
    // Two counts matter, that of the develop and that of its pixels. Here the develop has one
    // holder but its pixels have two, and taking them would pull the data from under the other.
    // The block ends this second hold, so that the next call succeeds. std::move itself moves
    // nothing: a refused call leaves the pointer filled.
    const auto pixels = develop->host();
    EXPECT_FALSE(Develop::release_host(std::move(develop)));
    ASSERT_TRUE(develop) << "kept while another holds the pixels";
  }
  auto taken = Develop::release_host(std::move(develop));
  ASSERT_TRUE(taken);
  EXPECT_FALSE(develop);
  EXPECT_EQ(taken->values().data(), storage) << "taken without a copy";
  EXPECT_EQ(taken->at(1, 2, 0), 0.5f);
}

TEST(Develop, ThumbnailsFitIn256) {
  // The longer side is brought to 256 and the other follows: 10 * 256 / 1000 = 2.56, rounded to 3.
  // A picture that fits already, such as 200 x 100, is not enlarged.
  const auto wide = Develop::from_host(HostFrame::zeros(1000, 10));
  EXPECT_EQ(wide->thumbnail()->width(), 256u);
  EXPECT_EQ(wide->thumbnail()->height(), 3u);
  const auto small = Develop::from_host(HostFrame::zeros(200, 100));
  EXPECT_EQ(small->thumbnail()->width(), 200u);
}

TEST(LoadImage, CancelledBetweenSteps) {
  TempDir dir;
  const auto path = dir / "scene.dng";
  write_file(path, talvane::testing::write_dng(smooth_scene()));
  CancelFlag cancel{true};
  // The flag is set before the call, so the load stops at its first check. The text is kCancelled
  // alone, without the file's name that other errors carry, so that a caller can recognise it by
  // comparing.
  EXPECT_EQ(load_image(path, own_path(), nullptr, &cancel).error(), kCancelled);
  cancel = false;
  const DecodePtr decode = load_ok(path, own_path());
  // The decode is made with the flag down and then developed with it up, which shows that develop
  // looks at the flag itself.
  cancel = true;
  EXPECT_EQ(develop(decode, DevelopOptions{}, ResolutionMode::Full, std::nullopt, nullptr, &cancel).error(), kCancelled);

  auto [tx, rx] = channel<LoadMessage>();
  auto flag = std::make_shared<CancelFlag>(true);
  load_thread(path, own_path(), DevelopOptions{}, tx, flag);
  // Some progress may have been sent before the flag was seen, so just the last message is fixed:
  // a cancelled load still ends the conversation, with Failed, and a receiver does not wait for
  // more.
  const auto messages = drain(rx);
  ASSERT_FALSE(messages.empty());
  ASSERT_TRUE(std::holds_alternative<load_message::Failed>(messages.back()));
  EXPECT_EQ(std::get<load_message::Failed>(messages.back()).text, kCancelled);
}

TEST(LoadImage, FilesTooLargeOrNotFilesAreDeclinedBeforeReading) {
  TempDir dir;
  // Sparse files, which take no disk: beyond the largest picture file, and beyond what a
  // small memory budget lets a picture file hold.
  struct Case {
    const char* name;
    std::uint64_t size, budget;
    const char* error;
  };
  // The limit in these rows is the smaller of the fixed 2 GiB and the memory budget. With 8 GiB to
  // spend one byte over 2147483648 is too much, for a still as for a raw; with 64 MiB, or 67108864
  // bytes, the budget decides.
  const Case cases[] = {
      {"huge.dng", kMaxFileBytes + 1, std::uint64_t{8} << 30,
       "the file holds 2147483649 bytes (2.00 GiB), more than the 2147483648 bytes a picture file may have here"},
      {"huge.png", kMaxFileBytes + 1, std::uint64_t{8} << 30,
       "the file holds 2147483649 bytes (2.00 GiB), more than the 2147483648 bytes a picture file may have here"},
      {"over-budget.dng", std::uint64_t{20} << 30, std::uint64_t{64} << 20,
       "the file holds 21474836480 bytes (20.0 GiB), more than the 67108864 bytes a picture file may have here"},
      {"over-budget.jpg", std::uint64_t{100} << 20, std::uint64_t{64} << 20,
       "the file holds 104857600 bytes (100 MiB), more than the 67108864 bytes a picture file may have here"},
  };
  for (const Case& c : cases) {
    const auto path = dir / c.name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Setting the length without writing leaves a hole, so a file of 20 GiB costs no space. The
    // stated size is all that the loader may look at before it refuses.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
    ::close(fd);
    LoadOptions options;
    options.memory_budget = c.budget;
    const auto decode = load_image(path, options, nullptr);
    ASSERT_FALSE(decode.has_value());
    EXPECT_NE(decode.error().find(c.error), std::string::npos) << decode.error();
  }
  const auto folder = dir / "folder.dng";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(load_image(folder, LoadOptions{}, nullptr).error(), "Failed to read file '" + folder.string() + "': Is a directory");
  EXPECT_EQ(load_image(dir / "missing.dng", LoadOptions{}, nullptr).error(),
            "Failed to read file '" + (dir / "missing.dng").string() + "': No such file or directory");
  // A FIFO under a picture's name is declined at once instead of waiting for a writer.
  for (const char* name : {"pipe.dng", "pipe.png", "pipe.jpg", "pipe.tif"}) {
    const auto pipe = dir / name;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto decode = load_image(pipe, LoadOptions{}, nullptr);
    ASSERT_FALSE(decode.has_value()) << name;
    EXPECT_NE(decode.error().find("not a regular file"), std::string::npos) << decode.error();
  }
}

TEST(LoadImage, PicturesWithoutPixelsOrWithTooManyAreErrors) {
  TempDir dir;
  // A TIFF whose directory declares width 0, and one declaring 100000 x 100000.
  auto tiff = [](std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](std::uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); };
    auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); };
    // A TIFF directory entry has 12 bytes: tag, type, count and value. Writing the value as 32
    // bits is right for the 16-bit type 3 as well, since in a little-endian file the short value
    // stands in the first two bytes.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) { put16(tag); put16(type); put32(1); put32(value); };
    // The number of entries, which must match the eight calls below; they follow in rising order
    // of their tags, as TIFF asks. With the final zero offset the directory ends at byte 110,
    // before the strip at 200.
    put16(8);
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, 1);
    entry(262, 3, 1);
    entry(273, 4, 200);
    entry(278, 4, 1);
    entry(279, 4, width);
    put32(0);
    b.resize(400, 0);
    return b;
  };
  talvane::testing::write_bytes(dir / "empty.tif", tiff(0, 4));
  talvane::testing::write_bytes(dir / "vast.tif", tiff(100000, 100000));
  for (const char* name : {"empty.tif", "vast.tif"}) {
    const auto decode = load_image(dir / name, LoadOptions{}, nullptr);
    ASSERT_FALSE(decode.has_value()) << name;
    EXPECT_TRUE(decode.error().starts_with("Failed to read image '" + (dir / name).string() + "': ")) << decode.error();
  }
  // 100000 x 100000 is 10^10 pixels, far over the cap of 536870912, which is 2^29. The message has
  // to name that cap, so the refusal comes from the size and not from the missing data.
  EXPECT_NE(load_image(dir / "vast.tif", LoadOptions{}, nullptr).error().find("more than the 536870912 pixels"),
            std::string::npos);
}

// Files whose header claims far more pixels than their data holds are declined from the
// header alone, naming the size, before anything is allocated for the picture.
TEST(LoadImage, HeaderBombsAreDeclinedBeforeTheirPicturesAreAllocated) {
  TempDir dir;
  std::vector<std::uint8_t> rgb(16 * 16 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37);
  talvane::testing::write_png(dir / "small.png", 16, 16, 3, 8, std::vector<std::uint16_t>(rgb.begin(), rgb.end()));
  talvane::testing::write_tiff(dir / "small.tif", 16, 16, 3, 8, std::vector<double>(rgb.begin(), rgb.end()));
  // Four rows of 16 pixels, which fill exactly one strip. The claimed height then leaves a file
  // with a single strip, in contrast to small.tif, where strips are there but too few.
  const std::vector<double> strip_samples(rgb.begin(), rgb.begin() + 16 * 4 * 3);
  talvane::testing::write_tiff(dir / "strip.tif", 16, 4, 3, 8, strip_samples);
  talvane::testing::write_tiff(dir / "deflate.tif", 16, 4, 3, 8, strip_samples, false, {}, 8);
  const auto small_png = talvane::testing::read_bytes(dir / "small.png");
  const auto small_tif = talvane::testing::read_bytes(dir / "small.tif");  // four strips of four rows
  const auto one_strip = talvane::testing::read_bytes(dir / "strip.tif");
  const auto deflated = talvane::testing::read_bytes(dir / "deflate.tif");
  const auto baseline = talvane::testing::encode_jpeg(16, 16, rgb);
  const auto progressive = talvane::testing::encode_jpeg(16, 16, rgb, {}, true);
  const auto dng = talvane::testing::write_dng(smooth_scene());
  const auto* dng_data = reinterpret_cast<const std::uint8_t*>(dng.data());
  const std::vector<std::uint8_t> small_dng(dng_data, dng_data + dng.size());

  LoadOptions roomy;  // a budget that admits 23000 x 23000, so that the file's size decides
  roomy.memory_budget = std::uint64_t{64} << 30;
  LoadOptions tiny;
  tiny.memory_budget = 1000;
  using talvane::testing::claiming_size;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    LoadOptions options;
    std::string message;  // after "Failed to ... '{path}': "
  };
  // 23000 x 23000 is 529000000 pixels, just under the cap of 2^29, so that the cap does not answer
  // first. Deflate shrinks data at most about 1032 times, and 1587000000 bytes over 1032 is 1.47
  // MiB, more than these small files hold. A render is counted at 36 bytes a pixel: 16 x 16 takes
  // 9216 bytes, or 9.00 KiB.
  const Case cases[] = {
      {"bomb.png", claiming_size(small_png, 23000, 23000), roomy,
       "a 23000x23000 picture needs at least 1.47 MiB of coded data, and the file holds"},
      {"bomb.jpg", claiming_size(baseline, 23000, 23000), roomy,
       "a 23000x23000 picture needs at least 1.48 MiB of coded data, and the file holds"},
      {"progressive.jpg", claiming_size(progressive, 23000, 23000), roomy,
       "a 23000x23000 picture needs at least 1.48 MiB of coded data, and the file holds"},
      {"bomb.tif", claiming_size(one_strip, 23000, 23000), roomy,
       "strip 0 of a 23000x23000 picture is not within the"},
      {"deflated.tif", claiming_size(deflated, 23000, 23000), roomy,
       "a 23000x23000 picture needs at least 1.47 MiB of coded data, and its strips hold"},
      {"missing_strips.tif", claiming_size(small_tif, 23000, 23000), roomy,
       "strip 4 of a 23000x23000 picture is not within the"},
      {"bomb.dng", claiming_size(small_dng, 40000, 30000), LoadOptions{},
       "a 40000x30000 picture takes 40.2 GiB to render, more than the"},
      {"over_budget.png", small_png, tiny, "a 16x16 picture takes 9.00 KiB to render, more than the 1000 bytes"},
  };
  for (const Case& c : cases) {
    const auto path = dir / c.name;
    talvane::testing::write_bytes(path, c.bytes);
    const auto decode = load_image(path, c.options, nullptr);
    ASSERT_FALSE(decode.has_value()) << c.name;
    // The start of the message depends on the way the file took, raw or still, so it is checked
    // along with the reason.
    const bool raw = std::string_view(c.name).ends_with(".dng");
    const std::string head = raw ? "Failed to process RAW file '" : "Failed to read image '";
    EXPECT_TRUE(decode.error().starts_with(head + path.string() + "': ")) << decode.error();
    EXPECT_NE(decode.error().find(c.message), std::string::npos) << c.name << ": " << decode.error();
  }
}

// A picture whose decoded form fits the budget but whose render does not is declined
// before it is decoded: a small file of large sides, a still or a raw.
TEST(LoadImage, APictureWhoseRenderWouldNotFitIsDeclined) {
  TempDir dir;
  talvane::testing::write_black_png(dir / "wide.png", 1500, 1500);  // 25.7 MiB decoded, 77.2 MiB to render
  write_file(dir / "scene.dng", talvane::testing::write_dng(smooth_scene()));
  struct Case {
    const char* name;
    std::uint64_t budget;
    const char* error;  // empty: loads
  };
  // The budgets lie on either side of what a render takes at 36 bytes a pixel. 1500 x 1500 comes
  // to 81000000 bytes or 77.2 MiB, between 64 and 80; 96 x 64 comes to 221184 bytes or 216 KiB,
  // between 128 and 256. The refused PNG would fit once decoded, so the render is what counts.
  const Case cases[] = {
      {"wide.png", std::uint64_t{64} << 20,
       "a 1500x1500 picture takes 77.2 MiB to render, more than the 64.0 MiB a picture may take here"},
      {"wide.png", std::uint64_t{80} << 20, ""},
      {"scene.dng", std::uint64_t{128} << 10,
       "a 96x64 picture takes 216 KiB to render, more than the 128 KiB a picture may take here"},
      {"scene.dng", std::uint64_t{256} << 10, ""},
  };
  for (const Case& c : cases) {
    LoadOptions options = own_path();
    options.memory_budget = c.budget;
    const auto decode = load_image(dir / c.name, options, nullptr);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(decode.has_value()) << c.name << ": " << decode.error();
    } else {
      ASSERT_FALSE(decode.has_value()) << c.name;
      EXPECT_TRUE(decode.error().ends_with(c.error)) << decode.error();
    }
  }
}

// Memory that runs out while a picture the budget admits is decoded, or while it is
// taken into the working frame, makes a failed load, not an uncaught exception.
TEST(LoadImage, MemoryThatRunsOutIsAnError) {
  TempDir dir;
  const auto path = dir / "black.png";
  talvane::testing::write_black_png(path, 2048, 2048);  // 48 MiB of code values, which become the frame
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
  // The first number in statm is the size of the process's address space in pages. That is the
  // quantity RLIMIT_AS limits, whether or not the pages are in use.
  auto mapped_now = [page] {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * page;
  };
  LoadOptions options;
  options.gpu = false;
  options.memory_budget = std::uint64_t{4} << 30;
  // With the memory there first, which also starts the worker threads (whose stacks a
  // limit would refuse).
  EXPECT_TRUE(load_image(path, options, nullptr).has_value()) << "the picture loads with the memory there";
  constexpr std::uint64_t mib = 1 << 20;
  // Lets the process map just room bytes more than it has now, loads, and puts the old limit back
  // before returning. The limit must not outlast the load, because the checks and GoogleTest
  // allocate memory too. The soft limit alone is lowered, since an ordinary process could not
  // raise the hard one again.
  const auto within = [&](std::uint64_t room) {
    rlimit saved{};
    ::getrlimit(RLIMIT_AS, &saved);
    rlimit limited = saved;
    limited.rlim_cur = mapped_now() + room;
    ::setrlimit(RLIMIT_AS, &limited);
    auto decode = load_image(path, options, nullptr);
    ::setrlimit(RLIMIT_AS, &saved);
    return decode;
  };
  // The code values take 2048 * 2048 * 12 bytes, or 48 MiB, so 24 MiB cannot hold them. The 72 MiB
  // tried further down hold them once but not twice, which would be 96, so that load passes just
  // because the frame takes over the block.
  const auto short_of_values = within(24 * mib);
  ASSERT_FALSE(short_of_values.has_value());
  EXPECT_EQ(short_of_values.error(), "Failed to read image '" + path.string() + "': not enough memory");
  // The frame is the code values' own block: no second one is needed.
  EXPECT_TRUE(within(72 * mib).has_value()) << "room for the code values and half as much again";
}

TEST(GradedJpeg, TheCameraPreviewTurnedUpright) {
  TempDir dir;
  // 4 x 2 preview: the left half dark, the right half bright.
  std::vector<std::uint8_t> rgb(32 * 16 * 3);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 3; ++c) rgb[(y * 32 + x) * 3 + c] = x < 16 ? 20 : 230;
  DngSpec spec = smooth_scene({0, 1, 1, 2}, 6);  // a quarter turn clockwise
  spec.preview = talvane::testing::DngPreview{32, 16, talvane::testing::encode_jpeg(32, 16, rgb)};
  const auto path = dir / "preview.dng";
  write_file(path, talvane::testing::write_dng(spec));
  const auto decode = load_ok(path, own_path());
  const auto graded = decode_graded_jpeg(*decode);
  ASSERT_NE(graded, nullptr);
  // The preview is 32 x 16 as stored, and the quarter turn swaps its sides.
  EXPECT_EQ(graded->width, 16u);
  EXPECT_EQ(graded->height, 32u);
  // Turned clockwise, the left half comes to the top.
  EXPECT_LT(graded->bytes[(2 * 16 + 8) * 3], 60);
  // Row 29, column 8 of a picture 16 wide comes from the bright right half, as row 2 comes from
  // the dark left one. The limits of 60 and 200 stand well off the painted 20 and 230, which JPEG
  // coding changes slightly.
  EXPECT_GT(graded->bytes[(29 * 16 + 8) * 3], 200);
  EXPECT_EQ(decode_graded_jpeg(*decode), graded) << "made once";

  const auto plain = dir / "plain.dng";
  write_file(plain, talvane::testing::write_dng(smooth_scene()));
  EXPECT_EQ(decode_graded_jpeg(*load_ok(plain, own_path())), nullptr);
}

// Truncated and damaged files of every kind give an error and never a crash.
TEST(LoadImage, DamagedFilesOfEveryKindAreErrors) {
  TempDir dir;
  std::vector<std::uint8_t> rgb(32 * 24 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37);
  talvane::testing::write_png(dir / "whole.png", 32, 24, 3, 8, std::vector<std::uint16_t>(rgb.begin(), rgb.end()));
  std::vector<double> samples(rgb.begin(), rgb.end());
  talvane::testing::write_tiff(dir / "whole.tif", 32, 24, 3, 16, samples);
  talvane::testing::write_bytes(dir / "whole.jpg", talvane::testing::encode_jpeg(32, 24, rgb));
  const auto dng_bytes = talvane::testing::write_dng(smooth_scene());
  write_file(dir / "whole.dng", dng_bytes);

  std::size_t tried = 0;
  for (const char* ext : {"png", "tif", "jpg", "dng"}) {
    const auto whole = talvane::testing::read_bytes(dir / (std::string("whole.") + ext));
    std::vector<std::vector<std::uint8_t>> damaged;
    // The cuts run from an empty file over parts of the signature and header to half and three
    // quarters of the data. The last drops 40 bytes, so that nearly everything is there and just
    // the end is missing, which a lenient decoder could pass over.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{16}, whole.size() / 4,
                            whole.size() / 2, whole.size() * 3 / 4, whole.size() - 40})
      damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t at : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
      auto bad = whole;
      // Turning over all bits guarantees that each byte changes, whatever it was. The three
      // positions spoil the signature and the fields right after it, which overlap by two bytes
      // from one case to the next.
      for (std::size_t i = at; i < at + 4; ++i) bad[i] ^= 0xFF;
      damaged.push_back(std::move(bad));
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
      const auto path = dir / (std::string("damaged.") + ext);
      talvane::testing::write_bytes(path, damaged[i]);
      for (const LoadOptions& options : {own_path(), LoadOptions{}}) {
        const auto decode = load_image(path, options, nullptr);
        EXPECT_FALSE(decode.has_value()) << ext << " case " << i;
        ++tried;
      }
    }
  }
  // Eight cuts and three spoilt starts make 11 files for each of four kinds, each loaded with two
  // sets of options: 88 loads. The count shows that none was skipped, since a loop that ran empty
  // would otherwise pass.
  EXPECT_EQ(tried, 4u * 11u * 2u);
}

}  // namespace
}  // namespace talvane::imageload
