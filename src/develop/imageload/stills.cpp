#include "imageload/stills.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "film_simulation/core/avx2_rows.hpp"
#include "spectral/camera_encoding.hpp"
#include "util/assert.hpp"
#include "util/regular_file.hpp"

namespace talvane::imageload {

namespace {

constexpr float kEightBitScale = 257.0f;

// The code value of the 8-bit sample b.
constexpr float eight_bit_code(std::uint32_t b) { return static_cast<float>(b) * kEightBitScale / 65535.0f; }

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return fmt::format("a {}x{} picture has more than the {} pixels a picture may have", width, height,
                     kMaxPicturePixels);
}

bool fits(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxPicturePixels / height;
}

// What a decode may take before it allocates for the picture: the budget of the picture
// and the size of the file, which bounds the rows it can hold. A picture that is to be
// rendered counts its render against the budget, not only its decoded form.
struct Limits {
  std::uint64_t budget = 0;
  std::uint64_t file_bytes = 0;
  bool rendered = false;
};

std::uint64_t file_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Whether a width x height picture may be decoded at `bytes_per_pixel` (of its decoded
// form), and rendered when it is to be, within the budget.
Status admit_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel, const Limits& limits) {
  if (width == 0 || height == 0) return fail("the picture has no pixels");
  if (!fits(width, height)) return fail(too_large(width, height));
  if (limits.rendered) return check_render_size(width, height, limits.budget);
  return check_decoded_size(width, height, bytes_per_pixel, limits.budget);
}

// Whether the file can hold a picture whose coded data takes at least `least_data` bytes.
Status admit_data(std::uint64_t width, std::uint64_t height, std::uint64_t least_data, const Limits& limits) {
  if (least_data <= limits.file_bytes) return {};
  return fail(fmt::format("a {}x{} picture needs at least {} of coded data, and the file holds {}", width, height,
                          memory_size_text(least_data), memory_size_text(limits.file_bytes)));
}

// Whether `admitted` holds; its text goes to `message` when it does not. Called on a
// temporary, so that nothing with a destructor outlives the call in a frame that the
// decoders' error jumps leave.
template <std::size_t N>
bool accepted(const Status& admitted, char (&message)[N]) {
  if (admitted) return true;
  std::snprintf(message, N, "%s", admitted.error().c_str());
  return false;
}

std::uint64_t divide_up(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A regular file only: opening never waits on a FIFO or a device.
Result<File> open_file(const std::filesystem::path& path) {
  Result<RegularFile> regular = RegularFile::open(path);
  if (!regular) return fail(regular.error());
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return fail(std::strerror(errno));
  return f;
}

// Integer samples, `bits` 8 or 16, `channels` 1 to 4, into RGB code values.
void put_integer_row(const std::uint16_t* samples, std::uint32_t width, int channels, float* out) {
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint16_t* s = samples + std::size_t{x} * channels;
    const bool grey = channels < 3;
    for (int c = 0; c < 3; ++c) out[x * 3 + c] = static_cast<float>(s[grey ? 0 : c]) / 65535.0f;
  }
}

// ---- Light ----

using Mat3f = std::array<std::array<float, 3>, 3>;

const Mat3f& working_matrix(Gamut gamut) {
  static const std::array<Mat3f, 4> table = [] {
    std::array<Mat3f, 4> t{};
    for (std::size_t g = 0; g < t.size(); ++g) {
      const auto m = spectral::gamut_to_working(static_cast<Gamut>(g));
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[g][r][c] = static_cast<float>(m[r][c]);
    }
    return t;
  }();
  return table[static_cast<int>(gamut)];
}

float decoded(InputGamma gamma, float code) {
  return static_cast<float>(spectral::decode_input(gamma, static_cast<double>(code)));
}

std::array<float, 3> to_working(const Mat3f& m, const std::array<float, 3>& linear) {
  std::array<float, 3> out{};
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * linear[0] + m[r][1] * linear[1] + m[r][2] * linear[2];
  return out;
}

#if defined(__x86_64__)
// Eight pixels' light, a channel to a vector, into the working space: each lane
// to_working's operations in its order.
__attribute__((target("avx2"))) inline film_simulation::avx2::Channels to_working_avx2(
    const Mat3f& m, const film_simulation::avx2::Channels& c) {
  film_simulation::avx2::Channels o;
  for (int r = 0; r < 3; ++r)
    o.v[r] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[r][0]), c.v[0]),
                                         _mm256_mul_ps(_mm256_set1_ps(m[r][1]), c.v[1])),
                           _mm256_mul_ps(_mm256_set1_ps(m[r][2]), c.v[2]));
  return o;
}
#endif

// An 8-bit still's reading in one space: the light of each sample b, whose code value
// is b x 257 / 65535, and the matrix into the working space. Trivially destructible, so
// that it may live in a frame that the JPEG decoder's error jump leaves.
struct EightBitLight {
  std::array<float, 256> light;
  Mat3f m;
};

EightBitLight eight_bit_light(InputSpace space) {
  EightBitLight t{};
  for (std::size_t b = 0; b < t.light.size(); ++b)
    t.light[b] = decoded(space.gamma, eight_bit_code(static_cast<std::uint32_t>(b)));
  t.m = working_matrix(space.gamut);
  return t;
}

#if defined(__x86_64__)
// Pixels eight at a time, each channel's light read by plain loads straight into its
// vector. Returns the first pixel left.
__attribute__((target("avx2"))) std::size_t eight_bit_to_working_avx2(const EightBitLight& t,
                                                                        const std::uint8_t* samples,
                                                                        std::size_t pixels, float* out) {
  const float* l = t.light.data();
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const std::uint8_t* s = samples + i * 3;
    film_simulation::avx2::Channels c;
    for (int k = 0; k < 3; ++k)
      c.v[k] = _mm256_setr_ps(l[s[k]], l[s[3 + k]], l[s[6 + k]], l[s[9 + k]], l[s[12 + k]], l[s[15 + k]],
                              l[s[18 + k]], l[s[21 + k]]);
    film_simulation::avx2::interleave_avx2(to_working_avx2(t.m, c), out + i * 3);
  }
  return i;
}
#endif

// `pixels` interleaved RGB pixels of 8-bit samples as the working space's light: the
// values still_pixels_to_linear gives for their code values.
void eight_bit_to_working(const EightBitLight& t, const std::uint8_t* samples, std::size_t pixels, float* out) {
  std::size_t i = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) i = eight_bit_to_working_avx2(t, samples, pixels, out);
#endif
  for (; i < pixels; ++i) {
    const std::uint8_t* s = samples + i * 3;
    const std::array<float, 3> o = to_working(t.m, {t.light[s[0]], t.light[s[1]], t.light[s[2]]});
    std::copy(o.begin(), o.end(), out + i * 3);
  }
}

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool warned;
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Corrupt or missing data is reported as a warning and then filled in; a picture with
// made-up parts is a failed decode.
void jpeg_message(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  if (level < 0 && !err->warned) {
    (*cinfo->err->format_message)(cinfo, err->message);
    err->warned = true;
  }
}

// The least coded data of a Huffman-coded picture: every 8 x 8 block of every component
// codes its DC coefficient with a code of at least one bit, in baseline and progressive
// files alike (ITU-T T.81, F.1.2.1 and G.1.2.1). Arithmetic coding has no such bound.
std::uint64_t least_jpeg_data(const jpeg_decompress_struct& cinfo) {
  if (cinfo.arith_code) return 0;
  std::uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c)
    blocks += std::uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
  return divide_up(blocks, 8);
}

// A decompressor's error handling, and its end with the scope.
struct JpegDecoder {
  JpegError err{};
  jpeg_decompress_struct cinfo{};
  JpegDecoder() {
    cinfo.err = jpeg_std_error(&err.manager);
    err.manager.error_exit = jpeg_fail;
    err.manager.emit_message = jpeg_message;
  }
  ~JpegDecoder() { jpeg_destroy_decompress(&cinfo); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
};

// One row of 8-bit samples as code values, or as light when `light` is given.
void put_jpeg_row(const std::vector<std::uint8_t>& row, float* to, const EightBitLight* light) {
  if (light) return eight_bit_to_working(*light, row.data(), row.size() / 3, to);
  for (std::size_t i = 0; i < row.size(); ++i) to[i] = eight_bit_code(row[i]);
}

// Rows [first, end) of the picture in `memory` as code values (or light) into `values`
// (the whole picture's), by a decompressor of their own: libjpeg passes over the rows
// before them, reading their coded data but transforming none of it. Returns false with
// `err.message` set on failure, `reached` the row it got to. No object with a destructor
// lives in this frame across the jump.
bool decode_jpeg_rows(std::span<const std::uint8_t> memory, const Limits& limits, std::uint32_t first,
                      std::uint32_t end, float* values, const EightBitLight* light, JpegError& err,
                      jpeg_decompress_struct& cinfo, std::vector<std::uint8_t>& row, std::uint32_t& reached) {
  if (setjmp(err.jump)) return false;
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limits.budget, LONG_MAX));
  jpeg_mem_src(&cinfo, memory.data(), static_cast<unsigned long>(memory.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const std::size_t width = cinfo.output_width;
  if (first > 0) jpeg_skip_scanlines(&cinfo, first);
  row.resize(width * 3);
  while (cinfo.output_scanline < end && !err.warned) {
    const std::size_t y = cinfo.output_scanline;
    JSAMPROW line = row.data();
    if (jpeg_read_scanlines(&cinfo, &line, 1) != 1) break;
    if (!err.warned) put_jpeg_row(row, values + y * width * 3, light);
  }
  reached = cinfo.output_scanline;
  jpeg_abort_decompress(&cinfo);
  return !err.warned && reached >= end;
}

// The strips a single-scan picture of `height` rows is decoded in at once, one to a
// worker, each a whole number of the picture's rows of coded blocks; one when the file
// has several scans (each strip would hold all of its coefficients) or there is one worker.
std::uint32_t jpeg_strips(jpeg_decompress_struct& cinfo) {
  if (jpeg_has_multiple_scans(&cinfo)) return 1;
  const std::uint32_t block_rows = static_cast<std::uint32_t>(cinfo.max_v_samp_factor) * DCTSIZE;
  const std::uint32_t rows_of_blocks = static_cast<std::uint32_t>(divide_up(cinfo.output_height, block_rows));
  const auto workers = static_cast<std::uint32_t>(std::max(tbb::this_task_arena::max_concurrency(), 1));
  return std::max<std::uint32_t>(std::min(workers, rows_of_blocks / 4), 1);
}

// Where each of `strips` strips of a picture of `pixels` in `coded_bytes` begins, and its
// height after them, in whole rows of blocks of `block_rows` rows. A strip's decoder first
// passes over the coded data of the rows before it: the entropy decode alone, which costs
// about what the rest of the decode (transform, upsampling, conversion) costs for 1.4
// pixels a byte. Passing over a row is then a share e = bytes / (bytes + pixels / 1.4) of
// decoding it, and the strips shrink from the first to the last so that all take about as
// long: with strip k's end a share s(k) of the picture, s(k + 1) = s(k) (1 - e) + t, where
// t = e / (1 - (1 - e)^strips) makes the last end the whole picture.
std::vector<std::uint32_t> jpeg_strip_starts(std::uint32_t height, std::uint32_t block_rows, std::uint32_t strips,
                                             std::uint64_t pixels, std::uint64_t coded_bytes) {
  const double bytes = static_cast<double>(coded_bytes);
  const double e = bytes / (bytes + static_cast<double>(pixels) / 1.4);
  const double t = e > 0.0 ? e / (1.0 - std::pow(1.0 - e, strips)) : 1.0 / strips;
  const auto rows_of_blocks = static_cast<double>(divide_up(height, block_rows));
  std::vector<std::uint32_t> starts(strips + 1, height);
  starts[0] = 0;
  double end = 0.0;
  for (std::uint32_t k = 1; k < strips; ++k) {
    end = end * (1.0 - e) + t;
    starts[k] = std::min<std::uint64_t>(height, std::llround(end * rows_of_blocks) * std::uint64_t{block_rows});
  }
  return starts;
}

// The picture in `memory` decoded in `strips` strips at once into `values`. Returns false
// with `message` set to the first failing strip's reason.
template <std::size_t N>
bool decode_jpeg_strips(std::span<const std::uint8_t> memory, const Limits& limits, std::uint32_t width,
                        std::uint32_t height, std::uint32_t block_rows, std::uint32_t strips, float* values,
                        const EightBitLight* light, char (&message)[N]) {
  const std::vector<std::uint32_t> starts =
      jpeg_strip_starts(height, block_rows, strips, std::uint64_t{width} * height, memory.size());
  struct Outcome {
    bool ok = false;
    std::uint32_t reached = 0;
    char message[JMSG_LENGTH_MAX] = {};
  };
  std::vector<Outcome> outcomes(strips);
  tbb::parallel_for(std::uint32_t{0}, strips, [&](std::uint32_t k) {
    const std::uint32_t first = starts[k];
    const std::uint32_t end = starts[k + 1];
    if (first >= end) {
      outcomes[k].ok = true;
      return;
    }
    JpegDecoder decoder;
    std::vector<std::uint8_t> row;
    Outcome& o = outcomes[k];
    o.ok = decode_jpeg_rows(memory, limits, first, end, values, light, decoder.err, decoder.cinfo, row, o.reached);
    if (!o.ok) {
      if (decoder.err.warned || decoder.err.message[0] != '\0')
        std::snprintf(o.message, sizeof o.message, "%s", decoder.err.message);
      else
        std::snprintf(o.message, sizeof o.message, "the picture ends after %u of its %u rows", o.reached, height);
    }
  });
  for (const Outcome& o : outcomes)
    if (!o.ok) {
      std::snprintf(message, N, "%s", o.message);
      return false;
    }
  return true;
}

// The reading of a still that is decoded into light: the user's chosen space, if any,
// and the table made for the still once its header is read.
struct JpegLight {
  const std::optional<InputSpace>* chosen;
  EightBitLight table;
  bool made;
};

// Returns false with `err.message` set on failure. No object with a destructor lives in
// this frame across the jump.
// The source is a file when `file` is given, else `memory`.
// A `least_long_side` above 0 lets the decoder scale down in its own transform, to the
// smallest eighth whose longer side still reaches it.
// With `light`, `out` receives the still's light in the space still_reading gives it,
// not its code values.
bool decode_jpeg_into(std::FILE* file, std::span<const std::uint8_t> memory, const Limits& limits, JpegError& err,
                      jpeg_decompress_struct& cinfo, StillPixels* out, image_processing::Rgb8Image* bytes,
                      std::vector<std::uint8_t>& row, std::uint32_t least_long_side = 0,
                      JpegLight* light = nullptr) {
  if (setjmp(err.jump)) return false;
  jpeg_create_decompress(&cinfo);
  // libjpeg's own whole-picture buffers (a progressive file's coefficients) stay within
  // the budget too.
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(limits.budget, LONG_MAX));
  if (file) jpeg_stdio_src(&cinfo, file);
  else jpeg_mem_src(&cinfo, memory.data(), static_cast<unsigned long>(memory.size()));
  if (out) jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);  // ICC profile chunks
  jpeg_read_header(&cinfo, TRUE);
  if (!fits(cinfo.image_width, cinfo.image_height)) {
    std::snprintf(err.message, sizeof err.message, "%s", too_large(cinfo.image_width, cinfo.image_height).c_str());
    return false;
  }
  cinfo.out_color_space = JCS_RGB;
  if (least_long_side > 0) {
    const std::uint64_t long_side = std::max(cinfo.image_width, cinfo.image_height);
    unsigned eighths = 1;
    while (eighths < 8 && (long_side * eighths + 7) / 8 < least_long_side) ++eighths;
    cinfo.scale_num = eighths;
    cinfo.scale_denom = 8;
  }
  jpeg_calc_output_dimensions(&cinfo);
  const std::uint64_t decoded_bytes_per_pixel = out ? kDecodedBytesPerPixel : 3;
  if (!accepted(admit_size(cinfo.output_width, cinfo.output_height, decoded_bytes_per_pixel, limits), err.message) ||
      !accepted(admit_data(cinfo.image_width, cinfo.image_height, least_jpeg_data(cinfo), limits), err.message))
    return false;
  if (out) {
    out->width = cinfo.output_width;
    out->height = cinfo.output_height;
    out->bits = 8;
    JOCTET* icc = nullptr;
    unsigned int icc_bytes = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &icc_bytes)) {
      out->declares_srgb = icc_declares_srgb({icc, icc_bytes});
      std::free(icc);
    }
    if (light) {
      light->table = eight_bit_light(still_reading(*out, StillKind::Jpeg, *light->chosen).space);
      light->made = true;
    }
  }
  const EightBitLight* table = out && light ? &light->table : nullptr;
  if (out && !memory.empty()) {
    const std::uint32_t strips = jpeg_strips(cinfo);
    if (strips > 1) {
      // Decoded a strip to a worker: the picture's memory is taken, and first touched,
      // by the strips' rows as they are written.
      const auto block_rows = static_cast<std::uint32_t>(cinfo.max_v_samp_factor) * DCTSIZE;
      jpeg_abort_decompress(&cinfo);
      out->values.resize(std::size_t{out->width} * out->height * 3);
      return decode_jpeg_strips(memory, limits, out->width, out->height, block_rows, strips, out->values.data(),
                                table, err.message);
    }
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t width = cinfo.output_width;
  const std::size_t height = cinfo.output_height;
  if (out) {
    // Reserved, and filled row by row: memory is taken only for rows the file holds.
    out->values.reserve(width * height * 3);
  } else {
    bytes->width = cinfo.output_width;
    bytes->height = cinfo.output_height;
    bytes->bytes.resize(width * height * 3);
  }
  row.resize(width * 3);
  // A warning means corrupt or missing data, which libjpeg would make up: the decode
  // stops at the first.
  while (cinfo.output_scanline < cinfo.output_height && !err.warned) {
    const std::size_t y = cinfo.output_scanline;
    JSAMPROW line = out ? row.data() : bytes->bytes.data() + y * width * 3;
    if (jpeg_read_scanlines(&cinfo, &line, 1) != 1) break;
    if (!out || err.warned) continue;
    const std::size_t at = out->values.size();
    out->values.resize(at + row.size());
    put_jpeg_row(row, out->values.data() + at, table);
  }
  if (err.warned || cinfo.output_scanline < cinfo.output_height) {
    if (!err.warned) std::snprintf(err.message, sizeof err.message, "the picture ends after %u of its %u rows",
                                   cinfo.output_scanline, cinfo.output_height);
    jpeg_abort_decompress(&cinfo);
    return false;
  }
  jpeg_finish_decompress(&cinfo);
  return !err.warned;
}

template <class Out>
Result<Out> decode_jpeg(std::FILE* file, std::span<const std::uint8_t> memory, const Limits& limits,
                        std::uint32_t least_long_side = 0, JpegLight* light = nullptr) {
  JpegDecoder decoder;
  Out out;
  std::vector<std::uint8_t> row;
  bool ok = false;
  if constexpr (std::is_same_v<Out, StillPixels>)
    ok = decode_jpeg_into(file, memory, limits, decoder.err, decoder.cinfo, &out, nullptr, row, 0, light);
  else ok = decode_jpeg_into(file, memory, limits, decoder.err, decoder.cinfo, nullptr, &out, row, least_long_side);
  if (!ok) return fail(decoder.err.message);
  return out;
}

// The file is read whole first, so that its strips can be decoded at once. With `light`,
// the values are the still's light (decode_jpeg_into).
Result<StillPixels> decode_jpeg(const std::filesystem::path& path, std::uint64_t budget,
                                JpegLight* light = nullptr) {
  auto file = open_file(path);
  if (!file) return fail(file.error());
  const std::uint64_t size = file_size(::fileno(file->get()));
  std::vector<std::uint8_t> bytes(size);
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file->get()) == bytes.size())
    return decode_jpeg<StillPixels>(nullptr, bytes, Limits{budget, size, true}, 0, light);
  std::rewind(file->get());  // read as a stream instead
  return decode_jpeg<StillPixels>(file->get(), {}, Limits{budget, size, true}, 0, light);
}

// ---- PNG ----

struct PngError {
  std::jmp_buf jump;
  char message[256];
};

void png_fail(png_structp png, png_const_charp message) {
  auto* err = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(err->message, sizeof err->message, "%s", message);
  std::longjmp(err->jump, 1);
}

void png_warn(png_structp, png_const_charp) {}

// The least compressed data of a PNG: deflate codes at most 1032 bytes a byte (a 258-byte
// match in two bits; zlib's technical notes), and the picture's samples are at least
// width x height x bits per pixel.
std::uint64_t least_png_data(std::uint64_t width, std::uint64_t height, int channels, int bits) {
  const std::uint64_t bits_per_pixel = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bits);
  return divide_up(divide_up(width * height * bits_per_pixel, 8), 1032);
}

bool decode_png_into(std::FILE* file, const Limits& limits, PngError& err, png_structp png, png_infop info,
                     StillPixels& out, std::vector<std::uint8_t>& image, std::vector<png_bytep>& rows) {
  if (setjmp(err.jump)) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const int bits = png_get_bit_depth(png, info);
  const std::uint64_t least_data = least_png_data(width, height, png_get_channels(png, info), bits);
  if (!accepted(admit_size(width, height, kDecodedBytesPerPixel, limits), err.message) ||
      !accepted(admit_data(width, height, least_data, limits), err.message))
    return false;
  out.bits = bits == 16 ? 16 : 8;
  out.declares_srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
  png_charp icc_name = nullptr;
  int icc_compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 icc_bytes = 0;
  if (!out.declares_srgb && png_get_iCCP(png, info, &icc_name, &icc_compression, &icc, &icc_bytes) != 0)
    out.declares_srgb = icc_declares_srgb({icc, icc_bytes});
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int out_bits = png_get_bit_depth(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  if (png_get_channels(png, info) != 3 || row_bytes != std::size_t{width} * 3 * (out_bits / 8)) {
    std::snprintf(err.message, sizeof err.message, "unexpected PNG layout after conversion");
    return false;
  }
  out.width = width;
  out.height = height;
  // Reserved, and filled as rows are decoded: memory is taken only for rows the file holds.
  out.values.reserve(std::size_t{width} * height * 3);
  auto append = [&](const std::uint8_t* line) {
    const std::size_t at = out.values.size();
    out.values.resize(at + std::size_t{width} * 3);
    float* to = out.values.data() + at;
    for (std::size_t i = 0; i < std::size_t{width} * 3; ++i) {
      const float v = out_bits == 16 ? static_cast<float>((line[2 * i] << 8) | line[2 * i + 1])
                                     : static_cast<float>(line[i]) * kEightBitScale;
      to[i] = v / 65535.0f;
    }
  };
  if (passes == 1) {
    image.resize(row_bytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, image.data(), nullptr);
      append(image.data());
    }
  } else {
    // Interlaced rows are complete only after the last pass.
    image.resize(row_bytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.data() + row_bytes * y;
    png_read_image(png, rows.data());
    for (png_uint_32 y = 0; y < height; ++y) append(rows[y]);
  }
  png_read_end(png, nullptr);
  return true;
}

Result<StillPixels> decode_png(const std::filesystem::path& path, std::uint64_t budget) {
  auto file = open_file(path);
  if (!file) return fail(file.error());
  PngError err{};
  struct Read {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Read() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  } read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_fail, png_warn);
  if (!read.png) return fail("libpng would not initialise");
  read.info = png_create_info_struct(read.png);
  if (!read.info) return fail("libpng would not initialise");
  StillPixels out;
  std::vector<std::uint8_t> image;
  std::vector<png_bytep> rows;
  const Limits limits{budget, file_size(::fileno(file->get())), true};
  if (!decode_png_into(file->get(), limits, err, read.png, read.info, out, image, rows)) return fail(err.message);
  return out;
}

// ---- TIFF ----

struct TiffMessages {
  std::string first_error;
};

int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* messages = static_cast<TiffMessages*>(user);
  if (messages->first_error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages->first_error = module ? fmt::format("{}: {}", module, text) : std::string(text);
  }
  return 1;
}

int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// How many bytes a byte of coded strip data can give at most, for the codecs with a
// known bound; 0 for the others (fax codes and JPEG among them).
std::uint64_t tiff_expansion(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // a run of 128 bytes in two
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;  // as in PNG
    // LZW strings grow by a byte a code over the 3838 codes between clears of a
    // 12-bit table: about 7.4 MB from 5.4 KB.
    case COMPRESSION_LZW: return 1400;
    default: return 0;
  }
}

// Whether every strip or tile the picture needs lies within the file, and holds enough
// coded bytes for its samples where the codec bounds them.
Status check_tiff_data(TIFF* tif, std::uint64_t width, std::uint64_t height, std::uint64_t samples_per_pixel,
                       std::uint64_t bits, std::uint64_t file_bytes) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (pieces == 0) return fail(fmt::format("a {}x{} picture without {}", width, height, tiled ? "tiles" : "strips"));
  std::uint64_t coded = 0;
  for (std::uint32_t i = 0; i < pieces; ++i) {
    const std::uint64_t at = TIFFGetStrileOffset(tif, i);
    const std::uint64_t bytes = TIFFGetStrileByteCount(tif, i);
    if (bytes == 0 || at > file_bytes || bytes > file_bytes - at)
      return fail(fmt::format("{} {} of a {}x{} picture is not within the {}-byte file", tiled ? "tile" : "strip", i,
                              width, height, file_bytes));
    coded += bytes;
  }
  std::uint16_t compression = COMPRESSION_NONE, photometric = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // YCbCr may store its colour for a fraction of the pixels.
  const std::uint64_t expansion = photometric == PHOTOMETRIC_YCBCR ? 0 : tiff_expansion(compression);
  const std::uint64_t samples = divide_up(width * height * samples_per_pixel * bits, 8);
  if (expansion > 0 && coded < divide_up(samples, expansion))
    return fail(fmt::format("a {}x{} picture needs at least {} of coded data, and its {} hold {}", width, height,
                            memory_size_text(divide_up(samples, expansion)), tiled ? "tiles" : "strips",
                            memory_size_text(coded)));
  return {};
}

Result<StillPixels> decode_tiff(const std::filesystem::path& path, std::uint64_t budget) {
  TiffMessages messages;
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             &TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", options.get()));
  auto failure = [&](std::string fallback) { return fail(messages.first_error.empty() ? fallback : messages.first_error); };
  if (!tif) return failure("not a TIFF file");

  std::uint32_t width = 0, height = 0;
  std::uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const Limits limits{budget, file_size(TIFFFileno(tif.get())), true};
  if (Status admitted = admit_size(width, height, kDecodedBytesPerPixel, limits); !admitted)
    return fail(admitted.error());
  if (Status present = check_tiff_data(tif.get(), width, height, spp, bps, limits.file_bytes); !present)
    return fail(present.error());

  StillPixels out;
  out.width = width;
  out.height = height;
  std::uint32_t icc_bytes = 0;
  const void* icc = nullptr;
  if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &icc_bytes, &icc) && icc)
    out.declares_srgb = icc_declares_srgb({static_cast<const std::uint8_t*>(icc), icc_bytes});
  // Reserved, and filled row by row where the rows are read one at a time.
  out.values.reserve(std::size_t{width} * height * 3);

  const bool plain_photometric = photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK;
  const bool direct = planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tif.get()) && plain_photometric && spp >= 1 &&
                      spp <= 4 && ((format == SAMPLEFORMAT_IEEEFP && bps == 32) ||
                                   (format == SAMPLEFORMAT_UINT && (bps == 8 || bps == 16)));
  if (direct) {
    out.bits = static_cast<std::uint8_t>(bps);
    const tmsize_t line_bytes = TIFFScanlineSize(tif.get());
    if (line_bytes != static_cast<tmsize_t>(std::size_t{width} * spp * (bps / 8))) return failure("unexpected scanline size");
    std::vector<std::uint8_t> line(static_cast<std::size_t>(line_bytes));
    std::vector<std::uint16_t> integers(std::size_t{width} * spp);
    const bool grey = spp < 3;
    for (std::uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0) return failure(fmt::format("cannot read row {}", y));
      out.values.resize(out.values.size() + std::size_t{width} * 3);
      float* to = out.values.data() + std::size_t{y} * width * 3;
      if (format == SAMPLEFORMAT_IEEEFP) {
        for (std::uint32_t x = 0; x < width; ++x)
          for (int c = 0; c < 3; ++c) std::memcpy(&to[x * 3 + c], line.data() + (std::size_t{x} * spp + (grey ? 0 : c)) * 4, 4);
        continue;
      }
      for (std::size_t i = 0; i < integers.size(); ++i) {
        if (bps == 8) integers[i] = static_cast<std::uint16_t>(line[i] * 257);
        else std::memcpy(&integers[i], line.data() + 2 * i, 2);
      }
      put_integer_row(integers.data(), width, spp, to);
    }
    if (!messages.first_error.empty()) return failure("");
    return out;
  }

  // Every other layout (palettes, YCbCr, tiles, separate planes, other depths) through
  // libtiff's 8-bit RGBA reader.
  std::vector<std::uint32_t> rgba(std::size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, rgba.data(), ORIENTATION_TOPLEFT, 1))
    return failure("cannot read the picture as RGBA");
  out.values.resize(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const std::uint16_t rgb[3] = {static_cast<std::uint16_t>(TIFFGetR(rgba[i]) * 257),
                                  static_cast<std::uint16_t>(TIFFGetG(rgba[i]) * 257),
                                  static_cast<std::uint16_t>(TIFFGetB(rgba[i]) * 257)};
    put_integer_row(rgb, 1, 3, out.values.data() + i * 3);
  }
  if (!messages.first_error.empty()) return failure("");
  return out;
}

}  // namespace

std::optional<StillKind> still_kind(std::string_view extension) {
  struct Name {
    std::string_view text;
    StillKind kind;
  };
  static constexpr Name names[] = {{"jpeg", StillKind::Jpeg}, {"JPEG", StillKind::Jpeg}, {"jpg", StillKind::Jpeg},
                                   {"JPG", StillKind::Jpeg},  {"png", StillKind::Png},   {"PNG", StillKind::Png},
                                   {"tiff", StillKind::Tiff}, {"TIFF", StillKind::Tiff}, {"tif", StillKind::Tiff},
                                   {"TIF", StillKind::Tiff}};
  for (const Name& n : names)
    if (n.text == extension) return n.kind;
  return std::nullopt;
}

namespace {

// Whether the file begins as files of `kind` begin: the PNG signature, a JPEG start of
// image with its first marker, or a TIFF byte-order mark with the number 42. An
// unreadable file passes, and its decoder reports why.
bool begins_as(const std::filesystem::path& path, StillKind kind) {
  auto file = open_file(path);
  if (!file) return true;
  std::array<unsigned char, 8> head{};
  const std::size_t n = std::fread(head.data(), 1, head.size(), file->get());
  switch (kind) {
    case StillKind::Png:
      return n == 8 && png_sig_cmp(head.data(), 0, 8) == 0;
    case StillKind::Jpeg:
      return n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    case StillKind::Tiff:
      return n >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                        (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42));
  }
  return true;
}

std::string_view kind_name(StillKind kind) {
  switch (kind) {
    case StillKind::Jpeg: return "JPEG";
    case StillKind::Png: return "PNG";
    case StillKind::Tiff: return "TIFF";
  }
  return "";
}

}  // namespace

namespace {

// decode_still, whose JPEG decoder gives light in place of code values with `light`.
Result<StillPixels> decode_still(const std::filesystem::path& path, StillKind kind, std::uint64_t budget,
                                 JpegLight* light) {
  if (Result<RegularFile> regular = RegularFile::open(path); !regular) return fail(regular.error());
  if (!begins_as(path, kind)) return fail(fmt::format("the file is not a {} file", kind_name(kind)));
  switch (kind) {
    case StillKind::Jpeg: return decode_jpeg(path, budget, light);
    case StillKind::Png: return decode_png(path, budget);
    case StillKind::Tiff: return decode_tiff(path, budget);
  }
  return fail("no decoder");
}

}  // namespace

Result<StillPixels> decode_still(const std::filesystem::path& path, StillKind kind, std::uint64_t budget) {
  return decode_still(path, kind, budget, nullptr);
}

Result<image_processing::Rgb8Image> decode_jpeg_rgb8(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("no JPEG data");
  return decode_jpeg<image_processing::Rgb8Image>(nullptr, bytes, Limits{picture_budget_bytes(), bytes.size()});
}

Result<image_processing::Rgb8Image> decode_jpeg_rgb8_reduced(std::span<const std::uint8_t> bytes,
                                                             std::uint32_t least_long_side) {
  if (bytes.empty()) return fail("no JPEG data");
  return decode_jpeg<image_processing::Rgb8Image>(nullptr, bytes, Limits{picture_budget_bytes(), bytes.size()},
                                                  std::max<std::uint32_t>(least_long_side, 1));
}

namespace {

std::uint32_t big_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A tag's bytes, or none when the profile has no such tag or it lies outside the profile.
std::optional<std::span<const std::uint8_t>> icc_tag(std::span<const std::uint8_t> profile, std::string_view sig) {
  const std::uint64_t count = big_u32(profile, 128);
  for (std::uint64_t i = 0; i < count && 132 + 12 * (i + 1) <= profile.size(); ++i) {
    const std::size_t entry = 132 + 12 * i;
    if (std::memcmp(profile.data() + entry, sig.data(), 4) != 0) continue;
    const std::uint64_t at = big_u32(profile, entry + 4), size = big_u32(profile, entry + 8);
    if (at + size > profile.size()) return std::nullopt;
    return profile.subspan(at, size);
  }
  return std::nullopt;
}

// The s15Fixed16 XYZ of an XYZType tag.
std::optional<std::array<double, 3>> icc_xyz(std::span<const std::uint8_t> profile, std::string_view sig) {
  const auto tag = icc_tag(profile, sig);
  if (!tag || tag->size() < 20 || std::memcmp(tag->data(), "XYZ ", 4) != 0) return std::nullopt;
  std::array<double, 3> xyz{};
  for (int k = 0; k < 3; ++k) xyz[k] = static_cast<std::int32_t>(big_u32(*tag, 8 + 4 * k)) / 65536.0;
  return xyz;
}

// Whether a description tag ('desc' or 'mluc') holds "sRGB"; UTF-16 text is read by its
// low bytes, which is all the comparison needs.
bool icc_description_names_srgb(std::span<const std::uint8_t> profile) {
  const auto tag = icc_tag(profile, "desc");
  if (!tag || tag->size() < 12) return false;
  std::string text;
  if (std::memcmp(tag->data(), "desc", 4) == 0) {
    const std::uint64_t n = big_u32(*tag, 8);
    for (std::uint64_t i = 0; i < n && 12 + i < tag->size(); ++i) text.push_back(static_cast<char>((*tag)[12 + i]));
  } else if (std::memcmp(tag->data(), "mluc", 4) == 0 && tag->size() >= 16) {
    const std::uint64_t records = big_u32(*tag, 8), record_size = big_u32(*tag, 12);
    for (std::uint64_t r = 0; r < records && 16 + record_size * (r + 1) <= tag->size() && record_size >= 12; ++r) {
      const std::size_t entry = 16 + record_size * r;
      const std::uint64_t length = big_u32(*tag, entry + 4), at = big_u32(*tag, entry + 8);
      for (std::uint64_t i = 1; i < length && at + i < tag->size(); i += 2) text.push_back(static_cast<char>((*tag)[at + i]));
    }
  }
  return text.find("sRGB") != std::string::npos;
}

}  // namespace

bool icc_declares_srgb(std::span<const std::uint8_t> profile) {
  if (profile.size() < 132 || std::memcmp(profile.data() + 36, "acsp", 4) != 0 ||
      std::memcmp(profile.data() + 16, "RGB ", 4) != 0)
    return false;
  // sRGB's primaries through Bradford to D50, as an ICC profile's colorants hold them.
  constexpr std::array<std::array<double, 3>, 3> kSrgb{{{0.4361, 0.2225, 0.0139},
                                                         {0.3851, 0.7169, 0.0971},
                                                         {0.1431, 0.0606, 0.7141}}};
  constexpr std::array<std::string_view, 3> kColorants{"rXYZ", "gXYZ", "bXYZ"};
  bool colorants = true;
  for (std::size_t c = 0; c < 3 && colorants; ++c) {
    const auto xyz = icc_xyz(profile, kColorants[c]);
    colorants = xyz.has_value();
    for (int k = 0; k < 3 && colorants; ++k) colorants = std::abs((*xyz)[k] - kSrgb[c][k]) <= 0.002;
  }
  return colorants || icc_description_names_srgb(profile);
}

StillReading still_reading(const StillPixels& still, StillKind kind, const std::optional<InputSpace>& chosen) {
  if (chosen) return {*chosen, "chosen in Interpret as"};
  constexpr InputSpace kSrgb{Gamut::Rec709, InputGamma::Srgb};
  if (still.declares_srgb) return {kSrgb, fmt::format("the {} declares sRGB", kind_name(kind))};
  if (still.bits <= 8) return {kSrgb, fmt::format("an 8-bit {} is read as sRGB", kind_name(kind))};
  return {InputSpace{}, fmt::format("a {} {} that declares no encoding is read in the default still encoding",
                                    still.bits == 32 ? "float" : "16-bit", kind_name(kind))};
}

namespace {

// The decoded light of each code value an integer still can hold: the decoders give the
// 16-bit sample s as s / 65535, and an 8-bit sample b as b * 257 / 65535.
class CodeTable {
 public:
  CodeTable(InputGamma gamma, std::uint8_t bits) : gamma_(gamma), step_(bits <= 8 ? 257 : 1) {
    if (bits > 16) return;
    codes_.resize(65535 / step_ + 1);
    light_.resize(codes_.size());
    for (std::size_t k = 0; k < light_.size(); ++k) {
      codes_[k] = code(k);
      light_[k] = decoded(gamma, codes_[k]);
    }
  }

  float operator()(float value) const {
    if (!light_.empty() && value >= 0.0f && value <= 1.0f) {
      const auto sample = static_cast<std::size_t>(std::lrint(value * 65535.0f));
      const std::size_t k = step_ == 1 ? sample : sample / 257;
      if (k < light_.size() && codes_[k] == value) return light_[k];
    }
    return decoded(gamma_, value);
  }

#if defined(__x86_64__)
  // The light of eight values, when all eight are codes of the table (else false): the
  // scalar read's sample rounded to nearest, its index, and its check.
  __attribute__((target("avx2"))) bool eight(__m256 value, __m256& light) const {
    if (light_.empty()) return false;
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(value, _mm256_setzero_ps(), _CMP_GE_OQ),
                                        _mm256_cmp_ps(value, _mm256_set1_ps(1.0f), _CMP_LE_OQ));
    if (_mm256_movemask_ps(inside) != 0xff) return false;
    const __m256i sample = _mm256_cvtps_epi32(_mm256_mul_ps(value, _mm256_set1_ps(65535.0f)));
    // sample / 257 for every sample up to 65535, as (sample x 65281) >> 24 in 32 bits.
    const __m256i k =
        step_ == 1 ? sample : _mm256_srli_epi32(_mm256_mullo_epi32(sample, _mm256_set1_epi32(65281)), 24);
    const __m256 code = _mm256_i32gather_ps(codes_.data(), k, 4);
    if (_mm256_movemask_ps(_mm256_cmp_ps(code, value, _CMP_EQ_OQ)) != 0xff) return false;
    light = _mm256_i32gather_ps(light_.data(), k, 4);
    return true;
  }
#endif

 private:
  float code(std::size_t k) const {
    return step_ == 1 ? static_cast<float>(k) / 65535.0f : eight_bit_code(static_cast<std::uint32_t>(k));
  }

  InputGamma gamma_;
  std::size_t step_;
  std::vector<float> codes_;  // code(k)
  std::vector<float> light_;
};

#if defined(__x86_64__)
// Pixels [first, end) eight at a time, each lane to_working's operations in its order;
// eight whose values are not all codes of the table are read one at a time. Returns the
// first pixel left to the scalar loop.
__attribute__((target("avx2"))) std::size_t pixels_to_linear_avx2(const CodeTable& light, const Mat3f& m,
                                                                   const float* in, float* out, std::size_t first,
                                                                   std::size_t end) {
  namespace v = film_simulation::avx2;
  std::size_t i = first;
  for (; i + 8 <= end; i += 8) {
    alignas(32) float lights[24];
    __m256 l[3];
    if (!light.eight(_mm256_loadu_ps(in + i * 3), l[0]) || !light.eight(_mm256_loadu_ps(in + i * 3 + 8), l[1]) ||
        !light.eight(_mm256_loadu_ps(in + i * 3 + 16), l[2])) {
      for (std::size_t j = i; j < i + 8; ++j) {
        const std::array<float, 3> o = to_working(m, {light(in[j * 3]), light(in[j * 3 + 1]), light(in[j * 3 + 2])});
        std::copy(o.begin(), o.end(), out + j * 3);
      }
      continue;
    }
    for (int k = 0; k < 3; ++k) _mm256_store_ps(lights + 8 * k, l[k]);
    v::interleave_avx2(to_working_avx2(m, v::deinterleave_avx2(lights)), out + i * 3);
  }
  return i;
}
#endif

}  // namespace

std::array<float, 3> still_to_linear(Gamut gamut, InputGamma gamma, const std::array<float, 3>& encoded) {
  std::array<float, 3> linear{};
  for (int c = 0; c < 3; ++c) linear[c] = decoded(gamma, encoded[c]);
  return to_working(working_matrix(gamut), linear);
}

image_processing::HostFrame linear_frame(Gamut gamut, InputGamma gamma, StillPixels&& still) {
  still_pixels_to_linear(gamut, gamma, still, still.values);
  return image_processing::HostFrame::adopt(still.width, still.height, std::move(still.values));
}

Result<LinearStill> decode_linear_still(const std::filesystem::path& path, StillKind kind,
                                        const std::optional<InputSpace>& chosen, std::uint64_t budget) {
  JpegLight light{&chosen, {}, false};
  auto still = decode_still(path, kind, budget, &light);
  if (!still) return fail(still.error());
  LinearStill out{still->width, still->height, {}, still_reading(*still, kind, chosen)};
  if (!light.made) still_pixels_to_linear(out.reading.space.gamut, out.reading.space.gamma, *still, still->values);
  out.values = std::move(still->values);
  return out;
}

void still_pixels_to_linear(Gamut gamut, InputGamma gamma, const StillPixels& still, std::span<float> linear) {
  TALVANE_ASSERT(linear.size() == still.values.size(), "one linear value for each code value");
  const CodeTable light(gamma, still.bits);
  const Mat3f& m = working_matrix(gamut);
  // A pixel's three values are read before its own are written: `linear` may be the
  // still's values.
  const float* in = still.values.data();
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, still.values.size() / 3),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      std::size_t i = range.begin();
#if defined(__x86_64__)
                      if (avx2) i = pixels_to_linear_avx2(light, m, in, linear.data(), i, range.end());
#endif
                      for (; i != range.end(); ++i) {
                        const std::array<float, 3> out =
                            to_working(m, {light(in[i * 3]), light(in[i * 3 + 1]), light(in[i * 3 + 2])});
                        std::copy(out.begin(), out.end(), linear.begin() + static_cast<std::ptrdiff_t>(i * 3));
                      }
                    });
}

}  // namespace talvane::imageload
