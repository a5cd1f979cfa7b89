/*
 * Tests the way from a picture to an exported file: the PNG and JPEG writers, the embedded colour
 * profile, the choice of a free file name, and the render that feeds them. The writers are checked
 * by reading their files back with libpng, zlib, libjpeg and lcms, so the result does not rest on
 * the code under test alone. The export tests build a job with job_for, run it directly or through
 * spawn_export, and in the second case collect its events with drain to check their order. Each
 * test that writes files does so in its own temporary folder.
 */
#include "export/export.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include "export/srgb_icc.hpp"
#include "film_simulation/render/worker.hpp"
#include "imageload/decode.hpp"
#include "json/utf8.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "support/still_files.hpp"
#include "support/temp_dir.hpp"

namespace talvane::export_ {
namespace {

using talvane::testing::read_bytes;
using talvane::testing::TempDir;

// 37 is odd, so the bytes run through all 256 values before they repeat: 0, 37, 74 and so on, with
// 259 wrapping to 3 at i = 7. The same size gives the same picture on each call.
std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i * 37) % 256);
  return rgb;
}

// The walk starts after the 8-byte PNG signature. A chunk is a 4-byte big-endian length, a 4-byte
// name, the data and a 4-byte CRC, hence the step of 12 + len: IHDR with its 13 data bytes at 8
// puts the next chunk at 33.
std::vector<std::string> png_chunks(const std::vector<std::uint8_t>& file) {
  std::vector<std::string> names;
  for (std::size_t at = 8; at + 8 <= file.size();) {
    const std::uint32_t len = (file[at] << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    names.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
    at += 12 + len;
  }
  return names;
}

TEST(WritePng, ReadsBackTheSameBytesWithOnlyAnSrgbChunk) {
  const TempDir dir;
  const auto rgb = gradient(64, 48);
  ASSERT_TRUE(write_png(dir / "a.png", rgb, 64, 48));
  const auto file = read_bytes(dir / "a.png");
  auto chunks = png_chunks(file);
  ASSERT_GE(chunks.size(), 4u);
  EXPECT_EQ(chunks[0], "IHDR");
  EXPECT_EQ(chunks[1], "sRGB");
  EXPECT_EQ(chunks.back(), "IEND");
  // With at least four chunks, and the first two and the last fixed above, this loop sees at least
  // one chunk, and an extra one such as a text or time chunk fails it.
  for (std::size_t i = 2; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(back, rgb);

  // The buffer must match the size exactly: 64 x 47 needs 9024 bytes, and the 9216 given here are
  // refused although they would be enough.
  EXPECT_FALSE(write_png(dir / "b.png", rgb, 64, 47));
  EXPECT_FALSE(write_png(dir / "missing" / "c.png", rgb, 64, 48));
}

// A file that cannot be created says so, whichever writer was asked, and nothing is
// left behind.
TEST(PictureWriters, AFileThatCannotBeCreatedIsReportedAsSuch) {
  const TempDir dir;
  const auto rgb = gradient(8, 6);
  // A folder that already bears the target's name is the second way to fail, besides a parent
  // folder that does not exist.
  std::filesystem::create_directory(dir / "folder.png");
  for (const std::filesystem::path& path : {dir / "missing" / "c.png", dir / "folder.png"}) {
    for (const bool jpeg : {false, true}) {
      const Status written = jpeg ? write_jpeg_with_icc(path, rgb, 8, 6, 90) : write_png(path, rgb, 8, 6);
      ASSERT_FALSE(written) << path;
      EXPECT_TRUE(written.error().starts_with("Failed to create file: ")) << written.error();
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.png"));
  // One entry means that the missing parent was not created and that no partial or temporary file
  // stayed beside the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// Pictures whose rows are deflated in several blocks, and the thinnest ones, read back
// with every byte as written; every row carries the Sub filter.
TEST(WritePng, ManyBlocksAndThinPicturesReadBackExactly) {
  const TempDir dir;
  struct Size {
    std::uint32_t w, h;
  };
  // The sizes go to the extremes: 700x500 has over a million bytes of pixels, 1x300 has rows of a
  // single pixel, and one row of 37000 pixels is 111000 bytes, more than deflate's 32 KiB window.
  for (const Size size : {Size{700, 500}, Size{1, 300}, Size{5000, 1}, Size{1, 1}, Size{37000, 3}}) {
    std::vector<std::uint8_t> rgb(std::size_t{size.w} * size.h * 3);
    std::uint32_t noise = size.w;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
      // A linear congruential generator; the unsigned arithmetic wraps at 2^32 by definition, so
      // the picture is the same on each run. Its top three bits add 0 to 7 to a slow ramp along
      // the row, which keeps the data compressible but not trivial.
      noise = noise * 1664525u + 1013904223u;
      rgb[i] = static_cast<std::uint8_t>((i / 3 % size.w) / 4 + (noise >> 29));
    }
    ASSERT_TRUE(write_png(dir / "m.png", rgb, size.w, size.h)) << size.w;
    const auto file = read_bytes(dir / "m.png");
    const auto chunks = png_chunks(file);
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks[1], "sRGB");
    EXPECT_EQ(chunks.back(), "IEND");

    png_image image{};
    // libpng's simplified reader refuses an image whose version is not set, so this comes before
    // the first call; the rest of the struct must be zero.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << size.w << " " << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << size.w << " " << image.message;
    EXPECT_EQ(back, rgb) << size.w << "x" << size.h;

    // The filter bytes, read from the inflated stream.
    std::vector<std::uint8_t> stream;
    // The IDAT chunks together hold one zlib stream, and a chunk may end anywhere in it, so their
    // data is joined before inflating.
    for (std::size_t at = 8; at + 8 <= file.size();) {
      const std::uint32_t len = (file[at] << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
      if (std::memcmp(&file[at + 4], "IDAT", 4) == 0) stream.insert(stream.end(), &file[at + 8], &file[at + 8 + len]);
      at += 12 + len;
    }
    // Each row is one filter byte followed by 3 bytes a pixel, so a row of 37000 pixels takes
    // 111001 bytes.
    std::vector<std::uint8_t> raw(std::size_t{size.h} * (std::size_t{size.w} * 3 + 1));
    // uncompress takes the buffer's capacity in raw_size and puts the number of bytes written
    // there, which is why it is compared again afterwards.
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_size, stream.data(), stream.size()), Z_OK) << size.w;
    ASSERT_EQ(raw_size, raw.size());
    // Filter type 1 is Sub in the PNG standard.
    for (std::uint32_t y = 0; y < size.h; ++y) ASSERT_EQ(raw[y * (std::size_t{size.w} * 3 + 1)], 1) << y;
  }
}

TEST(SrgbIcc, FourHundredFiftySixBytesThatLcmsReadsAsAnSrgbDisplayProfile) {
  const auto icc = srgb_icc_profile();
  ASSERT_EQ(icc.size(), 456u);
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass);
  EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData);
  EXPECT_NEAR(cmsGetProfileVersion(profile), 2.1, 1e-9);
  char desc[32] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", desc, sizeof desc);
  EXPECT_STREQ(desc, "uRGB");
  char copyright[32] = {};
  cmsGetProfileInfoASCII(profile, cmsInfoCopyright, "en", "US", copyright, sizeof copyright);
  EXPECT_STREQ(copyright, "CC0");

  // Its colours agree with lcms's own sRGB within a level.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(profile, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  // Five pixels: black, a mid grey, white and two saturated colours. cmsDoTransform counts pixels,
  // not bytes, so it gets 5 for these 15 bytes.
  const std::uint8_t in[] = {0, 0, 0, 128, 128, 128, 255, 255, 255, 200, 40, 90, 10, 180, 60};
  std::uint8_t out[sizeof in] = {};
  cmsDoTransform(t, in, out, 5);
  // Each channel may be off by up to 2 of 255.
  for (std::size_t i = 0; i < sizeof in; ++i) EXPECT_NEAR(out[i], in[i], 2) << i;
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(profile);
}

TEST(WriteJpeg, CarriesTheProfileAndQualityZeroCountsAsOne) {
  const TempDir dir;
  const auto rgb = gradient(64, 48);
  ASSERT_TRUE(write_jpeg_with_icc(dir / "q0.jpg", rgb, 64, 48, 0));
  ASSERT_TRUE(write_jpeg_with_icc(dir / "q1.jpg", rgb, 64, 48, 1));
  ASSERT_TRUE(write_jpeg_with_icc(dir / "q95.jpg", rgb, 64, 48, 95));
  // The whole files are compared, so quality 0 must give the very bytes of quality 1. The size
  // check after it shows that the quality does reach the encoder.
  EXPECT_EQ(read_bytes(dir / "q0.jpg"), read_bytes(dir / "q1.jpg"));
  EXPECT_LT(read_bytes(dir / "q1.jpg").size(), read_bytes(dir / "q95.jpg").size());

  const auto header = talvane::testing::read_jpeg_header(read_bytes(dir / "q95.jpg"));
  EXPECT_EQ(header.icc, srgb_icc_profile());
  EXPECT_EQ(header.width, 64u);
  EXPECT_EQ(header.height, 48u);
}

// The decoded RGB bytes of a JPEG file.
std::vector<std::uint8_t> decoded_jpeg(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct info;
  jpeg_error_mgr mgr;
  // The error manager has to be in place before the decompressor is created, because creation
  // itself may report an error. The standard one ends the process on a fatal error.
  info.err = jpeg_std_error(&mgr);
  jpeg_create_decompress(&info);
  // libjpeg reads straight from this buffer, so file must stay alive until decoding is finished.
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  // The output colour space can be chosen only between reading the header, which sets the default,
  // and starting the decompression.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  std::vector<std::uint8_t> rgb(std::size_t{info.output_width} * info.output_height * 3);
  // jpeg_read_scanlines advances output_scanline itself, so the row pointer is worked out anew for
  // each line.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb.data() + std::size_t{info.output_scanline} * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return rgb;
}

// A picture taller than a few strips of the parallel encoder (eleven, so that the restart
// markers' numbers wrap, the last one short) decodes to the very pixels of one encoder
// run over the whole picture, and keeps its size and profile. Written from four bytes a
// pixel, whatever the fourth holds, it is the same file.
TEST(WriteJpeg, StripsDecodeAsOneEncoderRun) {
  const TempDir dir;
  // JPEG numbers its restart markers 0 to 7, so ten markers between eleven strips start again at 0
  // with the ninth. A width of 37 and a height of 17 are not multiples of the 8-pixel block, so
  // the edge blocks need padding.
  for (const auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{37, 1390}, {40, 256}, {16, 17}}) {
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
    // A smooth wave over columns and rows. It stays between 28 and 228, so the cast to a byte
    // cannot overflow.
    for (std::size_t i = 0; i < rgb.size(); ++i)
      rgb[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(0.05 * static_cast<double>(i % (w * 3)) +
                                                               0.013 * static_cast<double>(i / (w * 3))));
    const auto path = dir / "strips.jpg";
    ASSERT_TRUE(write_jpeg_with_icc(path, rgb, w, h, 95));
    const auto file = read_bytes(path);
    const auto header = talvane::testing::read_jpeg_header(file);
    EXPECT_EQ(header.width, w);
    EXPECT_EQ(header.height, h);
    EXPECT_EQ(header.icc, srgb_icc_profile());
    const auto one_run = talvane::testing::encode_jpeg(w, h, rgb);  // quality 95 too
    // Pixels are compared rather than file bytes, since restart markers change the file but not
    // the decoded picture.
    EXPECT_EQ(decoded_jpeg(file), decoded_jpeg(one_run)) << w << "x" << h;

    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
      for (std::size_t c = 0; c < 3; ++c) rgba[i * 4 + c] = rgb[i * 3 + c];
      // The fourth byte changes from pixel to pixel, so if it leaked into the colours the two
      // files would differ.
      rgba[i * 4 + 3] = static_cast<std::uint8_t>(i * 37);
    }
    const auto four = dir / "four.jpg";
    ASSERT_TRUE(write_jpeg_with_icc(four, rgba, w, h, 95, 4));
    EXPECT_EQ(read_bytes(four), file) << w << "x" << h;
    // At 37x1390 the call needs 205720 bytes for four a pixel and gets 154290. The path already
    // holds a good file, so the next check shows that the refusal does not touch it.
    EXPECT_FALSE(write_jpeg_with_icc(four, rgb, w, h, 95, 4)) << "three bytes a pixel are not four";
    EXPECT_EQ(read_bytes(four), file) << "a refused picture leaves the file as it was";
  }
}

TEST(ExportNames, NextFreeNameUnlessOverwriting) {
  const TempDir dir;
  EXPECT_EQ(export_folder("/pics/a.b.dng"), std::filesystem::path("/pics/zvk_exported"));
  EXPECT_EQ(export_folder("a.dng"), std::filesystem::path("zvk_exported"));
  talvane::testing::write_bytes(dir / "photo.png", {1});
  talvane::testing::write_bytes(dir / "photo_1.png", {1});
  EXPECT_EQ(*claim_export_path(dir.path(), "photo", "png", false), dir / "photo_2.png");
  EXPECT_TRUE(std::filesystem::exists(dir / "photo_2.png")) << "the name is claimed at once";
  // photo_2 is taken now only because the call before created it, so two exports that claim names
  // one after the other do not share one.
  EXPECT_EQ(*claim_export_path(dir.path(), "photo", "png", false), dir / "photo_3.png");
  // With overwriting on, the plain name comes back although it exists.
  EXPECT_EQ(*claim_export_path(dir.path(), "photo", "png", true), dir / "photo.png");
  // The extension belongs to the name that must be free, so the PNG files do not push the JPEG to
  // a number.
  EXPECT_EQ(*claim_export_path(dir.path(), "photo", "jpg", false), dir / "photo.jpg");
}

// Stems near the 255 bytes a name may have: every numbered name is cut to fit as the
// first is, at a character boundary, and each is a new file.
TEST(ExportNames, ALongStemIsCutToFitEachName) {
  struct Case {
    std::string stem;
    std::size_t first;  // bytes of the stem the first name keeps
  };
  // Two and three bytes long in UTF-8, so a cut at a fixed byte count can fall inside a character.
  const std::string e_acute = "\xc3\xa9", sun = "\xe6\x97\xa5";
  auto times = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // The extension .png takes 4 of the 255 bytes and leaves 251 for the stem. 126 two-byte
  // characters are 252 bytes and drop to 250, as 251 would split one; 84 three-byte characters,
  // also 252 bytes, drop to 249.
  const std::vector<Case> cases{
      {std::string(251, 'a'), 251},       {std::string(250, 'a'), 250}, {std::string(300, 'a'), 251},
      {"b" + times(e_acute, 125), 251},   {times(e_acute, 126), 250},   {times(sun, 84), 249},
      {"ab" + times(sun, 83), 251},       {std::string(10, 'c'), 10},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    std::vector<std::string> names;
    // Twelve names reach _10 and _11, where the ending grows from 6 to 7 bytes and the stem has to
    // give up one more: 300 letters keep 251, then 249, then 248.
    for (int i = 0; i < 12; ++i) {
      const auto path = claim_export_path(dir.path(), c.stem, "png", false);
      ASSERT_TRUE(path) << c.stem.size() << ": " << path.error();
      names.push_back(path->filename().string());
    }
    SCOPED_TRACE(c.stem.size());
    EXPECT_EQ(names[0], c.stem.substr(0, c.first) + ".png");
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      EXPECT_LE(name.size(), 255u) << name;
      EXPECT_FALSE(json::utf8_error(name)) << name;
      const std::string tail = (i == 0 ? std::string() : fmt::format("_{}", i)) + ".png";
      ASSERT_TRUE(name.ends_with(tail)) << name;
      const std::string kept = name.substr(0, name.size() - tail.size());
      EXPECT_TRUE(c.stem.starts_with(kept)) << name;
      // The stem may be cut only when it does not fit. 250 letters fit with .png (254 bytes) but
      // not with _1.png (256). A cut at a character boundary wastes at most 2 bytes for these
      // stems, so a cut name has at least 253.
      if (c.stem.size() + tail.size() <= 255)
        EXPECT_EQ(kept, c.stem);
      else
        EXPECT_GT(name.size(), 255u - 3u) << "cut no shorter than a character needs";
      EXPECT_TRUE(std::filesystem::exists(dir / name));
    }
  }
}

// An extension passes in all lower or all upper case, but not mixed as in Jpg. A leading dot
// starts a file name, not an extension, so .png has none.
TEST(IsPlainPicture, ByExtensionInOneCase) {
  const std::pair<const char*, bool> cases[] = {{"a.TIFF", true}, {"b.jpg", true}, {"x/y.jpeg", true},
                                                {"c.Jpg", false}, {"d.dng", false}, {".png", false},
                                                {"e", false},     {"f.", false},    {"..", false}};
  for (const auto& [path, plain] : cases) EXPECT_EQ(is_plain_picture(path), plain) << path;
}

// The source path is only stored, not opened, so a test may name a file that does not exist. The
// GPU is switched off before prepare_render, so the prepared parameters carry that choice.
ExportJob job_for(const std::filesystem::path& source) {
  auto defaults = settings::default_render_params();
  defaults.params.performance.gpu = false;
  auto prepared = film_simulation::prepare_render(defaults.params, defaults.settings);
  EXPECT_TRUE(prepared) << prepared.error();
  return ExportJob{source, prepared->params, {}, {}, std::move(prepared->snapshot), prepared->film_profile,
                   prepared->paper_profile, 1};
}

// The handle is taken by value and so lives until the last event is read. The 60 seconds count for
// each wait, not for the whole export, so a slow one that keeps sending events is not cut short.
std::vector<ExportEvent> drain(ExportHandle handle) {
  std::vector<ExportEvent> events;
  while (auto e = handle.events.recv_for(std::chrono::seconds(60))) events.push_back(std::move(*e));
  return events;
}

// The export's private pipeline stores nothing, and the tables that every pipeline of the
// process shares (those the window's renders read) are left as they were.
TEST(RenderExport, LeavesTheSharedTablesAlone) {
  const TempDir dir;
  std::vector<std::uint16_t> samples(64 * 48 * 3, 110);
  talvane::testing::write_png(dir / "shot.png", 64, 48, 3, 8, samples);
  auto& shared = *film_simulation::table_caches().linear_scan;
  // A marker entry under a key of the test's own: if the export cleared or replaced the shared
  // tables, it would be gone afterwards.
  shared.put(0x5eed, std::make_shared<const film_simulation::Lut3D>(film_simulation::Lut3D::new_pq(2, {}, {1, 1, 1})));
  auto [sender, receiver] = channel<ExportEvent>();
  auto picture = render_export(job_for(dir / "shot.png"), std::make_shared<CancelFlag>(false), sender);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width, 64u);
  EXPECT_TRUE(shared.contains(0x5eed));
  // The cache outlives this test, so the marker is removed for the tests that run later in the
  // same process.
  shared.clear();
}

// A picture already developed (the window's open one) is rendered as it is, with no file
// read; asked for, its as-shot gains set the white balance.
TEST(RenderExport, ADevelopedPictureNeedsNoFileAndTakesItsAsShotBalance) {
  const TempDir dir;
  std::vector<float> values(32 * 24 * 3);
  // Each pixel is 0.05, 0.2, 0.35 in its three channels, so none is zero and a gain on any of them
  // changes the values.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 0.05f + 0.3f * static_cast<float>(i % 3) / 2.0f;
  const imageload::DevelopPtr picture = imageload::Develop::from_host(film_simulation::HostFrame::from_values(32, 24, values));
  auto render = [&](bool as_shot) {
    // The path leads nowhere on purpose: a render that tried to read the file would fail.
    ExportJob job = job_for(dir / "no such file.dng");
    job.developed = picture;
    job.as_shot = as_shot;
    // The gains are set in both runs and only the as_shot flag differs, so a difference in the
    // bytes comes from the flag.
    job.as_shot_gains = std::array{2.2f, 1.0f, 1.4f};
    auto [sender, receiver] = channel<ExportEvent>();
    return render_export(job, std::make_shared<CancelFlag>(false), sender);
  };
  const auto plain = render(false);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->width, 32u);
  EXPECT_EQ(plain->height, 24u);
  const auto balanced = render(true);
  ASSERT_TRUE(balanced) << balanced.error();
  EXPECT_NE(plain->bytes, balanced->bytes);
  EXPECT_EQ(picture->width(), 32u) << "the shared picture is left as it was";

  const settings::WhiteBalanceParams wb = imageload::as_shot_white_balance(std::array<float, 3>{1.0f, 1.0f, 1.0f});
  EXPECT_GT(wb.temperature_k, 1000.0f);
}

TEST(SpawnExport, RendersTheSourceIntoItsExportFolderAndEndsOnce) {
  const TempDir dir;
  std::vector<std::uint16_t> samples(64 * 48 * 3, 110);
  talvane::testing::write_png(dir / "shot.png", 64, 48, 3, 8, samples);

  auto events = drain(spawn_export(job_for(dir / "shot.png")));
  ASSERT_FALSE(events.empty());
  ASSERT_TRUE(std::holds_alternative<export_event::Written>(events.back()))
      << (std::holds_alternative<export_event::Failed>(events.back())
              ? std::get<export_event::Failed>(events.back()).error
              : "");
  EXPECT_EQ(std::get<export_event::Written>(events.back()).path, dir / "zvk_exported" / "shot.png");
  bool seen_stage = false;
  // The last event is left out, as it was checked above. Among the others neither Written nor
  // Failed may appear, and no Loading may follow the first Stage.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    if (std::holds_alternative<export_event::Stage>(events[i])) seen_stage = true;
    if (seen_stage) EXPECT_FALSE(std::holds_alternative<export_event::Loading>(events[i]));
    EXPECT_FALSE(std::holds_alternative<export_event::Written>(events[i]));
    EXPECT_FALSE(std::holds_alternative<export_event::Failed>(events[i]));
  }
  EXPECT_TRUE(seen_stage);
  EXPECT_TRUE(std::holds_alternative<export_event::Writing>(events[events.size() - 2]));

  // A second export of the same source takes the next name; a JPEG gets its own.
  auto second = drain(spawn_export(job_for(dir / "shot.png")));
  // The first export's shot.png is still in the folder, so the number comes from the file on disk.
  EXPECT_EQ(std::get<export_event::Written>(second.back()).path, dir / "zvk_exported" / "shot_1.png");

  auto no_paper = job_for(dir / "shot.png");
  // The job is otherwise complete, so the error can be pinned to the absent paper profile.
  no_paper.paper = nullptr;
  auto failed = drain(spawn_export(std::move(no_paper)));
  ASSERT_TRUE(std::holds_alternative<export_event::Failed>(failed.back()));
  EXPECT_EQ(std::get<export_event::Failed>(failed.back()).error, "no film/paper profile loaded");

  auto missing = drain(spawn_export(job_for(dir / "none.png")));
  // A source that cannot be read is reported as an event rather than thrown at the caller, exactly
  // once and as the last event.
  ASSERT_EQ(std::count_if(missing.begin(), missing.end(),
                          [](const auto& e) { return std::holds_alternative<export_event::Failed>(e); }),
            1);
  EXPECT_TRUE(std::holds_alternative<export_event::Failed>(missing.back()));
}

}  // namespace
}  // namespace talvane::export_
