#include "librawload/librawload.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <fmt/format.h>
#include <libraw/libraw.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "raw_processing/raw_processing.hpp"
#include "util/assert.hpp"
#include "util/large_block.hpp"
#include "util/regular_file.hpp"

namespace talvane::librawload {

namespace {

using raw_decode::BayerMosaic;
using raw_decode::MosaicError;

std::string error_text(int code) {
  const char* text = libraw_strerror(code);
  return text ? text : "";
}

// A regular file read through stdio as LibRaw asks for its parts, so that no more of it
// is held in memory than LibRaw itself keeps. While it is watched, it counts the bytes it
// hands LibRaw and tells the watcher their share of the file at every 1/256 of it.
class FileStream final : public LibRaw_abstract_datastream {
 public:
  FileStream(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
  ~FileStream() override { std::fclose(file_); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  int valid() override { return 1; }
  int read(void* into, size_t size, size_t count) override {
    const auto n = std::fread(into, size, count, file_);
    if (watcher_) delivered(static_cast<std::uint64_t>(n) * size);
    return static_cast<int>(n);
  }
  int seek(INT64 offset, int whence) override { return ::fseeko(file_, static_cast<off_t>(offset), whence); }
  INT64 tell() override { return ::ftello(file_); }
  INT64 size() override { return static_cast<INT64>(size_); }
  int get_char() override {
    const int c = getc_unlocked(file_);  // LibRaw reads a stream from one thread at a time
    if (watcher_) delivered(1);
    return c;
  }
  char* gets(char* into, int count) override { return std::fgets(into, count, file_); }
  int scanf_one(const char* format, void* value) override { return std::fscanf(file_, format, value); }
  int eof() override { return std::feof(file_); }
  void* make_jas_stream() override { return nullptr; }

  // Counts from 0 from now on; an empty watcher stops the counting.
  void watch(std::function<void(float)> watcher) {
    watcher_ = std::move(watcher);
    count_ = 0;
    next_ = step();
  }

  // For bytes of the file read past the stream (by position, on other threads).
  void count(std::uint64_t bytes) {
    if (watcher_) delivered(bytes);
  }
  int descriptor() const { return ::fileno(file_); }

 private:
  std::uint64_t step() const { return std::max<std::uint64_t>(size_ / 256, 1); }
  void delivered(std::uint64_t bytes) {
    count_ += bytes;
    if (count_ < next_) return;
    next_ = count_ + step();
    watcher_(static_cast<float>(std::min(1.0, static_cast<double>(count_) / static_cast<double>(size_))));
  }

  std::FILE* file_;
  std::uint64_t size_;
  std::function<void(float)> watcher_;
  std::uint64_t count_ = 0;
  std::uint64_t next_ = 0;
};

Result<std::unique_ptr<FileStream>> open_stream(const std::filesystem::path& path, std::uint64_t limit) {
  Result<RegularFile> file = RegularFile::open(path);
  if (!file) return fail(file.error());
  const std::uint64_t size = file->size();
  if (Status fits = check_file_size(size, limit); !fits) return fail(fits.error());
  const int fd = std::move(*file).release();
  std::FILE* stream = ::fdopen(fd, "rb");
  if (!stream) {
    const int error = errno;
    ::close(fd);
    return fail(std::strerror(error));
  }
  return std::make_unique<FileStream>(stream, size);
}

// LibRaw with the hooks between its processing steps within reach.
//
// LibRaw reads the photosites of an uncompressed 16-bit DNG row by row on one thread and
// copies them one at a time; when a file's photosites are stored so, its next
// unpack can read them by position on several threads instead (`read_plain_mosaic`), into
// the same buffer and through the same curve, with everything else unpack does around
// the read left to LibRaw.
class HookedLibRaw final : public LibRaw {
 public:
  HookedLibRaw() : LibRaw(LIBRAW_OPTIONS_NONE) {}
  // LibRaw lets go of every pointer into the photosites before they go.
  ~HookedLibRaw() override { recycle(); }
  HookedLibRaw(const HookedLibRaw&) = delete;
  HookedLibRaw& operator=(const HookedLibRaw&) = delete;
  libraw_callbacks_t& hooks() { return callbacks; }

  // Whether the next unpack reads the photosites from `fd` itself; `read` hears the
  // bytes of each part read, on the unpacking thread.
  bool read_plain_mosaic(int fd, std::uint64_t file_size, std::function<void(std::uint64_t)> read) {
    libraw_decoder_info_t info{};
    if (LibRaw::get_decoder_info(&info) != LIBRAW_SUCCESS || !info.decoder_name ||
        std::strcmp(info.decoder_name, "packed_dng_load_raw()") != 0)
      return false;
    const auto& u = libraw_internal_data.unpacker_data;
    const std::uint64_t width = imgdata.sizes.raw_width;
    const std::uint64_t height = imgdata.sizes.raw_height;
    const unsigned shot = imgdata.params.shot_select;
    const unsigned frame = u.dng_frames[std::min<unsigned>(shot, LIBRAW_IFD_MAXCOUNT * 2 - 1)] & 0xffu;
    if (u.tiff_bps != 16 || u.tiff_samples != 1 || u.tile_length < static_cast<unsigned>(INT_MAX) ||
        u.order != 0x4949 || std::endian::native != std::endian::little || frame != shot || width == 0 ||
        height == 0 || u.data_offset < 0)
      return false;
    const std::uint64_t end = static_cast<std::uint64_t>(u.data_offset) + width * height * 2;
    if (end > file_size) return false;  // LibRaw's own loader reports the short file
    fd_ = fd;
    read_ = std::move(read);
    info_ = info;
    own_loader_ = load_raw;
    load_raw = static_cast<void (LibRaw::*)()>(&HookedLibRaw::load_plain_mosaic);
    return true;
  }

  // Whether the processed image is still LibRaw's half-sized one: after processing, only a
  // half-size development keeps it so. A full development that denoised or corrected
  // aberration on the half-sized image grows it back to the full size, while the sizes
  // of the image LibRaw reports stay those of the half-sized one.
  bool image_shrunk() const { return libraw_internal_data.internal_output_params.shrink != 0; }

  // unpack asks for the loader's traits: the plain read answers as LibRaw's own loader.
  int get_decoder_info(libraw_decoder_info_t* info) override {
    if (info && fd_ >= 0 && load_raw == static_cast<void (LibRaw::*)()>(&HookedLibRaw::load_plain_mosaic)) {
      *info = info_;
      return LIBRAW_SUCCESS;
    }
    return LibRaw::get_decoder_info(info);
  }

 private:
  void load_plain_mosaic() {
    std::uint16_t* raw = imgdata.rawdata.raw_image;
    if (!raw) {
      (this->*own_loader_)();
      return;
    }
    const auto& u = libraw_internal_data.unpacker_data;
    const std::uint64_t width = imgdata.sizes.raw_width;
    const std::uint64_t height = imgdata.sizes.raw_height;
    const std::uint64_t row_bytes = width * 2;
    const std::uint64_t offset = static_cast<std::uint64_t>(u.data_offset);
    const std::uint16_t* curve = imgdata.color.curve;
    // LibRaw's buffer is fresh from malloc and mapped afresh for every file. The
    // photosites go into a block of our own instead, which a decode after another takes
    // again while blocks are reused (the sheet's tiles), and LibRaw's is left untouched.
    // Eight zeroed rows of slack follow the last.
    try {
      photosites_.resize((height + kSpareRows) * width);
      std::memset(photosites_.data() + height * width, 0, kSpareRows * row_bytes);
      raw = photosites_.data();
      imgdata.rawdata.raw_image = raw;
    } catch (const std::bad_alloc&) {
      advise_huge_pages(raw, height * row_bytes);  // on huge pages its first touch costs a fraction
    }
    bool linear = true;
    for (std::uint32_t v = 0; v < 0x10000 && linear; ++v) linear = curve[v] == v;
    std::atomic<bool> short_read{false};
    // In parts, so that a cancel is heard and the progress moves while the rows are read.
    constexpr std::uint64_t kParts = 32;
    for (std::uint64_t part = 0; part < kParts; ++part) {
      checkCancel();
      const std::uint64_t first = height * part / kParts;
      const std::uint64_t last = height * (part + 1) / kParts;
      tbb::parallel_for(tbb::blocked_range<std::uint64_t>(first, last), [&](const tbb::blocked_range<std::uint64_t>& rows) {
        auto* into = reinterpret_cast<char*>(raw + rows.begin() * width);
        std::uint64_t at = offset + rows.begin() * row_bytes;
        std::uint64_t left = rows.size() * row_bytes;
        while (left > 0) {
          const ssize_t n = ::pread(fd_, into, left, static_cast<off_t>(at));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            std::memset(into, 0, left);
            short_read = true;
            break;
          }
          into += n;
          at += static_cast<std::uint64_t>(n);
          left -= static_cast<std::uint64_t>(n);
        }
        if (!linear)
          for (std::uint16_t* p = raw + rows.begin() * width; p != raw + rows.end() * width; ++p) *p = curve[*p];
      });
      if (read_) read_((last - first) * row_bytes);
    }
    libraw_internal_data.internal_data.input->seek(static_cast<INT64>(offset + height * row_bytes), SEEK_SET);
    if (short_read) derror();
  }

  static constexpr std::uint64_t kSpareRows = 8;
  int fd_ = -1;
  std::function<void(std::uint64_t)> read_;
  libraw_decoder_info_t info_{};
  void (LibRaw::*own_loader_)() = nullptr;
  // The photosites LibRaw's raw_image points at, when the plain read put them here.
  std::vector<std::uint16_t, LargeBlockAllocator<std::uint16_t>> photosites_;
};

// The levels each colour of LibRaw's scaled photosites is clamped at before the
// demosaic, for the development running on this thread.
thread_local const std::array<std::uint16_t, 4>* t_photosite_ceiling = nullptr;

void clamp_photosites(void* context) {
  if (!t_photosite_ceiling) return;
  const std::array<std::uint16_t, 4>& ceiling = *t_photosite_ceiling;
  libraw_data_t& d = static_cast<LibRaw*>(context)->imgdata;
  if (!d.image) return;
  const std::uint64_t n = std::uint64_t{d.sizes.iwidth} * d.sizes.iheight;
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, n), [&](const tbb::blocked_range<std::uint64_t>& range) {
    for (std::uint64_t i = range.begin(); i != range.end(); ++i)
      for (int c = 0; c < 4; ++c) d.image[i][c] = std::min(d.image[i][c], ceiling[c]);
  });
}

// One LibRaw handle, closed on every path. LibRaw's own reports of damaged data (a read
// past the end of the data) go to `data_error` instead of the error stream.
class Handle {
 public:
  Handle() : raw_(new (std::nothrow) HookedLibRaw()), data_(raw_ ? &raw_->imgdata : nullptr) {
    if (data_) {
      libraw_set_dataerror_handler(data_, &Handle::on_data_error, this);
      libraw_set_memerror_handler(data_, &Handle::on_memory_error, this);
      const std::uint64_t budget_mb = std::max<std::uint64_t>(picture_budget_bytes() >> 20, 1);
      unsigned& cap = data_->params.max_raw_memory_mb;
      cap = static_cast<unsigned>(std::min<std::uint64_t>(cap, budget_mb));
    }
  }
  ~Handle() { delete raw_; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  libraw_data_t* operator->() const { return data_; }
  libraw_data_t* get() const { return data_; }

  // The error text when the source cannot be opened or LibRaw does not read it.
  Status open(const Source& source) {
    if (const auto* bytes = std::get_if<std::span<const std::byte>>(&source)) {
      const int rc = libraw_open_buffer(data_, const_cast<std::byte*>(bytes->data()), bytes->size());
      if (rc != LIBRAW_SUCCESS) return fail(fmt::format("libraw_open_buffer failed: {}", error_text(rc)));
      return {};
    }
    const auto& file = std::get<FileSource>(source);
    auto stream = open_stream(file.path, file.limit);
    if (!stream) return fail(stream.error());
    stream_ = std::move(*stream);
    progress_ = file.progress;
    // The stream stays the handle's: LibRaw reads from it until the handle is closed.
    const int rc = static_cast<LibRaw*>(data_->parent_class)->open_datastream(stream_.get());
    if (rc != LIBRAW_SUCCESS) return fail(fmt::format("libraw_open_datastream failed: {}", error_text(rc)));
    return {};
  }

  // LIBRAW_SUCCESS, or the error code; damaged data found while unpacking counts as an
  // input/output error even when LibRaw itself went on. The progress of a file source
  // hears the share of the file read while unpacking, scaled to 0 .. `share`.
  int unpack(float share = 1.0f) {
    if (stream_ && progress_) stream_->watch([this, share](float read) { progress_(read * share); });
    if (stream_)
      raw_->read_plain_mosaic(stream_->descriptor(), static_cast<std::uint64_t>(stream_->size()),
                              [stream = stream_.get()](std::uint64_t bytes) { stream->count(bytes); });
    const int rc = libraw_unpack(data_);
    if (stream_) stream_->watch({});
    if (rc != LIBRAW_SUCCESS) return rc;
    return damaged_ ? LIBRAW_IO_ERROR : LIBRAW_SUCCESS;
  }

  // libraw_dcraw_process, its stages told to the progress of a file source as shares
  // from `from` to 1; with a ceiling, each colour of the scaled photosites is clamped at
  // it before the demosaic.
  int process(float from, const std::optional<std::array<std::uint16_t, 4>>& ceiling = std::nullopt) {
    if (progress_) {
      process_from_ = from;
      libraw_set_progress_handler(data_, &Handle::on_progress, this);
    }
    if (ceiling) {
      t_photosite_ceiling = &*ceiling;
      raw_->hooks().pre_preinterpolate_cb = &clamp_photosites;
    }
    const int rc = libraw_dcraw_process(data_);
    raw_->hooks().pre_preinterpolate_cb = nullptr;
    t_photosite_ceiling = nullptr;
    libraw_set_progress_handler(data_, nullptr, nullptr);
    return rc;
  }

  bool image_shrunk() const { return raw_->image_shrunk(); }

  void report(float share) const {
    if (progress_) progress_(share);
  }

 private:
  static void on_data_error(void* self, const char*, const int) { static_cast<Handle*>(self)->damaged_ = true; }
  static void on_memory_error(void* self, const char*, const char*) { static_cast<Handle*>(self)->damaged_ = true; }
  // The processing stages are the flags 1 << 4 (raw to image) to 1 << 19 (stretch), in
  // the order they run; each counts as an equal part.
  static int on_progress(void* self, enum LibRaw_progress stage, int iteration, int expected) {
    const auto* h = static_cast<Handle*>(self);
    const int bit = std::countr_zero(static_cast<unsigned>(stage));
    if (bit < 4 || bit > 19) return 0;
    const float within = expected > 0 ? std::clamp(static_cast<float>(iteration) / expected, 0.0f, 1.0f) : 0.0f;
    const float done = (static_cast<float>(bit - 4) + within) / 16.0f;
    h->progress_(h->process_from_ + (1.0f - h->process_from_) * done);
    return 0;
  }

  // Closed after LibRaw let go of it: the destructor's body closes the LibRaw data first.
  std::unique_ptr<FileStream> stream_;
  DecodeProgress progress_;
  float process_from_ = 0.0f;
  HookedLibRaw* raw_;
  libraw_data_t* data_;
  bool damaged_ = false;
};

// Zero-terminated text from a fixed field, invalid UTF-8 sequences replaced by U+FFFD.
std::string field_text(const char* field, std::size_t capacity) {
  const std::size_t n = strnlen(field, capacity);
  const auto* s = reinterpret_cast<const unsigned char*>(field);
  std::string out;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (ok && len == 2) ok = c >= 0xC2;
    if (ok && len == 3) {
      const unsigned v = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      ok = v >= 0x800 && (v < 0xD800 || v > 0xDFFF);
    }
    if (ok && len == 4) {
      const unsigned v = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      ok = v >= 0x10000 && v <= 0x10FFFF;
    }
    if (ok) {
      out.append(field + i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

CameraColour colour_of(const libraw_colordata_t& color) {
  CameraColour out;
  for (int c = 0; c < 4; ++c) {
    out.cam_mul[c] = color.cam_mul[c];
    out.pre_mul[c] = color.pre_mul[c];
  }
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 4; ++c) out.rgb_cam[k][c] = color.rgb_cam[k][c];
  return out;
}

std::optional<CameraColour> usable_colour(const libraw_colordata_t& color) {
  CameraColour out = colour_of(color);
  if (!out.usable()) return std::nullopt;
  return out;
}

bool is_colour_mosaic(const libraw_data_t& d) {
  return d.idata.is_foveon == 0 && d.idata.filters != 0 && d.idata.filters != 9;
}

std::uint8_t auto_algorithm_of(const libraw_data_t& d, bool four_color_rgb) {
  if (!is_colour_mosaic(d)) return kNoAlgorithm;
  if (d.idata.colors > 3 || four_color_rgb) return 3;            // Vng
  if (d.rawdata.ioparams.fuji_width != 0) return 4;              // Ppg
  return 5;                                                      // Ahd
}

VisibleArea area_of(const libraw_data_t& d) {
  return {d.sizes.top_margin, d.sizes.left_margin, d.sizes.width, d.sizes.height};
}

std::int32_t saturating_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// The most median passes and DCB refinement passes handed to LibRaw, twice the tops of
// their controls (5): each pass is a whole sweep over the picture, and LibRaw loops as
// often as it is told.
constexpr std::int32_t kMaxPasses = 10;

std::int32_t passes(float v) { return std::clamp(saturating_i32(v), 0, kMaxPasses); }

int user_qual_of(DemosaicAlgorithm algorithm, std::uint32_t filters, InterpolationMode interpolation) {
  switch (algorithm) {
    case DemosaicAlgorithm::Auto:
      return filters == 9 && interpolation == InterpolationMode::Draft ? 0 : -1;
    case DemosaicAlgorithm::Rcd: return 3;
    case DemosaicAlgorithm::Linear: return 0;
    case DemosaicAlgorithm::Vng: return 1;
    case DemosaicAlgorithm::Ppg: return 2;
    case DemosaicAlgorithm::Ahd: return 3;
    case DemosaicAlgorithm::Dcb: return 4;
    case DemosaicAlgorithm::Dht: return 11;
    case DemosaicAlgorithm::Aahd: return 12;
  }
  return -1;
}

// Whether a development leaves the chromatic-aberration correction of `params` out: DHT
// and AAHD scramble a full-size picture that LibRaw corrects so, as they do a
// wavelet-denoised one (both corrections work on the half-sized image, which a full
// development grows back before these two demosaic it).
bool leaves_aberration_out(const DemosaicParams& params, bool half_size) {
  const bool after_the_demosaics = params.algorithm == DemosaicAlgorithm::Dht ||
                                   params.algorithm == DemosaicAlgorithm::Aahd;
  return !half_size && after_the_demosaics && (params.ca_red != 1.0f || params.ca_blue != 1.0f);
}

}  // namespace

std::uint8_t pattern_from_filters(std::uint32_t filters) {
  if (filters < 1000) return cfa::Pattern::kNotBayer;
  std::array<unsigned, 4> site{};
  for (int i = 0; i < 4; ++i) {
    site[i] = (filters >> (i * 2)) & 3u;
    if (site[i] == 3) site[i] = 1;  // the second green
  }
  for (std::uint8_t index = 0; index < 4; ++index) {
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && cfa::Pattern::colour_at(index, i >> 1, i & 1) == site[i];
    if (same) return index;
  }
  return cfa::Pattern::kNotBayer;
}

namespace {

RawFacts facts_of(const libraw_data_t& d, const DemosaicParams& params) {
  RawFacts facts;
  facts.colour = usable_colour(d.color);
  facts.colours = static_cast<std::uint32_t>(std::max(d.idata.colors, 0));
  const CameraColour all = colour_of(d.color);
  facts.pre_mul = all.pre_mul;
  facts.rgb_cam = all.rgb_cam;
  facts.area = area_of(d);
  facts.flip = d.sizes.flip;
  // A sensor of four colours (RGBE, CMYG) laid out 2 x 2 is no RGB Bayer mosaic, even
  // though LibRaw's layout word then looks like one with a second green.
  if (is_colour_mosaic(d) && d.idata.colors == 3) facts.pattern = pattern_from_filters(d.idata.filters);
  facts.auto_algorithm = auto_algorithm_of(d, params.four_color_rgb);
  return facts;
}

ShotInfo shot_of(const libraw_data_t& d) {
  ShotInfo s;
  s.make = field_text(d.idata.make, sizeof d.idata.make);
  s.model = field_text(d.idata.model, sizeof d.idata.model);
  s.lens = field_text(d.lens.Lens, sizeof d.lens.Lens);
  s.timestamp = static_cast<std::int64_t>(d.other.timestamp);
  s.iso = d.other.iso_speed;
  s.shutter = d.other.shutter;
  s.aperture = d.other.aperture;
  s.focal_length = d.other.focal_len;
  s.width = d.sizes.width;
  s.height = d.sizes.height;
  s.focal_length_35mm = d.lens.FocalLengthIn35mmFormat;
  return s;
}

Result<std::unique_ptr<Handle>> opened_handle(const Source& source) {
  auto h = std::make_unique<Handle>();
  if (!*h) return fail("Failed to initialize LibRaw");
  if (Status opened = h->open(source); !opened) return fail(opened.error());
  return h;
}

// With `borrow` the mosaic points into LibRaw's unpacked frame, for the caller to hand it
// the handle that keeps it; otherwise it is a copy of the visible area.
std::expected<BayerMosaic, MosaicError> unpacked_mosaic(Handle& h, const VisibleArea& area,
                                                       std::uint8_t auto_algorithm, bool borrow = false);

}  // namespace

Result<RawFacts> read_raw_facts(std::span<const std::byte> bytes, const DemosaicParams& params) {
  auto h = opened_handle(Source{bytes});
  if (!h) return fail(h.error());
  return facts_of(*(*h)->get(), params);
}

namespace {

std::optional<ShotInfo> shot_info_of(const Source& source) {
  auto h = opened_handle(source);
  if (!h) return std::nullopt;
  return shot_of(*(*h)->get());
}

}  // namespace

std::optional<ShotInfo> read_shot_info(std::span<const std::byte> bytes) { return shot_info_of(Source{bytes}); }
std::optional<ShotInfo> read_shot_info(const FileSource& file) { return shot_info_of(Source{file}); }

struct RawFile::Opened {
  std::unique_ptr<Handle> handle;
  ShotInfo shot;
  RawFacts facts;                       // with four_color_rgb off
  std::uint8_t four_colour_algorithm;  // the automatic choice with it on
};

RawFile::RawFile(std::unique_ptr<Opened> opened) : opened_(std::move(opened)) {}
RawFile::RawFile(RawFile&&) noexcept = default;
RawFile& RawFile::operator=(RawFile&&) noexcept = default;
RawFile::~RawFile() = default;

Result<RawFile> RawFile::open(std::span<const std::byte> bytes) { return open_source(Source{bytes}); }
Result<RawFile> RawFile::open(const FileSource& file) { return open_source(Source{file}); }

Result<RawFile> RawFile::open_source(const Source& source) {
  auto h = opened_handle(source);
  if (!h) return fail(h.error());
  const libraw_data_t& d = *(*h)->get();
  auto opened = std::make_unique<Opened>(Opened{nullptr, shot_of(d), facts_of(d, DemosaicParams{}),
                                                auto_algorithm_of(d, true)});
  opened->handle = std::move(*h);
  return RawFile(std::move(opened));
}

const ShotInfo& RawFile::shot_info() const { return opened_->shot; }

RawFacts RawFile::facts(const DemosaicParams& params) const {
  RawFacts facts = opened_->facts;
  if (params.four_color_rgb) facts.auto_algorithm = opened_->four_colour_algorithm;
  return facts;
}

std::expected<BayerMosaic, MosaicError> RawFile::unpack_mosaic(const VisibleArea& area, std::uint8_t auto_algorithm,
                                                               bool borrow) {
  if (!opened_->handle)
    return std::unexpected(MosaicError{MosaicError::Kind::NoDecoder, "the file was unpacked before", true});
  auto mosaic = unpacked_mosaic(*opened_->handle, area, auto_algorithm, borrow);
  std::shared_ptr<const Handle> handle = std::move(opened_->handle);
  if (mosaic && mosaic->is_borrowed()) mosaic->lender = std::move(handle);
  return mosaic;
}

namespace {

Result<std::optional<EmbeddedJpeg>> embedded_jpeg_of(const Source& source) {
  Handle h;
  if (!h) return fail("Failed to initialize LibRaw");
  if (Status opened = h.open(source); !opened) return fail(opened.error());
  const std::int32_t flip = h->sizes.flip;
  if (libraw_unpack_thumb(h.get()) != LIBRAW_SUCCESS) return std::optional<EmbeddedJpeg>{};
  int rc = LIBRAW_SUCCESS;
  libraw_processed_image_t* image = libraw_dcraw_make_mem_thumb(h.get(), &rc);
  std::optional<EmbeddedJpeg> out;
  if (image && rc == LIBRAW_SUCCESS && image->type == LIBRAW_IMAGE_JPEG) {
    const auto* data = image->data;
    out = EmbeddedJpeg{{data, data + image->data_size}, flip};
  }
  if (image) libraw_dcraw_clear_mem(image);
  return out;
}

}  // namespace

Result<std::optional<EmbeddedJpeg>> read_embedded_jpeg(std::span<const std::byte> bytes) {
  return embedded_jpeg_of(Source{bytes});
}
Result<std::optional<EmbeddedJpeg>> read_embedded_jpeg(const FileSource& file) {
  return embedded_jpeg_of(Source{file});
}

namespace {

std::expected<BayerMosaic, MosaicError> unpacked_mosaic(Handle& h, const VisibleArea& area,
                                                       std::uint8_t auto_algorithm, bool borrow) {
  using Kind = MosaicError::Kind;
  auto error = [](Kind kind, std::string text, bool names_layout = true) {
    return std::unexpected(MosaicError{kind, std::move(text), names_layout});
  };
  if (const int rc = h.unpack(); rc != LIBRAW_SUCCESS) return error(Kind::NoDecoder, "unpack: " + error_text(rc));
  const libraw_data_t& d = *h.get();
  const std::uint8_t pattern = pattern_from_filters(d.idata.filters);
  if (pattern == cfa::Pattern::kNotBayer) return error(Kind::NotBayer, fmt::format("filters {}", d.idata.filters));
  if (!d.rawdata.raw_image) return error(Kind::NotMosaic, "");
  const std::uint64_t row_length = d.sizes.raw_pitch / 2;
  const std::uint64_t plane_height = d.sizes.raw_height;
  if (plane_height < area.top + area.height || row_length < area.left + area.width)
    return error(Kind::NotBayer, fmt::format("a {}x{} crop at ({}, {}) does not fit a {}x{} plane", area.width,
                                             area.height, area.top, area.left, row_length, plane_height),
                 false);
  const auto levels = cfa::cfa_from_libraw(d.color.black, {d.color.cblack, LIBRAW_CBLACK_SIZE}, d.idata.filters,
                                           d.color.maximum);
  if (!levels) return error(Kind::NotBayer, "the black levels are not one per colour", false);

  BayerMosaic m;
  m.width = area.width;
  m.height = area.height;
  m.cfa = *levels;
  m.pattern = pattern;
  m.auto_algorithm = auto_algorithm;
  m.borrowed = d.rawdata.raw_image + area.top * row_length + area.left;
  m.stride = row_length;
  if (!borrow) m.own();
  return m;
}

}  // namespace

std::expected<BayerMosaic, MosaicError> unpack_mosaic(std::span<const std::byte> bytes, const VisibleArea& area,
                                                     std::uint8_t auto_algorithm) {
  using Kind = MosaicError::Kind;
  Handle h;
  if (!h) return std::unexpected(MosaicError{Kind::NoDecoder, "LibRaw would not initialise", true});
  if (const int rc = libraw_open_buffer(h.get(), const_cast<std::byte*>(bytes.data()), bytes.size());
      rc != LIBRAW_SUCCESS)
    return std::unexpected(MosaicError{Kind::NoDecoder, "open_buffer: " + error_text(rc), true});
  return unpacked_mosaic(h, area, auto_algorithm);
}

#if defined(__x86_64__)
namespace {

// The levels above black, at least 0, of from[0], from[2], ..., from[14].
__attribute__((target("avx2"))) __m256 every_second_level_avx2(const std::uint16_t* from, float black) {
  const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)),
                                     _mm256_set1_epi32(0xffff));
  return _mm256_max_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(black)), _mm256_setzero_ps());
}

// Whether any of the eight pairs of photosites (x[0], x[2]), (x[2], x[4]), ...,
// (x[14], x[16]) is an edge edge_ratio_row would test for clipping at the ratio `ratio`:
// both levels above 0, the higher above the threshold and above `ratio` times the lower,
// by the scalar test's operations. Reads x[0] to x[17].
__attribute__((target("avx2"))) bool any_edge_avx2(const std::uint16_t* x, float black, float threshold,
                                                   float ratio) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 a = every_second_level_avx2(x, black), b = every_second_level_avx2(x + 2, black);
  const __m256 hi = _mm256_max_ps(a, b), lo = _mm256_min_ps(a, b);
  const __m256 both = _mm256_and_ps(_mm256_cmp_ps(a, zero, _CMP_GT_OQ), _mm256_cmp_ps(b, zero, _CMP_GT_OQ));
  const __m256 edge = _mm256_and_ps(_mm256_cmp_ps(hi, _mm256_set1_ps(threshold), _CMP_GT_OQ),
                                    _mm256_cmp_ps(hi, _mm256_mul_ps(_mm256_set1_ps(ratio), lo), _CMP_GT_OQ));
  return _mm256_movemask_ps(_mm256_and_ps(both, edge)) != 0;
}

}  // namespace
#endif

float edge_ratio_row(std::span<const std::uint16_t> photosites, std::uint64_t row_stride, const VisibleArea& area,
                     std::uint64_t row, std::uint64_t first_col, float black, float threshold, float range) {
  auto level = [&](std::uint64_t r, std::uint64_t c) {
    return std::max(static_cast<float>(photosites[(area.top + r) * row_stride + area.left + c]) - black, 0.0f);
  };
  const std::uint64_t row_lo = row >= 2 ? row - 2 : 0;
  const std::uint64_t row_hi = std::min(row + 2, area.height - 1);
  float ratio = 1.0f;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  // Eight pairs at a time are passed over while none of them is an edge: the ratio only
  // grows, so a pair that is no edge at the group's first ratio is none later either.
  const std::uint16_t* line = photosites.data() + (area.top + row) * row_stride + area.left;
#endif
  for (std::uint64_t col = first_col; col + 2 < area.width; col += 2) {
#if defined(__x86_64__)
    if (avx2 && (col - first_col) % 16 == 0) {
      while (col + 18 <= area.width && !any_edge_avx2(line + col, black, threshold, ratio)) col += 16;
      if (col + 2 >= area.width) break;
    }
#endif
    const float a = level(row, col);
    const float b = level(row, col + 2);
    if (!(a > 0.0f && b > 0.0f)) continue;
    const float hi = std::max(a, b);
    const float lo = std::min(a, b);
    if (!(hi > threshold && hi > ratio * lo)) continue;
    const std::uint64_t col_lo = col >= 4 ? col - 4 : 0;
    const std::uint64_t col_hi = std::min(col + 4, area.width - 1);
    bool unclipped = true;
    for (std::uint64_t r = row_lo; unclipped && r <= row_hi; ++r)
      for (std::uint64_t c = col_lo; unclipped && c <= col_hi; ++c) unclipped = level(r, c) < range;
    if (unclipped) ratio = hi / lo;
  }
  return ratio;
}

std::optional<float> estimate_capture_radius(std::span<const std::uint16_t> photosites, std::uint64_t row_stride,
                                             const VisibleArea& area, float black, float white, std::uint8_t pattern) {
  const float range = white - black;
  const float threshold = range * 0.015259022f;  // 1000 / 65535 of the range
  if (area.height < 9) return std::nullopt;
  const bool red_first_on_even = pattern == 0 || pattern == 1;
  const float m = tbb::parallel_reduce(
      tbb::blocked_range<std::uint64_t>(4, area.height - 4), 1.0f,
      [&](const tbb::blocked_range<std::uint64_t>& rows, float running) {
        for (std::uint64_t row = rows.begin(); row != rows.end(); ++row) {
          const std::uint64_t first = (row % 2 == 0) == red_first_on_even ? 0 : 1;
          const float v = edge_ratio_row(photosites, row_stride, area, row, first, black, threshold, range);
          if (v > running) running = v;
        }
        return running;
      },
      [](float a, float b) { return std::max(a, b); });
  if (!(m > 1.0f)) return std::nullopt;
  const float radius = std::sqrt(1.0f / std::log(m));
  if (!std::isfinite(radius)) return std::nullopt;
  return std::min(radius, 2.0f);
}

namespace {

// AAHD develops the three rows and columns nearest each edge of the frame wrongly: on a
// smooth picture their colours are off by up to a half at the edge, a fifth one in and a
// tenth two in.
constexpr std::uint64_t kAahdEdge = 3;

// Each pixel of LibRaw's processed image less than `edge` from an edge of the frame takes
// the colour of the nearest pixel that far in.
void mend_frame_edges(std::uint16_t (*image)[4], std::uint64_t width, std::uint64_t height, std::uint64_t edge) {
  if (width <= 2 * edge || height <= 2 * edge) return;
  auto inside = [&](std::uint64_t v, std::uint64_t size) { return std::clamp(v, edge, size - 1 - edge); };
  auto mend = [&](std::uint64_t row, std::uint64_t col) {
    const std::uint64_t from = inside(row, height) * width + inside(col, width);
    std::copy(std::begin(image[from]), std::end(image[from]), image[row * width + col]);
  };
  for (std::uint64_t row = 0; row < height; ++row) {
    const bool whole = row < edge || row + edge >= height;
    if (whole) {
      for (std::uint64_t col = 0; col < width; ++col) mend(row, col);
      continue;
    }
    for (std::uint64_t col = 0; col < edge; ++col) {
      mend(row, col);
      mend(row, width - 1 - col);
    }
  }
}

// The colour of the photosite at (row, col) in LibRaw's layout word: eight rows of two.
unsigned filter_colour(std::uint32_t filters, unsigned row, unsigned col) {
  return (filters >> ((((row << 1) & 14) | (col & 1)) << 1)) & 3u;
}

// What LibRaw's development divides by or takes its steps from, checked before it runs:
// it divides by some of these values in integers and loops on others, so that a zero
// among them ends the program or never ends. The multipliers it takes (the user's when
// given, else the daylight ones, with LibRaw's own stand-ins for a missing second green
// or fourth colour) are brought to a largest of 1, as LibRaw brings them itself when they
// are not tiny; that changes no development, and keeps tiny ones from every division.
// The colour facts are read from, and the multipliers set in, the copy that LibRaw's
// processing starts from.
Status check_development_input(libraw_data_t& d) {
  const int colours = d.idata.colors;
  if (colours < 1 || colours > 4) return fail(fmt::format("the file describes {} colours", colours));

  const std::uint32_t filters = d.idata.filters;
  if (filters >= 1000 || filters == 9) {
    std::array<bool, 4> seen{};
    if (filters == 9) {
      for (const auto& row : d.idata.xtrans)
        for (const char c : row)
          if (c >= 0 && c < 4) seen[static_cast<unsigned>(c)] = true;
    } else {
      for (unsigned row = 0; row < 8; ++row)
        for (unsigned col = 0; col < 2; ++col) seen[filter_colour(filters, row, col)] = true;
      if (colours == 3) seen[1] = seen[1] || seen[3];  // the second green
    }
    for (int c = 0; c < colours; ++c)
      if (!seen[static_cast<unsigned>(c)])
        return fail(fmt::format("the colour filter pattern has no photosite of colour {} of its {}", c + 1, colours));
  }

  const libraw_colordata_t& colour = d.rawdata.color;
  std::uint64_t pattern_black = 0;
  const std::uint64_t cells = std::uint64_t{colour.cblack[4]} * colour.cblack[5];
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(cells, LIBRAW_CBLACK_SIZE - 6); ++i)
    pattern_black = std::max<std::uint64_t>(pattern_black, colour.cblack[6 + i]);
  for (int c = 0; c < 4; ++c) {
    const std::uint64_t black = std::uint64_t{colour.black} + colour.cblack[c] + pattern_black;
    if (black >= colour.maximum)
      return fail(fmt::format("the black level {} is not below the white level {}", black, colour.maximum));
  }

  float* given = d.params.user_mul[0] != 0.0f ? d.params.user_mul : d.rawdata.color.pre_mul;
  std::array<float, 4> mul{given[0], given[1], given[2], given[3]};
  if (mul[1] == 0.0f) mul[1] = 1.0f;
  if (mul[3] == 0.0f) mul[3] = colours < 4 ? mul[1] : 1.0f;
  const auto usable = [](float m) { return std::isfinite(m) && m > 0.0f; };
  const float largest = *std::max_element(mul.begin(), mul.end());
  const float smallest = *std::min_element(mul.begin(), mul.end());
  // LibRaw's integer steps take a colour's multiplier down to 1/32000 of the largest;
  // those of real files lie within a few times of one another.
  constexpr float kWidestSpread = 1000.0f;
  if (!std::all_of(mul.begin(), mul.end(), usable) || !(smallest * kWidestSpread >= largest))
    return fail(fmt::format("the white balance multipliers {:g} {:g} {:g} {:g} are not usable", mul[0], mul[1],
                            mul[2], mul[3]));
  for (int c = 0; c < 4; ++c) given[c] /= largest;

  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < colours; ++c)
      if (!std::isfinite(colour.rgb_cam[k][c])) return fail("the colour matrix is not finite");
  return {};
}

}  // namespace

namespace {
Result<LibrawFrame> libraw_develop(const Source& source, std::uint8_t highlights, bool half_size,
                                   const DemosaicParams& params, InterpolationMode interpolation,
                                   std::uint64_t budget, bool camera_balance);
}  // namespace

Result<LibrawFrame> libraw_develop(std::span<const std::byte> bytes, std::uint8_t highlights, bool half_size,
                                   const DemosaicParams& params, InterpolationMode interpolation,
                                   std::uint64_t budget, bool camera_balance) {
  return libraw_develop(Source{bytes}, highlights, half_size, params, interpolation, budget, camera_balance);
}

Result<LibrawFrame> libraw_develop(const FileSource& file, std::uint8_t highlights, bool half_size,
                                   const DemosaicParams& params, InterpolationMode interpolation,
                                   std::uint64_t budget, bool camera_balance) {
  return libraw_develop(Source{file}, highlights, half_size, params, interpolation, budget, camera_balance);
}

namespace {

Result<LibrawFrame> libraw_develop(const Source& source, std::uint8_t highlights, bool half_size,
                                   const DemosaicParams& params, InterpolationMode interpolation,
                                   std::uint64_t budget, bool camera_balance) {
  Handle h;
  if (!h) return fail("Failed to initialize LibRaw");
  if (Status opened = h.open(source); !opened) return fail(opened.error());
  const std::uint64_t developed_width = half_size ? (h->sizes.width + 1) / 2 : h->sizes.width;
  const std::uint64_t developed_height = half_size ? (h->sizes.height + 1) / 2 : h->sizes.height;
  if (Status fits = check_render_size(developed_width, developed_height, budget); !fits)
    return fail(fits.error());
  if (const int rc = h.unpack(0.5f); rc != LIBRAW_SUCCESS)
    return fail(fmt::format("libraw_unpack failed: {}", error_text(rc)));
  libraw_data_t& d = *h.get();

  LibrawFrame frame;
  frame.auto_algorithm = half_size ? kNoAlgorithm : auto_algorithm_of(d, params.four_color_rgb);
  const std::uint8_t pattern = is_colour_mosaic(d) ? pattern_from_filters(d.idata.filters) : cfa::Pattern::kNotBayer;
  if (d.idata.colors == 3 && d.rawdata.raw_image && d.idata.is_foveon == 0 && pattern != cfa::Pattern::kNotBayer &&
      d.sizes.width >= 16 && d.sizes.height >= 16) {
    const std::uint64_t stride = d.sizes.raw_pitch / 2;
    const std::span<const std::uint16_t> raw(d.rawdata.raw_image, stride * d.sizes.raw_height);
    frame.capture_radius = estimate_capture_radius(raw, stride, area_of(d), static_cast<float>(d.color.black),
                                                   static_cast<float>(d.color.maximum), pattern);
  }
  frame.colour = usable_colour(d.color);
  const CameraColour all_colour = colour_of(d.color);

  libraw_output_params_t& p = d.params;
  p.gamm[0] = 1.0;
  p.gamm[1] = 1.0;
  p.no_auto_bright = 1;
  p.output_bps = 16;
  p.output_color = 4;  // ProPhoto RGB, the working space (3 is Adobe Wide Gamut RGB)
  p.use_auto_wb = 0;
  p.use_camera_wb = 0;
  // A camera balance goes in as the user's multipliers: the as-shot ones checked usable.
  const bool camera_balanced = camera_balance && frame.colour;
  for (int c = 0; c < 4; ++c) p.user_mul[c] = camera_balanced ? frame.colour->cam_mul[c] : 0.0f;
  p.half_size = half_size ? 1 : 0;
  p.highlight = highlights == 0 ? 0 : highlights == 1 ? 2 : 3;
  // Without headroom, each colour clips where the as-shot white reaches it, as the own
  // development clips: LibRaw scales by the largest multiplier so that nothing clips at its
  // own white, the photosites are clamped at those levels before the demosaic, and the
  // output is scaled back. Balanced with the as-shot multipliers, every colour clips at
  // its own white already.
  const raw_processing::WhiteBalanceFacts wb{camera_balanced ? frame.colour->cam_mul : all_colour.pre_mul,
                                             all_colour.rgb_cam,
                                             static_cast<std::uint32_t>(std::max(d.idata.colors, 0)),
                                             frame.colour ? frame.colour->cam_mul : std::array<float, 4>{}};
  std::optional<std::array<std::uint16_t, 4>> photosite_ceiling;
  float rescale = 1.0f;
  std::array<float, 3> output_ceiling = {1.0f, 1.0f, 1.0f};
  if (highlights == 0 && frame.colour && d.idata.colors == 3) {
    const auto plane = raw_processing::plane_ceilings(wb, 0);
    // The smallest multiplier over the largest: LibRaw's scale over the own development's.
    const float scale = raw_processing::gains(wb, 1)[1] / raw_processing::gains(wb, 0)[1];
    if (plane != std::array<float, 3>{1.0f, 1.0f, 1.0f} && scale > 0.0f && scale <= 1.0f) {
      std::array<std::uint16_t, 4> levels{};
      for (int c = 0; c < 4; ++c) {
        const long level = std::lround(plane[c == 3 ? 1 : c] * scale * 65535.0f);
        levels[c] = static_cast<std::uint16_t>(std::clamp(level, 0L, 65535L));
      }
      photosite_ceiling = levels;
      rescale = 1.0f / scale;
      output_ceiling = raw_processing::output_ceilings(wb, 0);
      p.highlight = 1;
    }
  }
  p.user_qual = user_qual_of(params.algorithm, d.idata.filters, interpolation);
  p.threshold = static_cast<std::uint8_t>(params.algorithm) < static_cast<std::uint8_t>(DemosaicAlgorithm::Dht)
                    ? params.wavelet_threshold
                    : 0.0f;
  p.fbdd_noiserd = static_cast<int>(params.fbdd);
  p.med_passes = passes(params.median_passes);
  p.four_color_rgb = params.four_color_rgb ? 1 : 0;
  frame.aberration_left_out = leaves_aberration_out(params, half_size);
  p.aber[0] = frame.aberration_left_out ? 1.0 : params.ca_red;
  p.aber[2] = frame.aberration_left_out ? 1.0 : params.ca_blue;
  p.green_matching = params.green_matching ? 1 : 0;
  p.adjust_maximum_thr = params.highlight_ceiling;
  p.dcb_iterations = passes(params.dcb_iterations);
  p.dcb_enhance_fl = params.dcb_enhance ? 1 : 0;
  if (Status developable = check_development_input(d); !developable)
    return fail(fmt::format("LibRaw cannot develop this file: {}", developable.error()));
  h.report(0.5f);
  if (const int rc = h.process(0.5f, photosite_ceiling); rc != LIBRAW_SUCCESS)
    return fail(fmt::format("libraw_dcraw_process failed: {}", error_text(rc)));

  frame.colours = static_cast<std::uint32_t>(std::max(d.idata.colors, 0));
  if (d.idata.colors != 3) return fail(fmt::format("decode produced {} colours, expected 3", d.idata.colors));
  if (!d.image) return fail("decode produced no image");

  // The processed image is linear in 0..65535 already: with gamma 1 and no automatic
  // brightening LibRaw applies no output curve. Its `color.curve` is the file's
  // linearisation table (the identity for most formats), which was applied to the
  // photosites while unpacking; mapping the output through it again would bend the
  // tones of every file that carries one.
  const float boost = highlights != 0 ? 2.05f : 1.0f;
  std::vector<float> table(65536);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 65535.0f * boost * rescale;

  const Orientation orientation{d.sizes.flip};
  const std::uint64_t grid_w = d.sizes.width;
  const std::uint64_t grid_h = d.sizes.height;
  const auto [out_w, out_h] = orientation.output_size(grid_w, grid_h);
  const std::uint64_t image_w = h.image_shrunk() ? d.sizes.iwidth : d.sizes.width;
  const std::uint64_t image_h = h.image_shrunk() ? d.sizes.iheight : d.sizes.height;
  if (image_w != grid_w || image_h != grid_h || out_w * out_h != image_w * image_h || out_w == 0 || out_h == 0)
    return fail(fmt::format("{}x{} does not describe the decoded frame", out_w, out_h));

  if (!half_size && params.algorithm == DemosaicAlgorithm::Aahd) mend_frame_edges(d.image, image_w, image_h, kAahdEdge);

  frame.pixels = image_processing::HostFrame::uninitialised(out_w, out_h);
  frame.width = static_cast<std::uint32_t>(out_w);
  frame.height = static_cast<std::uint32_t>(out_h);
  const auto* image = d.image;
  image_processing::HostFrame& out = frame.pixels;
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, out_h), [&](const tbb::blocked_range<std::uint64_t>& rows) {
    for (std::uint64_t row = rows.begin(); row != rows.end(); ++row) {
      auto line = out.row(row);
      for (std::uint64_t col = 0; col < out_w; ++col) {
        const auto [r, c] = orientation.index(row, col, grid_w, grid_h);
        const auto& px = image[r * image_w + c];
        for (int k = 0; k < 3; ++k) line[col * 3 + k] = std::min(table[px[k]], output_ceiling[k] * boost);
      }
    }
  });
  return frame;
}

}  // namespace

}  // namespace talvane::librawload
