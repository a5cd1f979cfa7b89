/*
 * Checks how raw photos are opened, described, unpacked and developed through LibRaw, using small
 * DNG files generated in the test rather than camera files. A test fills a DngSpec, usually
 * starting from fixture(), has write_dng turn it into bytes, and passes those bytes, or a file
 * holding them, to the reader. The facts come first, because their visible area and algorithm are
 * arguments of the unpacking that follows. Several tests compare two routes to the same data:
 * separate calls against one RawFile, a file against its bytes, a borrowed mosaic against a copied
 * one. Others damage the input and compare the error text, so a change of wording fails them. The
 * capture radius test needs no file and works on plain arrays of photosites.
 */
#include "librawload/librawload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "imageload/stills.hpp"
#include "support/dng_writer.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"
#include "util/large_block.hpp"

namespace talvane::librawload {
namespace {

using testing::DngSpec;
using testing::mosaic_samples;
using testing::write_dng;

// A 64 x 48 frame whose photosites tell their colour and position apart.
DngSpec fixture(std::array<std::uint8_t, 4> cfa = {0, 1, 1, 2}) {
  // The values stay between black 256 and white 16383, and the colours occupy separate bands:
  // colour 0 gives 1000 to 2003, colour 1 gives 4000 to 5003, colour 2 gives 7000 to 8003. A wrong
  // phase or a shifted crop therefore changes the numbers a test reads.
  DngSpec s;
  s.width = 64;
  s.height = 48;
  s.cfa = cfa;
  s.black_level = {256};
  s.white_level = 16383;
  s.samples = mosaic_samples(s.width, s.height, cfa, [](std::uint32_t r, std::uint32_t c, unsigned colour) {
    return static_cast<std::uint16_t>(1000 + colour * 3000 + r * 20 + c);
  });
  return s;
}

void write_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // caller opens the path for reading.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

TEST(PatternFromFilters, OnlyTwoByTwoRgbLayouts) {
  // The word holds two bits per photosite, lowest bits first: 0x94 reads 0, 1, 1, 2, which is
  // RGGB, and 0xB4 reads 0, 1, 3, 2, the same layout with the second green numbered 3. Both
  // spellings must give one pattern. 255 means that the word is none of the four layouts.
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {
      {0x94949494, 0}, {0xB4B4B4B4, 0}, {0x16161616, 1}, {0x1E1E1E1E, 1}, {0x61616161, 2},
      {0x49494949, 3}, {9, 255},        {0, 255},        {999, 255},      {0x55555555, 255},
  };
  for (auto [filters, pattern] : cases) EXPECT_EQ(pattern_from_filters(filters), pattern) << std::hex << filters;
}

TEST(Orientation, GathersFromTheSourceAfterTransposeAndMirrors) {
  struct Case {
    std::int32_t flip;
    std::pair<std::uint64_t, std::uint64_t> size;  // of a 6000 x 4000 grid
    std::pair<std::uint64_t, std::uint64_t> origin_source;
    std::pair<std::uint64_t, std::uint64_t> last_source;  // of the output's last pixel
  };
  // Bit 4 of the flip transposes, bit 2 mirrors the source rows and bit 1 its columns. For flip 5
  // the output origin is transposed to source (0, 0), then its column is mirrored to 5999, giving
  // (0, 5999). Checking the first and the last pixel tells all eight flips apart.
  const Case cases[] = {
      {0, {6000, 4000}, {0, 0}, {3999, 5999}},    {1, {6000, 4000}, {0, 5999}, {3999, 0}},
      {2, {6000, 4000}, {3999, 0}, {0, 5999}},    {3, {6000, 4000}, {3999, 5999}, {0, 0}},
      {5, {4000, 6000}, {0, 5999}, {3999, 0}},    {6, {4000, 6000}, {3999, 0}, {0, 5999}},
      {4, {4000, 6000}, {0, 0}, {3999, 5999}},    {7, {4000, 6000}, {3999, 5999}, {0, 0}},
  };
  for (const Case& c : cases) {
    // Sizes are pairs of width and height while index takes and returns row before column, which
    // is why size.second bounds the row below.
    const Orientation o{c.flip};
    const auto size = o.output_size(6000, 4000);
    EXPECT_EQ(size, c.size) << c.flip;
    EXPECT_EQ(o.index(0, 0, 6000, 4000), c.origin_source) << c.flip;
    EXPECT_EQ(o.index(size.second - 1, size.first - 1, 6000, 4000), c.last_source) << c.flip;
  }
}

TEST(RawFacts, PatternAreaAndColourOfGeneratedFiles) {
  struct Case {
    const char* what;
    DngSpec spec;
    std::uint8_t pattern;
    std::uint8_t auto_algorithm;
    std::int32_t flip;
    VisibleArea area;
  };
  // The four numbers are top, left, bottom and right, whereas VisibleArea holds top, left, width
  // and height: {2, 4, 46, 62} becomes {2, 4, 58, 44}.
  DngSpec active = fixture();
  active.active_area = std::array<std::uint32_t, 4>{2, 4, 46, 62};
  // An area starting at the odd site (1, 3) is expected to come back starting at (2, 4), one row
  // and one column smaller: 59 x 45 instead of 60 x 46. Red lies at (1, 3), so the site diagonally
  // next to it is blue, and the pattern seen from the new origin is BGGR, 1.
  DngSpec odd = fixture();
  odd.active_area = std::array<std::uint32_t, 4>{1, 3, 47, 63};  // the layout is phased to the area
  // The orientation tag and LibRaw's flip number the turns differently: tag 8 is read back as flip
  // 5, while tag 6 in later tests happens to be flip 6.
  DngSpec turned = fixture();
  turned.orientation = 8;
  DngSpec linear = fixture();
  linear.layout = testing::DngLayout::LinearRaw;
  // A linear raw stores three values per pixel instead of one, hence the factor 3. It has no
  // mosaic, so both the pattern and the algorithm are expected to be 255.
  linear.samples.assign(std::size_t{64} * 48 * 3, 9000);
  const Case cases[] = {
      {"RGGB", fixture({0, 1, 1, 2}), 0, 5, 0, {0, 0, 64, 48}},
      {"BGGR", fixture({2, 1, 1, 0}), 1, 5, 0, {0, 0, 64, 48}},
      {"GRBG", fixture({1, 0, 2, 1}), 2, 5, 0, {0, 0, 64, 48}},
      {"GBRG", fixture({1, 2, 0, 1}), 3, 5, 0, {0, 0, 64, 48}},
      {"active area", active, 0, 5, 0, {2, 4, 58, 44}},
      {"odd active area", odd, 1, 5, 0, {2, 4, 59, 45}},
      {"orientation 8", turned, 0, 5, 5, {0, 0, 64, 48}},
      {"linear raw", linear, 255, 255, 0, {0, 0, 64, 48}},
      // Four colours in a 2 x 2 layout: LibRaw's layout word looks like RGGB with a
      // second green, but the fourth colour is no green.
      {"RGBE", fixture({0, 1, 3, 2}), 255, 3, 0, {0, 0, 64, 48}},
  };
  for (const Case& c : cases) {
    const auto bytes = write_dng(c.spec);
    const auto facts = read_raw_facts(bytes, DemosaicParams{});
    ASSERT_TRUE(facts.has_value()) << c.what << ": " << facts.error();
    EXPECT_EQ(facts->pattern, c.pattern) << c.what;
    EXPECT_EQ(facts->auto_algorithm, c.auto_algorithm) << c.what;
    EXPECT_EQ(facts->flip, c.flip) << c.what;
    EXPECT_EQ(facts->area.top, c.area.top) << c.what;
    EXPECT_EQ(facts->area.left, c.area.left) << c.what;
    EXPECT_EQ(facts->area.width, c.area.width) << c.what;
    EXPECT_EQ(facts->area.height, c.area.height) << c.what;
  }

  // Asking for four colours changes the automatic algorithm of the same RGGB file from 5 to 3, the
  // value that the real four-colour layout gets above.
  DemosaicParams four;
  four.four_color_rgb = true;
  EXPECT_EQ(read_raw_facts(write_dng(fixture()), four)->auto_algorithm, 3);

  // AsShotNeutral 0.5, 1, 0.625 gives cam_mul 2, 1, 1.6; the camera sees sRGB, so the
  // daylight multipliers are 1.
  const auto facts = read_raw_facts(write_dng(fixture()), DemosaicParams{});
  ASSERT_TRUE(facts->colour.has_value());
  EXPECT_NEAR(facts->colour->cam_mul[0], 2.0f, 1e-4f);
  EXPECT_NEAR(facts->colour->cam_mul[2], 1.6f, 1e-4f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(facts->pre_mul[c], 1.0f, 1e-4f);
  EXPECT_EQ(facts->colours, 3u);
}

TEST(RawFacts, FailuresCarryLibrawsWords) {
  // The bytes match no raw format, so opening fails before anything else is tried. The area and
  // the algorithm given to unpack_mosaic below play no part in the error.
  const std::vector<std::byte> junk(4096, std::byte{0x41});
  const auto facts = read_raw_facts(junk, DemosaicParams{});
  ASSERT_FALSE(facts.has_value());
  EXPECT_EQ(facts.error(), "libraw_open_buffer failed: Unsupported file format or not RAW file");
  EXPECT_FALSE(read_shot_info(junk).has_value());
  EXPECT_EQ(read_embedded_jpeg(junk).error(), "libraw_open_buffer failed: Unsupported file format or not RAW file");
  EXPECT_EQ(unpack_mosaic(junk, {0, 0, 1, 1}, 5).error().shown(),
            "LibRaw has no decoder for this file: open_buffer: Unsupported file format or not RAW file");
}

TEST(ShotInfo, ReadFromTheFileWithoutUnpacking) {
  const auto shot = read_shot_info(write_dng(fixture()));
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->make, "Talvane");
  EXPECT_EQ(shot->model, "Fixture One");
  EXPECT_EQ(shot->lens, "Test Lens 50mm");
  EXPECT_FLOAT_EQ(shot->iso, 200.0f);
  // 0.008 s is 1/125 s. The tolerances allow for the file's fractions being turned into floats.
  EXPECT_NEAR(shot->shutter, 0.008f, 1e-6f);
  EXPECT_NEAR(shot->aperture, 5.6f, 1e-5f);
  EXPECT_NEAR(shot->focal_length, 50.0f, 1e-5f);
  EXPECT_EQ(shot->focal_length_35mm, 75);
  EXPECT_EQ(shot->width, 64u);
  EXPECT_EQ(shot->height, 48u);
  EXPECT_GT(shot->timestamp, 1700000000);  // 17 May 2024, in the machine's time zone
}

TEST(EmbeddedJpeg, ThePreviewWithTheRawsFlip) {
  DngSpec with = fixture();
  with.orientation = 6;
  // A flat grey picture survives JPEG compression almost unchanged, so one byte of the decoded
  // result is enough to recognise it, within 2 levels.
  with.preview = testing::DngPreview{32, 24, testing::encode_jpeg(32, 24, std::vector<std::uint8_t>(32 * 24 * 3, 90))};
  const auto jpeg = read_embedded_jpeg(write_dng(with));
  ASSERT_TRUE(jpeg.has_value());
  // There are two layers to unwrap: the outer one says whether the file could be read, the inner
  // one whether it holds a preview.
  ASSERT_TRUE(jpeg->has_value());
  EXPECT_EQ((*jpeg)->flip, 6);
  // LibRaw hands the stream back with the raw's EXIF facts put in; the picture is the same.
  const auto picture = imageload::decode_jpeg_rgb8((*jpeg)->bytes);
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_EQ(picture->width, 32u);
  EXPECT_EQ(picture->height, 24u);
  EXPECT_NEAR(picture->bytes[100], 90, 2);

  // A readable raw without a preview is a success with an empty inside, not an error, so a caller
  // can tell it from a damaged file.
  const auto none = read_embedded_jpeg(write_dng(fixture()));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(UnpackMosaic, TheVisibleAreaWithItsLevels) {
  DngSpec spec = fixture();
  spec.active_area = std::array<std::uint32_t, 4>{2, 4, 46, 62};
  const auto bytes = write_dng(spec);
  const auto facts = read_raw_facts(bytes, DemosaicParams{});
  const auto mosaic = unpack_mosaic(bytes, facts->area, facts->auto_algorithm);
  ASSERT_TRUE(mosaic.has_value()) << mosaic.error().shown();
  ASSERT_EQ(mosaic->width, 58u);
  ASSERT_EQ(mosaic->height, 44u);
  // Steps of 7 and 5 are odd, so the sampled rows and columns alternate between even and odd and
  // all four sites of the 2 x 2 layout are visited. The offsets 2 and 4 are the top and left of
  // the area within the full frame.
  for (std::uint64_t r = 0; r < mosaic->height; r += 7)
    for (std::uint64_t c = 0; c < mosaic->width; c += 5)
      EXPECT_EQ(mosaic->samples[r * mosaic->width + c], spec.samples[(r + 2) * spec.width + c + 4]) << r << "," << c;
  EXPECT_EQ(mosaic->pattern, 0);
  EXPECT_EQ(mosaic->auto_algorithm, 5);
  EXPECT_EQ(mosaic->cfa.black, (std::array<float, 3>{256, 256, 256}));
  EXPECT_EQ(mosaic->cfa.white, (std::array<float, 3>{16383, 16383, 16383}));

  // The limit is the full 64 x 48 frame rather than the 58 x 44 visible area: 65 columns exceed it
  // by one.
  const auto outside = unpack_mosaic(bytes, {0, 0, 65, 48}, 5);
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().shown(), "a 65x48 crop at (0, 0) does not fit a 64x48 plane");

  // In this RGGB layout the greens sit at the second and third place of the 2 x 2 repeat, so they
  // get blacks 12 and 14. The mosaic has room for one level per colour, so the file is refused
  // rather than given one of the two.
  DngSpec greens_apart = fixture();
  greens_apart.black_repeat = {2, 2};
  greens_apart.black_level = {10, 12, 14, 16};
  const auto apart = unpack_mosaic(write_dng(greens_apart), {0, 0, 64, 48}, 5);
  ASSERT_FALSE(apart.has_value());
  EXPECT_EQ(apart.error().shown(), "the black levels are not one per colour");

  DngSpec linear = fixture();
  linear.layout = testing::DngLayout::LinearRaw;
  linear.samples.assign(std::size_t{64} * 48 * 3, 9000);
  EXPECT_EQ(unpack_mosaic(write_dng(linear), {0, 0, 64, 48}, 5).error().shown(), "filters 0 is not a 2x2 Bayer mosaic");
}

TEST(RawFile, OneOpeningGivesWhatTheSeparateReadsGive) {
  DngSpec spec = fixture();
  spec.active_area = std::array<std::uint32_t, 4>{2, 4, 46, 62};
  const auto bytes = write_dng(spec);
  // Not const, because unpacking changes the object: it closes the LibRaw handle.
  auto raw = RawFile::open(bytes);
  ASSERT_TRUE(raw.has_value()) << raw.error();

  const auto shot = read_shot_info(bytes);
  EXPECT_EQ(raw->shot_info().model, shot->model);
  EXPECT_EQ(raw->shot_info().width, shot->width);
  // The facts depend on the parameters, so one opening is asked twice with different ones. The
  // second answer must not carry anything over from the first.
  for (bool four : {false, true}) {
    DemosaicParams params;
    params.four_color_rgb = four;
    const RawFacts apart = *read_raw_facts(bytes, params);
    const RawFacts once = raw->facts(params);
    EXPECT_EQ(once.auto_algorithm, apart.auto_algorithm) << four;
    EXPECT_EQ(once.pattern, apart.pattern);
    EXPECT_EQ(once.pre_mul, apart.pre_mul);
    EXPECT_EQ(once.rgb_cam, apart.rgb_cam);
    EXPECT_EQ(once.flip, apart.flip);
    EXPECT_EQ(std::tie(once.area.top, once.area.left, once.area.width, once.area.height),
              std::tie(apart.area.top, apart.area.left, apart.area.width, apart.area.height));
  }

  const RawFacts facts = raw->facts(DemosaicParams{});
  const auto mosaic = raw->unpack_mosaic(facts.area, facts.auto_algorithm);
  const auto separate = unpack_mosaic(bytes, facts.area, facts.auto_algorithm);
  ASSERT_TRUE(mosaic.has_value()) << mosaic.error().shown();
  EXPECT_TRUE(std::equal(mosaic->samples.begin(), mosaic->samples.end(), separate->samples.begin(),
                         separate->samples.end()));
  EXPECT_EQ(mosaic->cfa.black, separate->cfa.black);
  // The handle closed with the unpacking; what was read stays.
  EXPECT_EQ(raw->unpack_mosaic(facts.area, facts.auto_algorithm).error().kind, raw_decode::MosaicError::Kind::NoDecoder);
  EXPECT_EQ(raw->facts(DemosaicParams{}).pattern, facts.pattern);
  // A borrowing mosaic reads the same photosites from LibRaw's frame, kept open by it.
  auto lender = RawFile::open(bytes);
  ASSERT_TRUE(lender.has_value());
  // The last argument asks for a borrowed mosaic, one that points into the decoded frame instead
  // of copying the photosites.
  auto lent = lender->unpack_mosaic(facts.area, facts.auto_algorithm, true);
  // Assigning an error destroys the RawFile that lent the frame. The reads below work only if the
  // mosaic itself keeps that frame alive.
  lender = fail(std::string("closed"));
  ASSERT_TRUE(lent.has_value()) << lent.error().shown();
  // A borrowed mosaic leaves samples empty, so code that accepts both kinds has to go through
  // row() and not index samples.
  ASSERT_TRUE(lent->is_borrowed() && lent->samples.empty());
  EXPECT_EQ(std::tie(lent->cfa.black, lent->cfa.white, lent->pattern),
            std::tie(separate->cfa.black, separate->cfa.white, separate->pattern));
  // Compared row by row because the 58 columns of the area lie inside a wider frame, so the end of
  // one borrowed row is not followed directly by the next, as it is in the copied mosaic.
  for (std::uint64_t r = 0; r < lent->height; ++r)
    ASSERT_TRUE(std::equal(lent->row(r), lent->row(r) + lent->width,
                           separate->samples.begin() + static_cast<std::ptrdiff_t>(r * separate->width)))
        << r;

  const std::vector<std::byte> junk(4096, std::byte{0x41});
  EXPECT_EQ(RawFile::open(junk).error(), read_raw_facts(junk, DemosaicParams{}).error());
}

// A file on disk has its photosites read by position on the thread pool; they must be
// what LibRaw's own reading of the same bytes in memory gives, levels and all.
TEST(RawFile, AFileOnDiskUnpacksAsItsBytesInMemory) {
  const testing::TempDir dir;
  std::vector<std::pair<std::string, DngSpec>> cases;
  cases.emplace_back("plain", fixture());
  DngSpec active = fixture();
  active.active_area = std::array<std::uint32_t, 4>{2, 4, 46, 62};
  cases.emplace_back("active area", active);
  DngSpec rows = fixture();
  rows.height = 37;  // rows that do not split evenly
  // The samples are stored row by row, so shortening the vector drops rows 37 to 47 and leaves the
  // remaining ones in place.
  rows.samples.resize(std::size_t{64} * 37);
  rows.rows_per_strip = 1;
  cases.emplace_back("37 rows, a strip each", rows);
  DngSpec one_strip = fixture();
  // More rows per strip than the picture's 48 puts the whole frame into a single strip.
  one_strip.rows_per_strip = 1000;
  cases.emplace_back("one strip", one_strip);
  DngSpec curved = fixture();
  curved.linearization.resize(4096);
  // The table maps a stored value i to 3i + 7, at most 12292, which stays below the white level
  // 16383.
  for (int i = 0; i < 4096; ++i) curved.linearization[i] = static_cast<std::uint16_t>(i * 3 + 7);
  // Stored values must be indices into the 4096 entries. A 7000 becomes 2904, which the table then
  // maps to 8719, so skipping the table on either route would show in the comparison.
  for (auto& v : curved.samples) v = static_cast<std::uint16_t>(v % 4096);
  cases.emplace_back("linearisation table", curved);
  DngSpec previewed = fixture();
  previewed.preview = testing::DngPreview{32, 24, testing::encode_jpeg(32, 24, std::vector<std::uint8_t>(32 * 24 * 3, 90))};
  cases.emplace_back("raw frame in a sub-IFD", previewed);

  for (const auto& [name, spec] : cases) {
    SCOPED_TRACE(name);
    const auto bytes = write_dng(spec);
    const auto path = dir / (name + ".dng");
    write_file(path, bytes);
    // The progress callback holds a reference to this vector, so it is declared before the RawFile
    // and outlives it.
    std::vector<float> heard;
    auto raw = RawFile::open(FileSource{path, file_limit_bytes(), [&heard](float f) { heard.push_back(f); }});
    ASSERT_TRUE(raw.has_value()) << raw.error();
    const RawFacts facts = raw->facts(DemosaicParams{});
    const auto from_file = raw->unpack_mosaic(facts.area, facts.auto_algorithm);
    const auto from_bytes = unpack_mosaic(bytes, facts.area, facts.auto_algorithm);
    ASSERT_TRUE(from_file.has_value()) << from_file.error().shown();
    ASSERT_TRUE(from_bytes.has_value()) << from_bytes.error().shown();
    EXPECT_EQ(from_file->width, from_bytes->width);
    EXPECT_EQ(from_file->height, from_bytes->height);
    EXPECT_TRUE(from_file->samples == from_bytes->samples);
    EXPECT_EQ(from_file->cfa.black, from_bytes->cfa.black);
    EXPECT_EQ(from_file->cfa.white, from_bytes->cfa.white);
    EXPECT_EQ(from_file->pattern, from_bytes->pattern);
    // The progress moves up to the share of the file the photosites fill.
    ASSERT_FALSE(heard.empty());
    // Progress may repeat a value but must not step back.
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    // A sample takes two bytes. The photosites of the plain 64 x 48 fixture fill 6144 bytes, and
    // their share of the file is what the last report must reach, less one per cent for rounding.
    const double data = static_cast<double>(spec.samples.size() * 2) / static_cast<double>(bytes.size());
    EXPECT_GE(heard.back(), data * 0.99);
    EXPECT_LE(heard.back(), 1.0f);

    // The development reads the file by its own route, so it is compared separately. Equality is
    // exact, since both routes should feed it identical photosites.
    const auto developed_file = libraw_develop(FileSource{path}, 0, false, DemosaicParams{}, InterpolationMode::Draft);
    const auto developed_bytes = libraw_develop(bytes, 0, false, DemosaicParams{}, InterpolationMode::Draft);
    ASSERT_TRUE(developed_file.has_value() && developed_bytes.has_value());
    EXPECT_TRUE(std::ranges::equal(developed_file->pixels.values(), developed_bytes->pixels.values()));
  }

  // Cut short, the file is LibRaw's to read and to call damaged, as the bytes are.
  auto cut = write_dng(fixture());
  // The photosites are at the end of the file, so the cut removes part of them and leaves the
  // header whole. That is why opening still succeeds below and only the unpacking fails.
  cut.resize(cut.size() - 1000);
  const auto path = dir / "cut.dng";
  write_file(path, cut);
  auto raw = RawFile::open(FileSource{path});
  ASSERT_TRUE(raw.has_value()) << raw.error();
  const auto mosaic = raw->unpack_mosaic({0, 0, 64, 48}, 5);
  ASSERT_FALSE(mosaic.has_value());
  EXPECT_EQ(mosaic.error().shown(), unpack_mosaic(cut, {0, 0, 64, 48}, 5).error().shown());
}

// A file's photosites, read into a block of the decode's own, stay while a borrowing
// mosaic holds them after the file is closed, also while freed blocks are given out
// again: a block let go too early would be the one taken and written over here.
TEST(RawFile, ABorrowedMosaicOfAFileKeepsItsPhotosites) {
  const testing::TempDir dir;
  DngSpec spec = fixture();
  spec.width = 2048;  // a block of several MiB, which reuse keeps
  spec.height = 1100;
  // The highest value is 300 + 1099 * 7 + 2047 * 3 = 14134, under the white level.
  spec.samples = mosaic_samples(spec.width, spec.height, spec.cfa, [](std::uint32_t r, std::uint32_t c, unsigned) {
    return static_cast<std::uint16_t>(300 + (r * 7 + c * 3) % 16000);
  });
  const auto bytes = write_dng(spec);
  const auto path = dir / "large.dng";
  write_file(path, bytes);
  // Reuse is a switch outside this test's objects, so it is turned on before the file is read and
  // off again at the end. The inner scope releases the mosaic and its block before that happens.
  reuse_large_blocks(true);
  {
    auto raw = RawFile::open(FileSource{path, file_limit_bytes()});
    ASSERT_TRUE(raw.has_value()) << raw.error();
    const RawFacts facts = raw->facts(DemosaicParams{});
    auto lent = raw->unpack_mosaic(facts.area, facts.auto_algorithm, true);
    // From here only the mosaic can be holding the block with the photosites.
    raw = fail(std::string("closed"));
    ASSERT_TRUE(lent.has_value()) << lent.error().shown();
    ASSERT_TRUE(lent->is_borrowed());
    // Two sizes are tried, the exact 4505600 bytes of the photosites and eight rows more, so that
    // a freed block slightly larger than the data would be picked up as well.
    for (std::size_t extra : {std::size_t{0}, std::size_t{8}}) {
      const std::size_t size = (std::size_t{spec.height} + extra) * spec.width * 2;
      void* other = allocate_large_block(size);
      // Overwritten photosites would read 0xABAB, or 43947, far above the scene's highest value,
      // so any overlap with the mosaic's block shows in the comparison below.
      std::memset(other, 0xAB, size);
      free_large_block(other);
    }
    ASSERT_EQ(lent->width, spec.width);
    for (std::uint64_t r = 0; r < lent->height; ++r)
      ASSERT_TRUE(std::equal(lent->row(r), lent->row(r) + lent->width,
                             spec.samples.begin() + static_cast<std::ptrdiff_t>(r * spec.width)))
          << r;
  }
  reuse_large_blocks(false);
}

TEST(UnpackMosaic, DataCutShortIsAnErrorNotAPartialPicture) {
  auto bytes = write_dng(fixture());
  bytes.resize(bytes.size() - 1000);  // the strips come last
  // The whole mosaic is refused although the first strips are intact. The development of the same
  // bytes must fail too, with the same reason under its own prefix.
  const auto mosaic = unpack_mosaic(bytes, {0, 0, 64, 48}, 5);
  ASSERT_FALSE(mosaic.has_value());
  EXPECT_EQ(mosaic.error().shown(), "LibRaw has no decoder for this file: unpack: Input/output error");
  EXPECT_EQ(libraw_develop(bytes, 0, false, DemosaicParams{}, InterpolationMode::Draft).error(),
            "libraw_unpack failed: Input/output error");
}

TEST(LibrawDevelop, TurnedUprightAndHalfSized) {
  DngSpec spec = fixture();
  spec.orientation = 6;  // flip 6: a quarter turn clockwise
  const auto bytes = write_dng(spec);
  const auto full = libraw_develop(bytes, 0, false, DemosaicParams{}, InterpolationMode::Draft);
  ASSERT_TRUE(full.has_value()) << full.error();
  // The quarter turn swaps the sides of the 64 x 48 frame, and the half size below halves the
  // turned sides to 24 x 32.
  EXPECT_EQ(full->width, 48u);
  EXPECT_EQ(full->height, 64u);
  EXPECT_EQ(full->pixels.width(), 48u);
  EXPECT_EQ(full->auto_algorithm, 5);
  ASSERT_TRUE(full->colour.has_value());

  const auto half = libraw_develop(bytes, 0, true, DemosaicParams{}, InterpolationMode::Draft);
  ASSERT_TRUE(half.has_value()) << half.error();
  EXPECT_EQ(half->width, 24u);
  EXPECT_EQ(half->height, 32u);
  // At half size a 2 x 2 cell becomes one pixel, so nothing is interpolated and no algorithm is
  // reported.
  EXPECT_EQ(half->auto_algorithm, 255);

  // Highlight headroom scales every value by 2.05 of a darker development.
  const auto headroom = libraw_develop(bytes, 1, false, DemosaicParams{}, InterpolationMode::Draft);
  float top = 0.0f;
  for (float v : headroom->pixels.values()) top = std::max(top, v);
  EXPECT_LE(top, 2.05f);
}

// The processed image is already linear; a file with a LinearizationTable must come out
// with the same tones as the same scene stored without one.
TEST(LibrawDevelop, ALinearisationTableDoesNotBendTheOutput) {
  DngSpec plain = fixture();
  // Black 0 and white 65535 cover the full 16-bit range, so the levels do not rescale the values
  // and only the table can make the two files differ.
  plain.black_level = {0};
  plain.white_level = 65535;
  DngSpec curved = plain;
  // Stored values s map to 65535 * (s / 4095)^2; store each plain value through the
  // inverse, so both files describe the same linear photosites.
  curved.linearization.resize(4096);
  for (int i = 0; i < 4096; ++i)
    curved.linearization[i] = static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(i / 4095.0, 2.0)));
  // The order matters: the inverse is taken from the original values first, then the plain samples
  // are replaced by what the table returns. This removes the rounding of the 12-bit step: 4001 is
  // stored as 1012, which the table maps to 4002, so the plain file gets 4002 as well.
  for (auto& s : curved.samples) s = static_cast<std::uint16_t>(std::lround(4095.0 * std::sqrt(s / 65535.0)));
  for (std::size_t i = 0; i < plain.samples.size(); ++i) plain.samples[i] = curved.linearization[curved.samples[i]];

  const auto a = libraw_develop(write_dng(plain), 0, false, DemosaicParams{}, InterpolationMode::Draft);
  const auto b = libraw_develop(write_dng(curved), 0, false, DemosaicParams{}, InterpolationMode::Draft);
  ASSERT_TRUE(a.has_value() && b.has_value());
  const auto va = a->pixels.values();
  const auto vb = b->pixels.values();
  ASSERT_EQ(va.size(), vb.size());
  float worst = 0.0f;
  for (std::size_t i = 0; i < va.size(); ++i) worst = std::max(worst, std::fabs(va[i] - vb[i]));
  EXPECT_LT(worst, 1e-4f);
}

// Header fields of damaged files that LibRaw's development divides by, in integers, or
// loops on: each file is refused with its reason before the development runs, or
// developed whole, under every highlight choice, at both sizes and with either balance;
// none ends the process.
TEST(LibrawDevelop, DamagedHeaderFieldsAreRefusedOrDevelopedNeverFatal) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::array<double, 9> huge = {1e6, -1e6, 1e6, 0, 1e6, 0, 0, 0, 1e6};
  const std::array<double, 9> zero{};
  const std::array<double, 9> not_finite = {nan, 0, 0, 0, inf, 0, 0, 0, 1};
  // The helpers return functions that hold their arguments by value, since these are called in the
  // loop long after the helper has returned.
  const auto matrix = [](const std::array<double, 9>& m) { return [m](DngSpec& s) { s.color_matrix = m; }; };
  const auto levels = [](std::uint32_t black, std::uint32_t white) {
    return [black, white](DngSpec& s) {
      s.black_level = {black};
      s.white_level = white;
    };
  };
  const auto neutral = [](std::array<double, 3> n) { return [n](DngSpec& s) { s.as_shot_neutral = n; }; };
  const auto none = [](DngSpec&) {};
  struct Case {
    const char* what;
    std::array<std::uint8_t, 4> cfa;
    std::function<void(DngSpec&)> damage;
    // The start of the expected error, not all of it: some messages go on with the offending
    // numbers.
    const char* refusal;  // empty: the file develops
  };
  // The message counts colours from one and names the first missing one. The layout 0, 1, 1, 3 has
  // no site of colour 2, which is its third, and 2, 2, 2, 2 already lacks colour 0, its first.
  const char* no_blue =
      "LibRaw cannot develop this file: the colour filter pattern has no photosite of colour 3 of its 4";
  const char* no_red =
      "LibRaw cannot develop this file: the colour filter pattern has no photosite of colour 1 of its 3";
  const char* black_at_white = "LibRaw cannot develop this file: the black level";
  const Case cases[] = {
      {"RGGB", {0, 1, 1, 2}, none, ""},
      {"0,1,1,3 with a huge matrix", {0, 1, 1, 3}, matrix(huge), no_blue},
      {"0,1,1,3 with a zero matrix", {0, 1, 1, 3}, matrix(zero), no_blue},
      {"0,0,0,0 (one colour)", {0, 0, 0, 0}, matrix(huge), "decode produced 1 colours, expected 3"},
      {"2,2,2,2", {2, 2, 2, 2}, none, no_red},
      {"2,2,2,2 with a huge matrix", {2, 2, 2, 2}, matrix(huge), no_red},
      {"0,1,2,3", {0, 1, 2, 3}, none, ""},
      {"0,1,2,3 with a zero matrix", {0, 1, 2, 3}, matrix(zero), ""},
      {"0,1,2,3 with a huge matrix", {0, 1, 2, 3}, matrix(huge),
       "LibRaw cannot develop this file: the white balance multipliers"},
      {"RGGB with a huge matrix", {0, 1, 1, 2}, matrix(huge), ""},
      {"RGGB with a zero matrix", {0, 1, 1, 2}, matrix(zero), ""},
      {"RGGB with NaN and infinity in the matrix", {0, 1, 1, 2}, matrix(not_finite), ""},
      {"10-bit BGGR with white 1", {2, 1, 1, 0},
       [&](DngSpec& s) {
         s.bits_per_sample = 10;
         // Ten bits hold at most 1023, so the samples are masked to fit: 7000 becomes 856.
         for (auto& v : s.samples) v &= 1023;
         levels(0, 1)(s);
       },
       ""},
      {"white 0", {0, 1, 1, 2}, levels(0, 0), ""},
      {"black at white", {0, 1, 1, 2}, levels(4000, 4000), black_at_white},
      {"black above white", {0, 1, 1, 2}, levels(5000, 4000), black_at_white},
      {"black and white 65535", {0, 1, 1, 2}, levels(65535, 65535), black_at_white},
      {"neutral zero", {0, 1, 1, 2}, neutral({0, 0, 0}), ""},
      {"neutral NaN", {0, 1, 1, 2}, neutral({nan, nan, nan}), ""},
      {"neutral infinite", {0, 1, 1, 2}, neutral({inf, 1, inf}), ""},
      {"neutral tiny", {0, 1, 1, 2}, neutral({1e-6, 1, 1}), ""},
      {"neutral huge", {0, 1, 1, 2}, neutral({4000, 1, 1}), ""},
  };
  // Every highlight choice, both sizes and both balances; inpainting, the choice that
  // divides in integers, at both sizes.
  const std::tuple<std::uint8_t, bool, bool> runs[] = {
      {2, false, false}, {2, true, true}, {0, false, true}, {1, true, false}};
  for (const Case& c : cases) {
    DngSpec spec = fixture(c.cfa);
    // The damage is applied after the fixture is complete, so it overrides the valid fields and
    // leaves the others intact.
    c.damage(spec);
    const auto bytes = write_dng(spec);
    for (const auto& [highlights, half, camera_balance] : runs) {
      const std::string at =
          fmt::format("{}, highlights {}, half {}, camera balance {}", c.what, highlights, half, camera_balance);
      const auto frame = libraw_develop(bytes, highlights, half, DemosaicParams{}, InterpolationMode::Draft,
                                        picture_budget_bytes(), camera_balance);
      // A case has one expected outcome for all runs: a file refused under one setting must be
      // refused under the others with the same reason.
      if (*c.refusal != 0) {
        ASSERT_FALSE(frame.has_value()) << at;
        EXPECT_TRUE(frame.error().starts_with(c.refusal)) << at << ": " << frame.error();
        continue;
      }
      ASSERT_TRUE(frame.has_value()) << at << ": " << frame.error();
      EXPECT_EQ(frame->width, half ? 32u : 64u) << at;
      const auto values = frame->pixels.values();
      // NaN, infinity and negative values fail this. Such values could come from a division by a
      // damaged field that went through without stopping the process. No upper limit is set, since
      // damaged levels can scale the picture freely.
      EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v) && v >= 0.0f; }))
          << at;
    }
  }
}

// LibRaw denoises and corrects aberration on a half-sized image and then grows it back:
// every value of those controls gives the whole frame, near the plain development.
TEST(LibrawDevelop, AberrationAndWaveletDenoiseOverTheirWholeRanges) {
  const auto bytes = write_dng(fixture());
  const auto mean_of = [](const LibrawFrame& f) {
    double sum = 0.0;
    for (float v : f.pixels.values()) sum += v;
    return sum / static_cast<double>(f.pixels.values().size());
  };
  const auto plain = libraw_develop(bytes, 0, false, DemosaicParams{}, InterpolationMode::Draft);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  const double plain_mean = mean_of(*plain);
  struct Case {
    const char* control;
    // A pointer to the member lets one loop set whichever control the row names.
    float DemosaicParams::*field;
    std::array<float, 3> values;  // the range's ends and middle
  };
  const Case cases[] = {
      {"ca_red", &DemosaicParams::ca_red, {0.995f, 1.0f, 1.005f}},
      {"ca_blue", &DemosaicParams::ca_blue, {0.995f, 1.0f, 1.005f}},
      {"wavelet_threshold", &DemosaicParams::wavelet_threshold, {0.0f, 500.0f, 1000.0f}},
  };
  for (const Case& c : cases)
    for (float value : c.values) {
      // Fresh parameters for each value keep the other controls at their defaults, so a deviation
      // belongs to the one being tested.
      DemosaicParams params;
      params.*c.field = value;
      const auto frame = libraw_develop(bytes, 0, false, params, InterpolationMode::Draft);
      ASSERT_TRUE(frame.has_value()) << c.control << " " << value << ": " << frame.error();
      EXPECT_EQ(std::pair(frame->width, frame->height), std::pair(64u, 48u)) << c.control << " " << value;
      // Five per cent of the plain mean leaves room for what the control itself changes, while a
      // frame left partly empty or scaled wrongly would fall outside.
      EXPECT_NEAR(mean_of(*frame), plain_mean, 0.05 * plain_mean) << c.control << " " << value;
    }
}

TEST(CaptureRadius, EdgesOfKnownSharpness) {
  // Rows of one colour site every two columns: a step from 1000 to 8000 above black.
  const std::uint64_t w = 40, h = 12;
  // With a black level of 100, the stored 1100 and 8100 stand for 1000 and 8000, a ratio of 8.
  std::vector<std::uint16_t> sites(w * h, 1100);
  for (std::uint64_t r = 0; r < h; ++r)
    for (std::uint64_t c = 20; c < w; ++c) sites[r * w + c] = 8100;
  const VisibleArea area{0, 0, w, h};
  // About 248 above black, so both sides of the step pass it. The threshold of 9000 used further
  // down is higher than both, and the row then answers with the neutral ratio 1.
  const float threshold = (16383 - 100) * 0.015259022f;
  // Sites 18 and 20 of a red row: 1000 against 8000.
  EXPECT_FLOAT_EQ(edge_ratio_row(sites, w, area, 6, 0, 100, threshold, 16283), 8.0f);
  // Too little signal: nothing above the threshold.
  EXPECT_FLOAT_EQ(edge_ratio_row(sites, w, area, 6, 0, 100, 9000, 16283), 1.0f);
  // A clipped photosite near the edge withholds it.
  sites[7 * w + 21] = 16383;
  // The clipped site lies in the next row and column, on another colour, and still counts: 16383
  // less black is 16283, exactly the limit passed in.
  EXPECT_FLOAT_EQ(edge_ratio_row(sites, w, area, 6, 0, 100, threshold, 16283), 1.0f);
  // Restored so that the estimates below see the clean step again.
  sites[7 * w + 21] = 8100;

  const auto sharp = estimate_capture_radius(sites, w, area, 100, 16383, 0);
  ASSERT_TRUE(sharp.has_value());
  // The radius is the square root of 1 / ln(ratio), about 0.693 for a ratio of 8. Sharper edges
  // give smaller radii.
  EXPECT_NEAR(*sharp, std::sqrt(1.0f / std::log(8.0f)), 1e-6f);

  // A soft edge (ratio 1.1 between neighbours) is capped at 2.
  std::vector<std::uint16_t> soft(w * h);
  // The integer division gives two neighbouring columns the same value, so sites of one colour,
  // two columns apart, differ by the factor 1.1. Uncapped, the radius would be about 3.24.
  for (std::uint64_t r = 0; r < h; ++r)
    for (std::uint64_t c = 0; c < w; ++c) soft[r * w + c] = static_cast<std::uint16_t>(100 + 1000 * std::pow(1.1, c / 2));
  EXPECT_FLOAT_EQ(estimate_capture_radius(soft, w, area, 100, 65535, 0).value(), 2.0f);

  // Without an edge the ratio is 1 and its logarithm 0, so no radius exists and the result is
  // empty instead of a number.
  const std::vector<std::uint16_t> flat(w * h, 5000);
  EXPECT_FALSE(estimate_capture_radius(flat, w, area, 100, 16383, 0).has_value());

  // The row is searched in groups of pairs: an edge is found wherever it lies in a wide
  // row, at either parity, within a group, at its borders and in the row's last pairs,
  // and the sharpest of several counts however they fall into groups.
  const std::uint64_t wide = 70;
  const VisibleArea wide_area{0, 0, wide, h};
  // The edge position starts at first + 2 and moves by 2, so it falls between two sites of the
  // searched parity, from the row's first pair to its last, which ends at column 68 or 69.
  for (std::uint64_t first = 0; first < 2; ++first)
    for (std::uint64_t at = first + 2; at < wide; at += 2) {
      std::vector<std::uint16_t> step(wide * h, 1100);
      for (std::uint64_t r = 0; r < h; ++r)
        for (std::uint64_t c = at; c < wide; ++c) step[r * wide + c] = 8100;
      EXPECT_FLOAT_EQ(edge_ratio_row(step, wide, wide_area, 6, first, 100, threshold, 16283), 8.0f)
          << "an edge at " << at << " from " << first;
      // The second edge lies four pairs after the first and needs a column of its own inside the
      // row. Its 16100 is 16000 above black, still under the clip limit of 16283, so it does not
      // withhold the first edge.
      if (at + 8 < wide) {
        for (std::uint64_t r = 0; r < h; ++r) step[r * wide + at + 8] = 16100;
        for (std::uint64_t r = 0; r < h; ++r)
          for (std::uint64_t c = at + 10; c < wide; ++c) step[r * wide + c] = 16100;
        // 1000 : 8000, then 8000 : 16000 (a ratio of 2, not sharper, which keeps the 8).
        EXPECT_FLOAT_EQ(edge_ratio_row(step, wide, wide_area, 6, first, 100, threshold, 16283), 8.0f)
            << "two edges from " << at;
      }
    }
  // The same sites gave a radius over 12 rows, so the missing result comes from the height of the
  // area and not from the picture.
  EXPECT_FALSE(estimate_capture_radius(sites, w, {0, 0, w, 8}, 100, 16383, 0).has_value()) << "8 rows high";
}

}  // namespace
}  // namespace talvane::librawload
