/*
 * Runs one export on a detached thread and reports it as a stream of events. spawn_export starts
 * run_export, which has render_export load, develop, crop and render the source, then passes the
 * pixels to write_export, which settles on a file name and encodes a PNG or a JPEG. Errors inside
 * the thread travel up as Results and end as a Failed event. The cancel flag is shared between the
 * thread and the returned handle. Encoder errors leave libpng and libjpeg by longjmp, with their
 * text kept in a struct that the encoder's caller owns.
 */
#include "export/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <iostream>
#include <thread>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include "export/srgb_icc.hpp"
#include "extent.hpp"
#include "film_simulation/pipeline/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/render/render.hpp"
#include "imageload/develop.hpp"
#include "imageload/imageload.hpp"
#include "util/assert.hpp"
#include "util/atomic_file.hpp"
#include "util/thread_name.hpp"

namespace talvane::export_ {

namespace fs = film_simulation;

namespace {

// Lives in the caller of encode_png, so the jump back into that function skips no destructor of
// the string.
struct PngError {
  std::jmp_buf jump;
  std::string message;
};

// libpng requires that an error handler never returns, hence the jump; the message is stored first
// because the caller reads it after encode_png has returned false.
void png_fail(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  error->message = message;
  std::longjmp(error->jump, 1);
}
// Replaces libpng's default handler, which would print warnings to stderr.
void png_warn(png_structp, png_const_charp) {}

// `mgr` must stay the first member: libjpeg hands back only a pointer to it, and jpeg_fail casts
// that pointer to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  std::string message;
};

// Takes the place of libjpeg's own error_exit, which would end the process.
void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  error->message = text;
  std::longjmp(error->jump, 1);
}

// The width is widened before multiplying, so a large picture does not wrap in 32 bits. A 4x2
// picture must have exactly 24 bytes; an empty one is refused.
Status check_shape(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || rgb.size() != std::size_t{width} * height * 3)
    return fail(fmt::format("{} bytes are not a {}x{} RGB picture", rgb.size(), width, height));
  return {};
}

// libpng and libjpeg report through longjmp, so no C++ object with a destructor may live
// between the setjmp and the calls that can jump.
bool encode_png(std::FILE* out, std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                PngError& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_fail, png_warn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Both a failed info struct and a later jump from any png_ call below arrive here, so the write
  // struct is released in one place.
  if (!info || setjmp(error.jump)) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, out);
  // The fastest zlib level that still compresses, paired with a single fixed row filter so that
  // libpng does not try several on each row: larger files for less time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb.data() + std::size_t{y} * width * 3));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool encode_jpeg(std::FILE* out, std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                 int quality, const std::vector<std::uint8_t>& icc, JpegError& error) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  // Set before jpeg_create_compress because that call can fail too. `info` starts zeroed, so
  // destroying it before it was created finds no memory manager and frees nothing.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so that must be set before, and the quality
  // after, as the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // Marker data is accepted only between the start of compression and the first scanline.
  jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned int>(icc.size()));
  // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t{info.next_scanline} * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// Maps the loader's steps onto 0..1.
float load_fraction(const imageload::LoadMessage& message) {
  namespace lm = imageload::load_message;
  // Denoising fills 0.20 to 0.55 and sharpening 0.55 to 0.90: half-way through denoising gives
  // 0.20 + 0.35 x 0.5 = 0.375. A message not listed here counts as finished.
  if (std::holds_alternative<lm::Reading>(message)) return 0.05f;
  if (std::holds_alternative<lm::Decoding>(message)) return 0.20f;
  if (const auto* d = std::get_if<lm::Denoising>(&message)) return 0.20f + 0.35f * d->fraction;
  if (const auto* s = std::get_if<lm::Sharpening>(&message)) return 0.55f + 0.35f * s->fraction;
  if (std::holds_alternative<lm::Downscaling>(message)) return 0.90f;
  return 1.0f;
}

// Blocks in recv between messages and returns when it yields nothing more, which is what lets
// render_export join the thread.
void relay_load_progress(Receiver<imageload::LoadMessage> load, Sender<ExportEvent> events) {
  while (auto message = load.recv()) events.send(export_event::Loading{load_fraction(*message)});
}

}  // namespace

Status write_png(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                 std::uint32_t height) {
  // Checked before the file is opened, since encode_png reads width x 3 bytes a row without
  // looking at the span's size.
  if (auto shape = check_shape(rgb, width, height); !shape) return shape;
  return write_file_atomically(path, [&](std::FILE* out) -> Status {
    PngError error;
    if (!encode_png(out, rgb, width, height, error)) return fail(fmt::format("Failed to write PNG data: {}", error.message));
    return {};
  });
}

Status write_jpeg_with_icc(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, std::uint32_t width,
                           std::uint32_t height, std::uint8_t quality) {
  if (auto shape = check_shape(rgb, width, height); !shape) return shape;
  // libjpeg's quality scale is 1 to 100: a 0 becomes 1 and a 255 becomes 100.
  const int q = std::clamp<int>(quality, 1, 100);
  // Built here and passed by reference, so that no vector lives in the frame the longjmp returns
  // to.
  const auto icc = srgb_icc_profile();
  return write_file_atomically(path, [&](std::FILE* out) -> Status {
    JpegError error;
    if (!encode_jpeg(out, rgb, width, height, q, icc, error))
      return fail(fmt::format("Failed to encode JPEG: {}", error.message));
    return {};
  });
}

// True for a name with a listed extension, in all lower or all upper case: "a.PNG" passes, "a.Png"
// does not. A name whose only dot comes first, such as ".png", has no extension.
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

// Tries "photo.jpg", then "photo_1.jpg", "photo_2.jpg" and so on, until one can be created. With
// `overwrite` the first name is returned untouched, whether or not it exists.
Result<std::filesystem::path> claim_export_path(const std::filesystem::path& folder, const std::string& stem,
                                                std::string_view extension, bool overwrite) {
  for (std::uint64_t n = 0;; ++n) {
    const auto name = n == 0 ? fmt::format("{}.{}", stem, extension) : fmt::format("{}_{}.{}", stem, n, extension);
    const auto path = folder / name;
    if (overwrite) return path;
    // O_EXCL makes the test and the creation one step, so two exports running at once cannot take
    // the same name. The empty file left behind holds the name until the picture is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another try; a missing folder or a denied permission would fail
    // for each number and loop forever.
    if (errno != EEXIST) return fail(fmt::format("cannot create {}: {}", path.string(), std::strerror(errno)));
  }
}

Result<image_processing::Rgba8Image> render_export(const ExportJob& job, const std::shared_ptr<CancelFlag>& cancel,
                                                   const Sender<ExportEvent>& events) {
  auto [load_sender, load_receiver] = channel<imageload::LoadMessage>();
  std::thread relay(relay_load_progress, std::move(load_receiver), events);
  auto load = imageload::LoadOptions::from(job.params.input, job.params.performance);
  load.resolution = job.export_params.resolution;
  const imageload::DevelopOptions develop{job.params.denoise, job.params.capture_sharpen, job.params.performance.gpu};
  auto developed = imageload::load_and_develop(job.source, load, develop, &load_sender);
  // The relay ends once the load's sender is gone; joining it on failure too keeps its
  // last Loading from arriving after the terminal event.
  load_sender.reset();
  relay.join();
  if (!developed) return fail(developed.error());
  // The load is not given the flag, so a cancel during it takes effect here; from here on the
  // renderer carries it in the request.
  if (cancel->load()) return fail("cancelled");

  const auto& picture = developed->develop;
  const Extent rect = job.params.crop ? Extent::from_crop({job.params.crop->x, job.params.crop->y,
                                                           job.params.crop->width, job.params.crop->height},
                                                          picture->width(), picture->height())
                                      : Extent{0, 0, picture->width(), picture->height()};
  CropCache crop_cache;
  const auto cropped = crop_develop(picture, rect, crop_cache);

  fs::Pipeline pipeline = fs::create_pipeline(job.cache_entries);
  auto spectra = fs::make_filter_spectra(false);
  if (!spectra) return fail(fmt::format("dichroic filters: {}", spectra.error()));
  auto filters = std::make_shared<const fs::FilterSpectra>(std::move(*spectra));
  auto pool = std::make_shared<fs::BufferPool>();

  fs::RenderRequest request;
  request.params = job.params;
  // The pipeline is local to this call and renders once, so no later render could reuse a cached
  // stage.
  request.params.performance.enable_cache = false;
  request.snapshot = fs::SettingsSnapshot::take(job.snapshot.records());
  // The request gets its own copy of the pixels, leaving the developed picture intact.
  request.input = fs::StageImage::host(cropped->develop->host()->clone());
  request.metering = cropped->develop->thumbnail();
  // Tells the renderer where the cropped pixels lie within the whole frame.
  request.placement = {cropped->frame_width, cropped->frame_height, cropped->x, cropped->y};
  request.cancel = cancel;
  request.film_profile = job.film;
  request.paper_profile = job.paper;
  request.precision = job.export_params.precision == settings::Precision::Half ? fs::Precision::Half : fs::Precision::Full;
  const std::size_t stage_count = pipeline.stages.size();
  request.progress = std::make_shared<const fs::ProgressCallback>([events, stage_count](const fs::StageProgress& p) {
    // The total sent is never below the pipeline's own stage count: with 12 stages and a report of
    // 10, it is 12.
    events.send(export_event::Stage{static_cast<std::size_t>(p.stage_number),
                                    std::max<std::size_t>(stage_count, p.stage_count)});
  });
  if (!job.film || !job.paper) return fail("no film/paper profile loaded");
  auto bytes = fs::render_snapshot_bytes(pipeline, request, job.film, job.paper, filters, pool);
  if (!bytes) return fail(bytes.error());
  TALVANE_ASSERT(bytes->rgba.size() == bytes->width * bytes->height * 4, "a render holds four bytes a pixel");
  return image_processing::Rgba8Image{static_cast<std::uint32_t>(bytes->width),
                                      static_cast<std::uint32_t>(bytes->height), std::move(bytes->rgba)};
}

// Details of a failure go to stderr, while the caller gets one general message.
Result<std::filesystem::path> write_export(const image_processing::Rgba8Image& picture, const ExportJob& job) {
  const auto folder = export_folder(job.source);
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::cerr << fmt::format("Failed to create export directory: {}\n", ec.message());
      return fail("could not write the file");
    }
  }
  const bool jpeg = job.export_params.format == settings::ExportFormat::Jpeg;
  auto path = claim_export_path(folder, job.source.stem().string(), jpeg ? "jpg" : "png",
                                job.behaviour.export_overwrite);
  if (!path) {
    std::cerr << fmt::format("Failed to write export: {}\n", path.error());
    return fail("could not write the file");
  }
  // Both encoders take three bytes a pixel, so the alpha is dropped here.
  const auto rgb = image_processing::rgba_to_rgb8(picture);
  const Status written = jpeg ? write_jpeg_with_icc(*path, rgb.bytes, rgb.width, rgb.height, job.export_params.jpeg_quality)
                              : write_png(*path, rgb.bytes, rgb.width, rgb.height);
  if (!written) {
    // The name claimed above holds nothing; give it back.
    if (!job.behaviour.export_overwrite) std::filesystem::remove(*path, ec);
    std::cerr << fmt::format("Failed to write export: {}\n", written.error());
    return fail("could not write the file");
  }
  return *path;
}

// A successful run sends its Loading and Stage events, then Writing, then Written. A cancelled one
// ends as Failed, since render_export returns it as an error.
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

// The thread is detached and owns the job, so nobody has to join it; the caller follows it through
// the handle's receiver and can stop it through the shared flag.
ExportHandle spawn_export(ExportJob job) {
  auto [sender, receiver] = channel<ExportEvent>();
  auto cancel = std::make_shared<CancelFlag>(false);
  try {
    std::thread([job = std::move(job), cancel, sender = std::move(sender)]() mutable {
      set_current_thread_name("export-render");
      run_export(std::move(job), std::move(cancel), std::move(sender));
    }).detach();
  } catch (const std::system_error&) {
    // std::thread throws system_error when the platform cannot start a thread.
    fatal("failed to spawn export thread");
  }
  return ExportHandle{std::move(receiver), cancel, 0.0f};
}

}  // namespace talvane::export_
