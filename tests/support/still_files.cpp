/*
 * Encodes small pictures through libjpeg, libpng and libtiff, and edits or builds some files byte
 * by byte. The encoders take interleaved samples, top row first, and do not check that the vector
 * is long enough. JPEGs come back as bytes, while PNGs and TIFFs go straight to a path; read_bytes
 * and write_bytes move between the two forms, for instance to pass a written TIFF through
 * claiming_size. No state is kept between calls.
 */
#include "support/still_files.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace talvane::testing {

JpegHeader read_jpeg_header(const std::vector<std::uint8_t>& file) {
  // libjpeg's standard error handler ends the process on a fatal error, so data that does not
  // start like a JPEG is turned away before the library sees it.
  if (file.size() < 3 || file[0] != 0xFF || file[1] != 0xD8 || file[2] != 0xFF) return {};
  jpeg_decompress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  // The ICC profile travels in APP2 markers, which libjpeg drops unless told to keep them before
  // the header is read. The limit 0xffff keeps each marker whole.
  jpeg_save_markers(&info, JPEG_APP0 + 2, 0xffff);
  JpegHeader out;
  if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
    out.width = info.image_width;
    out.height = info.image_height;
    JOCTET* icc = nullptr;
    unsigned int icc_size = 0;
    // The library joins the profile's pieces into a malloc'ed block that the caller owns, hence
    // the free below, which also accepts the null left when there is no profile.
    if (jpeg_read_icc_profile(&info, &icc, &icc_size)) out.icc.assign(icc, icc + icc_size);
    std::free(icc);
  }
  jpeg_destroy_decompress(&info);
  return out;
}

std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb,
                                      const StillTags& tags, bool progressive) {
  // The other fields keep JpegCoding's defaults: three components with 2 x 2 luma sampling.
  return encode_jpeg_as(width, height, rgb, JpegCoding{.progressive = progressive}, tags);
}

std::vector<std::uint8_t> encode_jpeg_as(std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::uint8_t>& samples, const JpegCoding& coding,
                                         const StillTags& tags) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one and grows it as needed. `buffer` and `size` are
  // final only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = coding.components;
  // Must be set before jpeg_set_defaults, which picks the stored colour space from it: RGB becomes
  // YCbCr, while grey and CMYK stay as they are.
  cinfo.in_color_space = coding.components == 1 ? JCS_GRAYSCALE : coding.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  // Only the luma's factors change; chroma keeps the 1 x 1 set by the defaults. These lines must
  // follow jpeg_set_defaults, which would overwrite them.
  if (coding.components == 3) {
    cinfo.comp_info[0].h_samp_factor = coding.h_samp;
    cinfo.comp_info[0].v_samp_factor = coding.v_samp;
  }
  // Counted in rows of MCUs: with 2 x 2 luma sampling such a row is 16 lines high, so a value of 1
  // restarts every 16 lines.
  cinfo.restart_in_rows = coding.restart_rows;
  if (coding.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Allowed only between jpeg_start_compress and the first scanline, as the profile's markers
  // belong ahead of the picture data.
  if (!tags.icc.empty()) jpeg_write_icc_profile(&cinfo, tags.icc.data(), static_cast<unsigned int>(tags.icc.size()));
  const std::size_t row_samples = std::size_t{width} * coding.components;
  while (cinfo.next_scanline < height) {
    // libjpeg advances next_scanline with each row written. At width 10 with 3 components, row 2
    // starts at sample 60.
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + cinfo.next_scanline * row_samples);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Copied out before the free below, since jpeg_destroy_compress leaves the memory destination's
  // buffer to the caller.
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int channels, int bits,
               const std::vector<std::uint16_t>& samples, const StillTags& tags, bool interlaced) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  const int type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                   : channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : channels == 3 ? PNG_COLOR_TYPE_RGB
                                   : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, width, height, bits, type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (tags.srgb_chunk) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (!tags.icc.empty())
    png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, tags.icc.data(), static_cast<png_uint_32>(tags.icc.size()));
  png_write_info(png, info);
  const std::size_t row_values = std::size_t{width} * channels;
  // For 16-bit RGB at width 5, a row is 15 values and 30 bytes. `bits` must be 8 or 16.
  const std::size_t row_bytes = row_values * (bits / 8);
  std::vector<std::uint8_t> image(row_bytes * height);
  // png_write_image takes the whole picture as row pointers, because Adam7 goes over the rows
  // several times.
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = rows[y] = image.data() + y * row_bytes;
    for (std::size_t i = 0; i < row_values; ++i) {
      const std::uint16_t v = samples[y * row_values + i];
      if (bits == 8) {
        // Keeps the low byte without scaling, so 8-bit samples must already be 0 to 255.
        row[i] = static_cast<std::uint8_t>(v);
      } else {
        row[2 * i] = static_cast<std::uint8_t>(v >> 8);  // PNG is big-endian
        row[2 * i + 1] = static_cast<std::uint8_t>(v);
      }
    }
  }
  if (interlaced) png_set_interlace_handling(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Samples are converted to the stored type without scaling or clamping, so integer samples must
// lie within 0 to 255 or 0 to 65535. `floats` goes with 32 bits, as each value is stored in four
// bytes.
void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int channels, int bits,
                const std::vector<double>& samples, bool floats, const StillTags& tags, int compression) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot create " + path.string());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (!tags.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(tags.icc.size()), tags.icc.data());
  if (channels == 4) {
    // Marks the fourth channel as alpha that has not been multiplied into the colours.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const std::size_t row_values = std::size_t{width} * channels;
  std::vector<std::uint8_t> row(row_values * (bits / 8));
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < row_values; ++i) {
      const double v = samples[y * row_values + i];
      if (floats) {
        const float f = static_cast<float>(v);
        std::memcpy(row.data() + 4 * i, &f, 4);
      } else if (bits == 8) {
        row[i] = static_cast<std::uint8_t>(v);
      } else {
        const auto s = static_cast<std::uint16_t>(v);
        // Copied in the machine's own byte order, which is also the order TIFFOpen gives a new
        // file by default.
        std::memcpy(row.data() + 2 * i, &s, 2);
      }
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  // Writes out the last strip and the directory; the file cannot be read before this.
  TIFFClose(tif);
}

// Tells the format by its first bytes and patches the copy it was given, so the caller's file
// stays as it was. Accesses through at() throw when a damaged file points beyond its end.
std::vector<std::uint8_t> claiming_size(std::vector<std::uint8_t> file, std::uint32_t width, std::uint32_t height) {
  auto put_big = [&](std::size_t at, std::uint32_t v, int bytes) {
    // Highest byte first: 300 in two bytes becomes 0x01, 0x2C.
    for (int i = 0; i < bytes; ++i) file.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
  };
  auto little = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | file.at(at + i);
    return v;
  };
  if (file.size() > 33 && file[0] == 0x89 && file[1] == 'P') {
    // After the 8-byte signature come the chunk's length and type, 4 bytes each, so width is at 16
    // and height at 20. The 13 data bytes end at 29, where the CRC sits; it is computed last, over
    // the new values.
    put_big(16, width, 4);
    put_big(20, height, 4);
    put_big(29, static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17)), 4);  // over "IHDR" and its data
  } else if (file.size() > 4 && file[0] == 0xFF && file[1] == 0xD8) {
    // Steps from marker to marker, starting behind the 2-byte start of image. A segment's length
    // counts its own two bytes but not the marker's: a length of 16 at offset 2 leads to 20.
    for (std::size_t at = 2; at + 9 < file.size(); at += 2 + (std::size_t{file[at + 2]} << 8 | file[at + 3])) {
      const std::uint8_t marker = file[at + 1];
      // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
      // coding conditioning).
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        // Marker, length and a precision byte take 5 bytes, then height comes before width. Each
        // field has 16 bits, so claims above 65535 lose their high bits.
        put_big(at + 5, height, 2);
        put_big(at + 7, width, 2);
        return file;
      }
    }
    throw std::runtime_error("a JPEG without a frame header");
  } else if (file.size() > 8 && file[0] == 'I' && file[1] == 'I') {
    const std::size_t ifd = little(4, 4);
    std::uint32_t old_height = 0, rows_per_strip = 0;
    std::size_t rows_per_strip_entry = 0;
    auto put = [&](std::size_t entry, std::uint32_t v) {
      // Type 3 is a 16-bit value filling the first two bytes of the field; other types are treated
      // as 32-bit. The entry's type is kept, so a claim must fit it.
      for (int k = 0; k < (little(entry + 2, 2) == 3 ? 2 : 4); ++k)
        file.at(entry + 8 + k) = static_cast<std::uint8_t>(v >> (8 * k));
    };
    for (std::size_t i = 0, n = little(ifd, 2); i < n; ++i) {
      // A 2-byte count precedes the 12-byte entries, each holding tag, type, count and, at offset
      // 8, the value.
      const std::size_t entry = ifd + 2 + 12 * i;
      const std::uint32_t tag = little(entry, 2);
      const std::uint32_t value = little(entry + 8, little(entry + 2, 2) == 3 ? 2 : 4);
      if (tag == 256) put(entry, width);
      // `value` was read before the overwrite, so the old height is still there to compare with
      // the strip's rows after the loop.
      if (tag == 257) old_height = value, put(entry, height);
      if (tag == 278) rows_per_strip = value, rows_per_strip_entry = entry;
    }
    // One strip that held the whole picture holds the whole claimed picture.
    if (rows_per_strip_entry != 0 && rows_per_strip >= old_height) put(rows_per_strip_entry, height);
  } else {
    throw std::runtime_error("not a PNG, JPEG or little-endian TIFF");
  }
  return file;
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A black PNG of one bit a pixel: a few kilobytes that decode to width x height x 12 bytes.
void write_black_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [](std::vector<std::uint8_t>& to, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) to.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, while the CRC also covers the type: IEND has length 0 but
    // a CRC over its four letters.
    put32(file, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    put32(file, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {1, 0, 0, 0, 0});  // 1-bit grey
  chunk("IHDR", header);
  // Bits are padded to whole bytes: width 10 needs 2, so the row has 3 with the filter byte.
  // Filter 0 means unfiltered, and zero bits are black.
  const std::vector<std::uint8_t> row(1 + (width + 7) / 8, 0);  // filter byte, then the bits
  z_stream z{};
  deflateInit(&z, 9);
  // Room for the worst case of the whole picture, so deflate does not run out of output and the
  // loop need not empty the buffer.
  std::vector<std::uint8_t> packed(deflateBound(&z, row.size() * height));
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    // Only the last row finishes the stream, so `height` must be at least 1.
    deflate(&z, y + 1 == height ? Z_FINISH : Z_NO_FLUSH);
  }
  // Drops the unused tail, which would otherwise end up in the IDAT chunk.
  packed.resize(z.total_out);
  deflateEnd(&z);
  chunk("IDAT", packed);
  chunk("IEND", {});
  talvane::testing::write_bytes(path, file);
}

}  // namespace talvane::testing
