#pragma once
// Everything the program asks of LibRaw. Each routine opens its own LibRaw handle on a
// file on disk (read through a stream as LibRaw needs its parts, never whole) or on a
// file's bytes in memory, and closes it before returning, so calls on different threads
// share nothing; a RawFile keeps one handle for a single caller. LibRaw allocates the
// unpacked raw data within the picture budget.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include <filesystem>
#include <functional>

#include "cfa/cfa.hpp"
#include "image_processing/host_frame.hpp"
#include "raw_decode/mosaic.hpp"
#include "raw_decode/orientation.hpp"
#include "settings/params.hpp"
#include "util/memory_budget.hpp"
#include "util/result.hpp"

namespace talvane::librawload {

using cfa::CameraColour;
using raw_decode::Orientation;
using raw_decode::VisibleArea;
using settings::DemosaicAlgorithm;
using settings::DemosaicParams;
using settings::FbddLevel;
using settings::InterpolationMode;

inline constexpr std::uint8_t kNoAlgorithm = 255;

// How far a decode has come: a share from 0 to 1, told on the thread that decodes.
using DecodeProgress = std::function<void(float)>;

// A raw file on disk. Opening it reads nothing unless it is a regular file of at most
// `limit` bytes (a FIFO or a device is never waited on); the errors name the file's size
// and the limit, or are the system's text. `progress`, when given, hears how far the
// unpacking (RawFile::unpack_mosaic: the share of the file read) or the whole of LibRaw's
// development (libraw_develop: reading up to 0.5, its processing stages up to 1) has come.
struct FileSource {
  std::filesystem::path path;
  std::uint64_t limit = file_limit_bytes();
  DecodeProgress progress;
};

// The bytes of a raw file in memory, which must outlive every use, or a file on disk.
using Source = std::variant<std::span<const std::byte>, FileSource>;

// What LibRaw says of a raw file before unpacking it.
struct RawFacts {
  std::optional<CameraColour> colour;  // present only when usable
  std::uint32_t colours = 0;
  std::array<float, 4> pre_mul{};
  std::array<std::array<float, 4>, 3> rgb_cam{};
  VisibleArea area;
  std::int32_t flip = 0;
  std::uint8_t pattern = cfa::Pattern::kNotBayer;
  std::uint8_t auto_algorithm = kNoAlgorithm;
};

struct ShotInfo {
  std::string make;
  std::string model;
  std::string lens;
  std::int64_t timestamp = 0;  // seconds
  float iso = 0.0f;
  float shutter = 0.0f;        // seconds
  float aperture = 0.0f;       // f-number
  float focal_length = 0.0f;   // mm
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t focal_length_35mm = 0;
};

struct EmbeddedJpeg {
  std::vector<std::uint8_t> bytes;
  std::int32_t flip = 0;  // the raw's flip, read before the thumbnail was unpacked
};

// LibRaw's complete development, already turned upright.
struct LibrawFrame {
  std::optional<CameraColour> colour;
  std::uint32_t colours = 0;
  image_processing::HostFrame pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<float> capture_radius;
  std::uint8_t auto_algorithm = kNoAlgorithm;
  // The chromatic-aberration correction asked for was left out: DHT and AAHD scramble a
  // full-size picture that LibRaw corrects so.
  bool aberration_left_out = false;
};

// The 2 x 2 layout index of LibRaw's `filters` word, or 255.
std::uint8_t pattern_from_filters(std::uint32_t filters);

Result<RawFacts> read_raw_facts(std::span<const std::byte> bytes, const DemosaicParams& params);
std::optional<ShotInfo> read_shot_info(std::span<const std::byte> bytes);
std::optional<ShotInfo> read_shot_info(const FileSource& file);
Result<std::optional<EmbeddedJpeg>> read_embedded_jpeg(std::span<const std::byte> bytes);
Result<std::optional<EmbeddedJpeg>> read_embedded_jpeg(const FileSource& file);
std::expected<raw_decode::BayerMosaic, raw_decode::MosaicError> unpack_mosaic(std::span<const std::byte> bytes,
                                                                             const VisibleArea& area,
                                                                             std::uint8_t auto_algorithm);
// One LibRaw handle on a file (or its bytes, which must outlive it): opened (and the file
// parsed) once for the shot information, the facts and the photosites. Unpacking the
// mosaic lets the RawFile's handle go; the shot information and the facts stay. A
// borrowing mosaic points into the frame LibRaw unpacked and keeps the handle open until
// it lets go of its photosites; otherwise it is a copy, and the handle is closed at once.
class RawFile {
 public:
  // The errors of read_raw_facts, and for a file on disk those of opening it.
  static Result<RawFile> open(std::span<const std::byte> bytes);
  static Result<RawFile> open(const FileSource& file);
  RawFile(RawFile&&) noexcept;
  RawFile& operator=(RawFile&&) noexcept;
  ~RawFile();

  const ShotInfo& shot_info() const;
  RawFacts facts(const DemosaicParams& params) const;
  // Once; afterwards the RawFile holds no handle and a second call fails with NoDecoder.
  std::expected<raw_decode::BayerMosaic, raw_decode::MosaicError> unpack_mosaic(const VisibleArea& area,
                                                                               std::uint8_t auto_algorithm,
                                                                               bool borrow = false);

 private:
  struct Opened;
  static Result<RawFile> open_source(const Source& source);
  explicit RawFile(std::unique_ptr<Opened> opened);
  std::unique_ptr<Opened> opened_;
};

// highlights: 0 clip, 1 blend, 2 inpaint. A picture whose render would take more than
// `budget` bytes (check_render_size) is declined before it is unpacked. `camera_balance`
// balances with the camera's as-shot multipliers (when it has usable ones) instead of the
// daylight ones.
Result<LibrawFrame> libraw_develop(std::span<const std::byte> bytes, std::uint8_t highlights, bool half_size,
                                   const DemosaicParams& params, InterpolationMode interpolation,
                                   std::uint64_t budget = picture_budget_bytes(), bool camera_balance = false);
Result<LibrawFrame> libraw_develop(const FileSource& file, std::uint8_t highlights, bool half_size,
                                   const DemosaicParams& params, InterpolationMode interpolation,
                                   std::uint64_t budget = picture_budget_bytes(), bool camera_balance = false);

// The row statistic of the capture-radius estimate: from 1.0, the largest ratio between
// neighbouring same-colour red or blue photosites (two columns apart) at a sharp,
// unclipped edge of row `row`. Reads rows row - 2 .. row + 2 and stays inside the area's
// columns.
float edge_ratio_row(std::span<const std::uint16_t> photosites, std::uint64_t row_stride, const VisibleArea& area,
                     std::uint64_t row, std::uint64_t first_col, float black, float threshold, float range);

// The automatic capture-sharpening radius, sqrt(1 / ln m) for the largest edge ratio m,
// capped at 2; none when no edge shows a ratio above 1.
std::optional<float> estimate_capture_radius(std::span<const std::uint16_t> photosites, std::uint64_t row_stride,
                                             const VisibleArea& area, float black, float white, std::uint8_t pattern);

}  // namespace talvane::librawload
