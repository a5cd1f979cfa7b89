#include "export/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <thread>

#include <fmt/format.h>
#include <jpeglib.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include "export/srgb_icc.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/render/render.hpp"
#include "imageload/develop.hpp"
#include "imageload/extent.hpp"
#include "imageload/imageload.hpp"
#include "logging/logging.hpp"
#include "util/assert.hpp"
#include "util/atomic_file.hpp"
#include "util/large_block.hpp"
#include "util/thread_name.hpp"
#include "util/thread_start.hpp"

namespace talvane::export_ {

namespace fs = film_simulation;

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  std::string message;
};

void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  error->message = text;
  std::longjmp(error->jump, 1);
}

Status check_shape(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                   std::uint32_t channels = 3) {
  if (width == 0 || height == 0 || rgb.size() != std::size_t{width} * height * channels)
    return fail(fmt::format("{} bytes are not a {}x{} {} picture", rgb.size(), width, height,
                            channels == 4 ? "RGBA" : "RGB"));
  return {};
}

// The encoder's input: three bytes a pixel, or four whose last it skips.
void set_input(jpeg_compress_struct& info, std::uint32_t channels) {
  info.input_components = static_cast<int>(channels);
  info.in_color_space = channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
}

// The PNG image data: every row filtered with Sub (filter byte 1, then each byte less
// the byte one pixel to its left) and deflated at the fastest level with Huffman codes
// only: a filtered photograph offers deflate few matches (a level-1 search makes a film
// render about a seventh smaller for more than twice the time), and without matches a
// block needs nothing of the bytes before it. The rows are cut into blocks that are
// deflated side by side, each ended on a byte boundary (the last one finishes the
// stream), so their concatenation is one zlib stream; each block is an IDAT chunk of its
// own, its CRC and the block's Adler-32 computed with it.
using Bytes = std::vector<std::uint8_t, LargeBlockAllocator<std::uint8_t>>;

struct PngBlock {
  Bytes chunk;              // length, "IDAT" and data; the last one's data lacks the Adler-32
  std::uint32_t crc = 0;    // of the type and the data so far
  std::uint32_t adler = 1;  // of the block's filtered bytes
  std::size_t filtered_bytes = 0;
};

constexpr std::size_t kPngBlockBytes = std::size_t{256} << 10;  // filtered bytes a block aims at

template <class Out>
void put_u32(Out& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

// Rows [first, end) filtered into `out`, one filter byte and row_bytes bytes each.
void filter_rows(std::span<const std::uint8_t> rgb, std::size_t row_bytes, std::size_t first, std::size_t end,
                 std::uint8_t* out) {
  for (std::size_t y = first; y < end; ++y) {
    const std::uint8_t* row = rgb.data() + y * row_bytes;
    *out++ = 1;  // Sub
    for (std::size_t i = 0; i < std::min<std::size_t>(3, row_bytes); ++i) *out++ = row[i];
    for (std::size_t i = 3; i < row_bytes; ++i) *out++ = static_cast<std::uint8_t>(row[i] - row[i - 3]);
  }
}

Result<PngBlock> deflate_block(std::span<const std::uint8_t> rgb, std::size_t row_bytes, std::size_t first,
                               std::size_t end, bool last) {
  const std::size_t size = (end - first) * (row_bytes + 1);
  Bytes filtered(size);
  filter_rows(rgb, row_bytes, first, end, filtered.data());
  const std::uint8_t* data = filtered.data();

  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY) != Z_OK)
    return fail("the deflate stream would not start");
  const bool opens = first == 0;
  const std::size_t head = 8 + (opens ? 2 : 0);
  PngBlock block;
  block.filtered_bytes = size;
  block.adler = static_cast<std::uint32_t>(adler32(1, data, static_cast<uInt>(size)));
  block.chunk.resize(head + deflateBound(&z, size) + 16);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = block.chunk.data() + head;
  z.avail_out = static_cast<uInt>(block.chunk.size() - head);
  const int done = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t written = block.chunk.size() - head - z.avail_out;
  deflateEnd(&z);
  if (done != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) return fail("the deflate stream did not finish");
  block.chunk.resize(head + written);
  // The chunk's length, type and, for the first block, the zlib header (deflate, 32 KiB
  // window, fastest level).
  std::uint8_t* p = block.chunk.data();
  const auto length = static_cast<std::uint32_t>(written + (opens ? 2 : 0) + (last ? 4 : 0));
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  std::memcpy(p + 4, "IDAT", 4);
  if (opens) p[8] = 0x78, p[9] = 0x01;
  block.crc = static_cast<std::uint32_t>(crc32(0, p + 4, static_cast<uInt>(block.chunk.size() - 4)));
  return block;
}

// Signature, IHDR and sRGB; then the blocks' IDAT chunks; then IEND.
struct PngFile {
  std::vector<std::uint8_t> head;
  std::vector<PngBlock> blocks;
  std::vector<std::uint8_t> tail;
};

Result<PngFile> encode_png(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * 3;
  const std::size_t rows_per_block = std::max<std::size_t>(1, kPngBlockBytes / (row_bytes + 1));
  const std::size_t blocks = (height + rows_per_block - 1) / rows_per_block;
  std::vector<Result<PngBlock>> parts(blocks);
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
    const std::size_t first = b * rows_per_block;
    parts[b] = deflate_block(rgb, row_bytes, first, std::min<std::size_t>(first + rows_per_block, height),
                             b + 1 == blocks);
  });

  PngFile file;
  file.head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter method 0, no interlace
  put_chunk(file.head, "IHDR", ihdr);
  const std::uint8_t perceptual = 0;
  put_chunk(file.head, "sRGB", std::span(&perceptual, 1));
  std::uint32_t adler = 1;
  for (auto& part : parts) {
    if (!part) return fail(part.error());
    adler = static_cast<std::uint32_t>(adler32_combine(adler, part->adler, static_cast<z_off_t>(part->filtered_bytes)));
    file.blocks.push_back(std::move(*part));
  }
  PngBlock& last = file.blocks.back();
  const std::size_t at = last.chunk.size();
  put_u32(last.chunk, adler);
  last.crc = static_cast<std::uint32_t>(crc32(last.crc, last.chunk.data() + at, 4));
  for (PngBlock& block : file.blocks) put_u32(block.chunk, block.crc);
  put_chunk(file.tail, "IEND", {});
  return file;
}

bool encode_jpeg(std::FILE* out, std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                 std::uint32_t channels, int quality, const std::vector<std::uint8_t>& icc, JpegError& error) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = width;
  info.image_height = height;
  set_input(info, channels);
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned int>(icc.size()));
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t{info.next_scanline} * width * channels);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// One JPEG in memory of `rows` rows of the picture from `first` on: the encoder of
// encode_jpeg, with restart markers every `restart_interval` MCUs when that is not 0 and the
// profile only when `icc` is given. Empty when libjpeg fails.
std::vector<std::uint8_t> encode_jpeg_memory(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                             std::uint32_t channels, std::uint32_t first, std::uint32_t rows,
                                             int quality,
                                             const std::vector<std::uint8_t>* icc, unsigned restart_interval,
                                             JpegError& error) {
  jpeg_compress_struct info{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = rows;
  set_input(info, channels);
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  info.restart_interval = restart_interval;
  jpeg_start_compress(&info, TRUE);
  if (icc != nullptr) jpeg_write_icc_profile(&info, icc->data(), static_cast<unsigned int>(icc->size()));
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(rgb.data() + (std::size_t{first} + info.next_scanline) * width * channels);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// The MCU's height and width in pixels of the encoder's default sampling.
std::pair<std::uint32_t, std::uint32_t> mcu_size(int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr mgr;
  info.err = jpeg_std_error(&mgr);
  jpeg_create_compress(&info);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  int v = 1, h = 1;
  for (int c = 0; c < info.num_components; ++c) {
    v = std::max(v, info.comp_info[c].v_samp_factor);
    h = std::max(h, info.comp_info[c].h_samp_factor);
  }
  jpeg_destroy_compress(&info);
  return {static_cast<std::uint32_t>(8 * v), static_cast<std::uint32_t>(8 * h)};
}

// Where the frame header's height field sits and where the entropy-coded data of the
// first scan starts, in a JPEG that libjpeg wrote; nothing when its markers do not parse.
struct JpegLayout {
  std::size_t height_at = 0;
  std::size_t scan_data = 0;
};
std::optional<JpegLayout> jpeg_layout(const std::vector<std::uint8_t>& f) {
  JpegLayout layout;
  std::size_t i = 2;  // past the start of image
  while (i + 4 <= f.size() && f[i] == 0xFF) {
    const std::uint8_t marker = f[i + 1];
    const std::size_t length = std::size_t{f[i + 2]} << 8 | f[i + 3];
    if (marker == 0xC0 && i + 7 <= f.size()) layout.height_at = i + 5;
    if (marker == 0xDA) {
      layout.scan_data = i + 2 + length;
      if (layout.height_at == 0 || layout.scan_data + 2 > f.size() || f[f.size() - 2] != 0xFF || f.back() != 0xD9)
        return std::nullopt;
      return layout;
    }
    i += 2 + length;
  }
  return std::nullopt;
}

// A tall picture is encoded in strips of whole MCU rows on the thread pool and joined
// into one baseline JPEG whose restart interval is one strip: each strip's encoder starts
// as the decoder does after a restart marker (DC predictions at 0, byte-aligned), so the
// picture decodes to the same pixels as from one encoder. The strips' height is fixed,
// so the file does not depend on the thread count. The file is the strips' bytes in
// order, written as they lie (no copy of the whole file is made). Nothing when the
// picture has one strip or libjpeg fails (the error is in `error`).
constexpr std::uint32_t kJpegStripMcuRows = 8;

struct StripedJpeg {
  std::vector<std::vector<std::uint8_t>> parts;          // each strip as its encoder wrote it
  std::vector<std::array<std::uint8_t, 2>> markers;      // the restart markers, and the end of image
  std::vector<std::span<const std::uint8_t>> pieces;     // the file, in order
};

std::optional<StripedJpeg> encode_jpeg_strips(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t channels, int quality,
                                              const std::vector<std::uint8_t>& icc, JpegError& error) {
  const auto [mcu_h, mcu_w] = mcu_size(quality);
  const std::uint32_t mcus_per_row = (width + mcu_w - 1) / mcu_w;
  const std::uint32_t strip_mcu_rows = std::min<std::uint32_t>(kJpegStripMcuRows, 65535 / mcus_per_row);
  if (strip_mcu_rows == 0) return std::nullopt;
  const std::uint32_t strip_rows = strip_mcu_rows * mcu_h;
  const std::uint32_t strips = (height + strip_rows - 1) / strip_rows;
  if (strips < 2) return std::nullopt;
  const unsigned interval = mcus_per_row * strip_mcu_rows;

  StripedJpeg out;
  out.parts.resize(strips);
  std::vector<JpegError> errors(strips);
  tbb::parallel_for(std::uint32_t{0}, strips, [&](std::uint32_t k) {
    const std::uint32_t first = k * strip_rows;
    out.parts[k] = encode_jpeg_memory(rgb, width, channels, first, std::min(strip_rows, height - first), quality,
                                      k == 0 ? &icc : nullptr, interval, errors[k]);
  });
  out.markers.reserve(strips);  // the pieces point into it
  for (std::uint32_t k = 0; k < strips; ++k) {
    auto& part = out.parts[k];
    const auto layout = part.empty() ? std::nullopt : jpeg_layout(part);
    if (!layout) {
      error.message = errors[k].message.empty() ? "a strip's markers do not parse" : errors[k].message;
      return std::nullopt;
    }
    if (k == 0) {
      part[layout->height_at] = static_cast<std::uint8_t>(height >> 8);
      part[layout->height_at + 1] = static_cast<std::uint8_t>(height);
      out.pieces.emplace_back(part.data(), part.size() - 2);
    } else {
      out.markers.push_back({0xFF, static_cast<std::uint8_t>(0xD0 + ((k - 1) & 7))});
      out.pieces.emplace_back(out.markers.back());
      out.pieces.emplace_back(part.data() + layout->scan_data, part.size() - 2 - layout->scan_data);
    }
  }
  out.markers.push_back({0xFF, 0xD9});
  out.pieces.emplace_back(out.markers.back());
  return out;
}

// Maps the loader's steps onto 0..1.
float load_fraction(const imageload::LoadMessage& message) {
  namespace lm = imageload::load_message;
  if (std::holds_alternative<lm::Reading>(message)) return 0.05f;
  if (std::holds_alternative<lm::Decoding>(message)) return 0.20f;
  if (const auto* d = std::get_if<lm::Denoising>(&message)) return 0.20f + 0.35f * d->fraction;
  if (const auto* s = std::get_if<lm::Sharpening>(&message)) return 0.55f + 0.35f * s->fraction;
  if (std::holds_alternative<lm::Downscaling>(message)) return 0.90f;
  return 1.0f;
}

void relay_load_progress(Receiver<imageload::LoadMessage> load, Sender<ExportEvent> events) {
  while (auto message = load.recv()) events.send(export_event::Loading{load_fraction(*message)});
}

// A write into the picture file that failed (a full disk, a file-size limit), with the
// system's reason.
Status write_error(const std::filesystem::path& path) {
  return fail(fmt::format("cannot write {}: {}", path.string(), std::strerror(errno)));
}

// A picture file written whole through `fill`; a file that cannot be created (a missing
// folder, no permission, something other than a file in the way) is "Failed to create
// file: {}".
Status write_picture_file(const std::filesystem::path& path, const std::function<Status(std::FILE*)>& fill) {
  bool created = false;
  Status written = write_file_atomically(path, [&](std::FILE* out) {
    created = true;
    return fill(out);
  });
  if (!written && !created) return fail(fmt::format("Failed to create file: {}", written.error()));
  return written;
}

}  // namespace

Status write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                 std::uint32_t height) {
  if (auto shape = check_shape(rgb, width, height); !shape) return shape;
  auto encoded = encode_png(rgb, width, height);
  if (!encoded) return fail(fmt::format("Failed to write PNG data: {}", encoded.error()));
  return write_picture_file(path, [&](std::FILE* out) -> Status {
    const auto put = [&](std::span<const std::uint8_t> bytes) {
      return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    if (!put(encoded->head)) return write_error(path);
    for (const PngBlock& block : encoded->blocks)
      if (!put(block.chunk)) return write_error(path);
    if (!put(encoded->tail)) return write_error(path);
    return {};
  });
}

Status write_jpeg_with_icc(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                           std::uint32_t height, std::uint8_t quality, std::uint32_t channels) {
  if (channels != 3 && channels != 4) return fail(fmt::format("a JPEG is written from 3 or 4 bytes a pixel, not {}", channels));
  if (auto shape = check_shape(rgb, width, height, channels); !shape) return shape;
  const int q = std::clamp<int>(quality, 1, 100);
  const auto icc = srgb_icc_profile();
  JpegError strip_error;
  const auto striped = encode_jpeg_strips(rgb, width, height, channels, q, icc, strip_error);
  if (!striped && !strip_error.message.empty())
    return fail(fmt::format("Failed to encode JPEG: {}", strip_error.message));
  return write_picture_file(path, [&](std::FILE* out) -> Status {
    if (striped) {
      for (const std::span<const std::uint8_t> piece : striped->pieces)
        if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size()) return write_error(path);
      return {};
    }
    JpegError error;
    if (!encode_jpeg(out, rgb, width, height, channels, q, icc, error))
      return std::ferror(out) ? write_error(path) : fail(fmt::format("Failed to encode JPEG: {}", error.message));
    return {};
  });
}

bool is_plain_picture(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  for (std::string_view e : {"png", "PNG", "jpg", "JPG", "jpeg", "JPEG", "tif", "TIF", "tiff", "TIFF"})
    if (ext == e) return true;
  return false;
}

std::filesystem::path export_folder(const std::filesystem::path& source) {
  return source.parent_path() / "zvk_exported";
}

Result<std::filesystem::path> claim_export_path(const std::filesystem::path& folder, const std::string& stem,
                                                std::string_view extension, bool overwrite) {
  constexpr std::size_t kNameLimit = 255;  // NAME_MAX of Linux file systems
  for (std::uint64_t n = 0;; ++n) {
    // A stem too long for the name is cut short at a character boundary.
    const std::string number = n == 0 ? std::string() : fmt::format("_{}", n);
    const std::size_t tail = number.size() + 1 + extension.size();
    const std::string_view kept = logging::text_start(stem, kNameLimit - std::min(kNameLimit, tail));
    const auto name = fmt::format("{}{}.{}", kept, number, extension);
    const auto path = folder / name;
    if (overwrite) return path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return fail(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
  }
}

Result<image_processing::Rgba8Image> render_export(const ExportJob& job, const std::shared_ptr<CancelFlag>& cancel,
                                                   const Sender<ExportEvent>& events) {
  imageload::DevelopPtr picture = job.developed;
  std::optional<std::array<float, 3>> gains = job.as_shot_gains;
  if (!picture) {
    auto [load_sender, load_receiver] = channel<imageload::LoadMessage>();
    // Without a relay thread the load reports no progress.
    Result<std::thread> relay = try_start_thread(
        "the load's progress relay",
        [load = std::move(load_receiver), events]() mutable { relay_load_progress(std::move(load), events); });
    auto load = imageload::LoadOptions::from(job.params.input, job.params.performance);
    load.resolution = job.export_params.resolution;
    const imageload::DevelopOptions develop{job.params.denoise, job.params.capture_sharpen, job.params.performance.gpu};
    // The picture is developed once, with these settings.
    load.capture_radius = develop.sharpen.enabled && develop.sharpen.auto_radius;
    auto developed =
        imageload::load_and_develop(job.source, load, develop, relay ? &load_sender : nullptr, cancel.get());
    // The relay ends once the load's sender is gone; joining it on failure too keeps its
    // last Loading from arriving after the terminal event.
    load_sender.reset();
    if (relay) relay->join();
    if (cancel->load()) return fail("cancelled");
    if (!developed) return fail(developed.error());
    picture = std::move(developed->develop);
    if (!gains && developed->decode && developed->decode->white_balance) gains = developed->decode->white_balance;
    developed->decode.reset();
    developed->cache = imageload::DenoiseCache{};
  }
  const Extent rect = job.params.crop ? Extent::from_crop({job.params.crop->x, job.params.crop->y,
                                                           job.params.crop->width, job.params.crop->height},
                                                          picture->width(), picture->height())
                                      : Extent{0, 0, picture->width(), picture->height()};
  fs::RenderRequest request;
  {
    CropCache crop_cache;
    auto cropped = crop_develop(picture, rect, crop_cache);
    request.metering = cropped->develop->thumbnail();
    request.placement = {cropped->frame_width, cropped->frame_height, cropped->x, cropped->y};
    picture = cropped->develop;
  }
  // The render is the picture's last reader: its pixels go to the pipeline, which
  // computes in them when nothing else holds them.
  if (auto frame = imageload::Develop::release_host(std::move(picture)))
    request.input = fs::StageImage::host(std::move(*frame));
  else  // `picture` is left as it was
    request.input = fs::StageImage::host_shared(picture->host());

  fs::Pipeline pipeline = fs::create_pipeline(job.cache_entries);
  auto spectra = fs::make_filter_spectra(false);
  if (!spectra) return fail(fmt::format("dichroic filters: {}", spectra.error()));
  auto filters = std::make_shared<const fs::FilterSpectra>(std::move(*spectra));
  auto pool = std::make_shared<fs::BufferPool>();

  request.params = job.params;
  if (job.as_shot && gains) request.params.white_balance = imageload::as_shot_white_balance(*gains);
  // A private pipeline whose outputs nothing reads again: none is stored, and the tables
  // the window's pipelines share stay as they are.
  request.keep_outputs = false;
  request.snapshot = fs::SettingsSnapshot::take(job.snapshot.records());
  request.cancel = cancel;
  request.film_profile = job.film;
  request.paper_profile = job.paper;
  request.precision = job.export_params.precision == settings::Precision::Half ? fs::Precision::Half : fs::Precision::Full;
  const std::size_t stage_count = pipeline.stages.size();
  request.progress = std::make_shared<const fs::ProgressCallback>([events, stage_count](const fs::StageProgress& p) {
    events.send(export_event::Stage{static_cast<std::size_t>(p.stage_number),
                                    std::max<std::size_t>(stage_count, p.stage_count)});
  });
  if (!job.film || !job.paper) return fail("no film/paper profile loaded");
  auto bytes = fs::render_snapshot_bytes(pipeline, std::move(request), job.film, job.paper, filters, pool);
  if (!bytes) return fail(bytes.error());
  TALVANE_ASSERT(bytes->rgba.size() == bytes->width * bytes->height * 4, "a render holds four bytes a pixel");
  return image_processing::Rgba8Image{static_cast<std::uint32_t>(bytes->width),
                                      static_cast<std::uint32_t>(bytes->height), std::move(bytes->rgba)};
}

Result<std::filesystem::path> write_export(const image_processing::Rgba8Image& picture, const ExportJob& job) {
  const auto folder = export_folder(job.source);
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::cerr << fmt::format("Failed to create export directory: {}\n", ec.message());
      return fail(fmt::format("could not write the file: cannot create {}: {}", folder.string(), ec.message()));
    }
  }
  const bool jpeg = job.export_params.format == settings::ExportFormat::Jpeg;
  auto path = claim_export_path(folder, job.source.stem().string(), jpeg ? "jpg" : "png",
                                job.behaviour.export_overwrite);
  if (!path) {
    std::cerr << fmt::format("Failed to write export: {}\n", path.error());
    return fail(fmt::format("could not write the file: {}", path.error()));
  }
  const Status written =
      jpeg ? write_jpeg_with_icc(*path, picture.bytes, picture.width, picture.height, job.export_params.jpeg_quality, 4)
           : write_png(*path, image_processing::rgba_to_rgb8(picture).bytes, picture.width, picture.height);
  if (!written) {
    // The name claimed above holds nothing; give it back.
    if (!job.behaviour.export_overwrite) std::filesystem::remove(*path, ec);
    std::cerr << fmt::format("Failed to write export: {}\n", written.error());
    return fail(fmt::format("could not write the file: {}", written.error()));
  }
  return *path;
}

void run_export(ExportJob job, std::shared_ptr<CancelFlag> cancel, Sender<ExportEvent> events) {
  // Whatever happens inside, the thread ends with exactly one terminal event.
  try {
    auto picture = render_export(job, cancel, events);
    if (!picture) {
      events.send(export_event::Failed{picture.error()});
      return;
    }
    events.send(export_event::Writing{});
    auto path = write_export(*picture, job);
    if (!path) {
      events.send(export_event::Failed{path.error()});
      return;
    }
    events.send(export_event::Written{*path});
  } catch (const std::exception& e) {
    events.send(export_event::Failed{fmt::format("the export failed: {}", e.what())});
  } catch (...) {
    events.send(export_event::Failed{"the export failed"});
  }
}

ExportHandle spawn_export(ExportJob job) {
  auto [sender, receiver] = channel<ExportEvent>();
  auto cancel = std::make_shared<CancelFlag>(false);
  start_thread("failed to spawn export thread", [job = std::move(job), cancel, sender = std::move(sender)]() mutable {
    set_current_thread_name("export-render");
    run_export(std::move(job), std::move(cancel), std::move(sender));
  }).detach();
  return ExportHandle{std::move(receiver), cancel, 0.0f};
}

}  // namespace talvane::export_
