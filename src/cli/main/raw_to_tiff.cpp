/*
 * Develops a camera raw file and stores the result as a float TIFF. convert_raw_to_tiff checks the
 * paths, develops the picture, prints its statistics and passes the samples to write_float_tiff
 * inside an atomic file write. write_float_tiff first asks float_tiff_layout for the position of
 * every piece, then writes the pieces strictly in that order without seeking. The two must
 * therefore agree byte for byte: a piece added or resized in one needs the same change in the
 * other, or the directory points to the wrong places.
 */
#include "main/raw_to_tiff.hpp"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "imageload/imageload.hpp"
#include "util/atomic_file.hpp"

namespace talvane::main {

namespace {

constexpr std::uint64_t kStripTarget = 1000000;  // bytes a strip should about hold
// Three channels of four-byte floats.
constexpr std::uint64_t kBytesPerPixel = 12;
// Byte order mark (2), the number 42 (2) and the directory's offset (4).
constexpr std::uint64_t kHeaderBytes = 8;
// Must equal the number of entry calls in write_float_tiff: it sizes the directory in the layout
// and is also written as the directory's count.
constexpr std::uint16_t kEntries = 14;

// Field type codes of the TIFF format; a SHORT takes 2 bytes, a LONG 4 and a RATIONAL 8.
enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5 };

// Collects header and directory bytes in memory, low byte first whatever the host's order: u16(32)
// appends 0x20, 0x00.
class Bytes {
 public:
  void u16(std::uint16_t v) {
    data_.push_back(static_cast<std::uint8_t>(v));
    data_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Twelve bytes, the size the layout reckons per entry. `value` holds the data itself when it
  // fits in four bytes, otherwise its offset in the file.
  void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  }
  // A SHORT value held in the directory entry: left-justified, the rest zero.
  void short_entry(std::uint16_t tag, std::uint16_t value) { entry(tag, kShort, 1, value); }
  const std::vector<std::uint8_t>& data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// Zero bytes succeed without a call; a short write fails with the text of errno.
Status put(std::FILE* out, const void* data, std::size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, out) != size) return fail(std::strerror(errno));
  return {};
}

// Rust's float text: "NaN", "inf", "-inf", else fixed with six decimals.
std::string six_decimals(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{:.6f}", v);
}

}  // namespace

Result<FloatTiffLayout> float_tiff_layout(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return fail(fmt::format("a {}x{} picture has nothing to write", width, height));
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // Width is bounded before it is multiplied, so the row size is exact in 64 bits.
  if (width > kLimit || height > kLimit || width * kBytesPerPixel > kLimit)
    return fail(fmt::format("a {}x{} picture is too large for a TIFF with 32-bit offsets", width, height));
  const std::uint64_t row_bytes = width * kBytesPerPixel;
  // Rounded up, so a strip holds at least one row however wide the picture. A 6000-pixel row takes
  // 72000 bytes, which gives 14 rows or 1008000 bytes a strip; a height of 4000 then needs 286
  // strips.
  const std::uint64_t rows_per_strip = (kStripTarget + row_bytes - 1) / row_bytes;
  const std::uint64_t strips = (height + rows_per_strip - 1) / rows_per_strip;
  const std::uint64_t bits_at = kHeaderBytes + 16 + row_bytes * height;  // after the rationals and strips
  // BitsPerSample is three SHORTs, 6 bytes, and SampleFormat after it is as long.
  const std::uint64_t format_at = bits_at + 6;
  // A single strip needs no arrays, as its offset and byte count fit in their entries. A 100x50
  // picture has 60000 bytes of samples, so bits_at is 60024, format_at 60030 and directory_at
  // 60036.
  const std::uint64_t offsets_at = strips > 1 ? format_at + 6 : 0;
  const std::uint64_t counts_at = strips > 1 ? offsets_at + 4 * strips : 0;
  const std::uint64_t directory_at = strips > 1 ? counts_at + 4 * strips : format_at + 6;
  FloatTiffLayout layout;
  // Entry count, entries and the offset of the next directory: 2 + 168 + 4 = 174 bytes.
  layout.file_bytes = directory_at + 2 + 12 * kEntries + 4;
  // Checked before the offsets are narrowed to 32 bits below.
  if (layout.file_bytes > kLimit)
    return fail(fmt::format("a {}x{} picture needs {} bytes, more than a TIFF with 32-bit offsets can address",
                            width, height, layout.file_bytes));
  layout.rows_per_strip = static_cast<std::uint32_t>(rows_per_strip);
  for (std::uint64_t s = 0; s < strips; ++s) {
    // The last strip takes the rows that are left: with 4000 rows at 14 a strip, strip 285 starts
    // at row 3990 and holds 10.
    const std::uint64_t rows = std::min(rows_per_strip, height - s * rows_per_strip);
    layout.strip_offsets.push_back(static_cast<std::uint32_t>(kHeaderBytes + 16 + s * rows_per_strip * row_bytes));
    layout.strip_bytes.push_back(static_cast<std::uint32_t>(rows * row_bytes));
  }
  layout.bits_at = static_cast<std::uint32_t>(bits_at);
  layout.format_at = static_cast<std::uint32_t>(format_at);
  layout.offsets_at = static_cast<std::uint32_t>(offsets_at);
  layout.counts_at = static_cast<std::uint32_t>(counts_at);
  layout.directory_at = static_cast<std::uint32_t>(directory_at);
  return layout;
}

// Offsets count from the start of the file, so `out` must stand at its beginning. A refused size
// or sample count returns before a byte is written.
Status write_float_tiff(std::FILE* out, std::uint32_t width, std::uint32_t height, std::span<const float> samples) {
  auto layout = float_tiff_layout(width, height);
  if (!layout) return fail(layout.error());
  // The strip loop computes its pointers from width and height alone; this test keeps them inside
  // `samples`.
  if (samples.size() != std::size_t{width} * height * 3)
    return fail(fmt::format("{} samples do not fill a {}x{} picture", samples.size(), width, height));
  static_assert(std::endian::native == std::endian::little, "the TIFF samples are written as they lie in memory");

  Bytes head;
  head.u16(0x4949);  // "II"
  head.u16(42);
  head.u32(layout->directory_at);
  for (int i = 0; i < 2; ++i) {  // XResolution, YResolution: 1/1
    head.u32(1);
    head.u32(1);
  }
  if (auto s = put(out, head.data().data(), head.data().size()); !s) return s;

  const std::size_t row_values = std::size_t{width} * 3;
  for (std::size_t s = 0; s < layout->strip_offsets.size(); ++s) {
    const std::size_t first_row = s * layout->rows_per_strip;
    const std::size_t bytes = layout->strip_bytes[s];
    // The pointer advances in floats, while the strip's length is in bytes.
    if (auto st = put(out, samples.data() + first_row * row_values, bytes); !st) return st;
  }

  const std::size_t strips = layout->strip_offsets.size();
  Bytes tail;
  for (int i = 0; i < 3; ++i) tail.u16(32);  // BitsPerSample
  for (int i = 0; i < 3; ++i) tail.u16(3);   // SampleFormat: IEEE float
  // The same condition as in the layout, and the same order: offsets first, then byte counts.
  if (strips > 1) {
    for (auto v : layout->strip_offsets) tail.u32(v);
    for (auto v : layout->strip_bytes) tail.u32(v);
  }
  const auto count = static_cast<std::uint32_t>(strips);
  // Entries must stay in ascending tag order, as TIFF requires.
  tail.u16(kEntries);
  tail.entry(256, kLong, 1, width);
  tail.entry(257, kLong, 1, height);
  // Three SHORTs do not fit in the four-byte value field, so the entry points to them; tag 339
  // does the same.
  tail.entry(258, kShort, 3, layout->bits_at);
  tail.short_entry(259, 1);  // no compression
  tail.short_entry(262, 2);  // RGB
  // With one strip the field holds the strip's offset itself, with more the position of the offset
  // array. Tag 279 follows the same rule.
  tail.entry(273, kLong, count, strips > 1 ? layout->offsets_at : layout->strip_offsets[0]);
  tail.short_entry(277, 3);
  tail.entry(278, kLong, 1, layout->rows_per_strip);
  tail.entry(279, kLong, count, strips > 1 ? layout->counts_at : layout->strip_bytes[0]);
  // The two rationals lie straight after the header, at 8 and 16.
  tail.entry(282, kRational, 1, static_cast<std::uint32_t>(kHeaderBytes));
  tail.entry(283, kRational, 1, static_cast<std::uint32_t>(kHeaderBytes + 8));
  tail.short_entry(296, 1);  // no resolution unit
  tail.short_entry(317, 1);  // no predictor
  tail.entry(339, kShort, 3, layout->format_at);
  tail.u32(0);  // no next directory
  return put(out, tail.data().data(), tail.data().size());
}

int convert_raw_to_tiff(const std::filesystem::path& input, const std::filesystem::path& output, std::ostream& out,
                        std::ostream& err) {
  out << "Converting RAW to TIFF:\n";
  out << fmt::format("  Input:  {}\n", input.string());
  out << fmt::format("  Output: {}\n", output.string());
  out << "\nLoading RAW file...\n";

  struct stat st {};
  if (::stat(input.c_str(), &st) != 0) {
    err << fmt::format("ERROR: Input file does not exist: {}\n", input.string());
    return 1;
  }
  // The TIFF replaces the output file whole: naming the raw file itself would lose it.
  std::error_code ec;
  // An output that does not exist yet matches nothing, so the conversion goes on.
  if (std::filesystem::equivalent(input, output, ec) && !ec) {
    err << fmt::format("ERROR: The output path is the input file: {}\n", output.string());
    return 1;
  }

  imageload::LoadOptions load;
  load.demosaic.algorithm = imageload::DemosaicAlgorithm::Rcd;
  load.highlights = imageload::kHighlightsOff;
  load.resolution = imageload::ResolutionMode::Full;
  load.interpolation = imageload::InterpolationMode::Draft;
  load.gpu = true;
  // The development balances with the camera's as-shot multipliers (the smallest 1) before
  // the demosaic, which clips every colour at 1.0 together.
  load.camera_balance = true;
  const imageload::DevelopOptions develop;
  auto developed = imageload::load_and_develop(input, load, develop, nullptr);
  if (!developed) {
    err << fmt::format("ERROR: {}\n", developed.error());
    return 1;
  }
  const std::uint32_t width = developed->develop->width(), height = developed->develop->height();
  out << fmt::format("  Dimensions: {}x{}\n", width, height);

  // A file without a camera balance was developed for daylight.
  const bool camera_balance = developed->decode && developed->decode->white_balance;
  // Drops the decode before the samples are taken out; the white balance flag had to be read
  // first.
  developed->decode.reset();
  // Tries to take the pixels over without a copy. If that is not possible the development stays in
  // place and the next line clones its frame.
  auto owned = imageload::Develop::release_host(std::move(developed->develop));
  const film_simulation::HostFrame picture = owned ? std::move(*owned) : developed->develop->host()->clone();
  const auto samples = std::span<const float>(picture.values());
  float lowest = std::numeric_limits<float>::infinity();
  float highest = -std::numeric_limits<float>::infinity();
  float sum = 0.0f;
  for (float v : samples) {
    // NaN samples are kept out of the range but not out of the sum, so a single one makes the mean
    // print as NaN. If every sample is NaN the range stays at its start values, "inf" and "-inf".
    if (!std::isnan(v)) {
      lowest = std::fmin(lowest, v);
      highest = std::fmax(highest, v);
    }
    sum += v;
  }
  const float mean = sum / static_cast<float>(samples.size());
  out << "\nImage statistics:\n";
  out << fmt::format("  Range: [{}, {}]\n", six_decimals(lowest), six_decimals(highest));
  out << fmt::format("  Mean:  {}\n", six_decimals(mean));
  out << "\nSaving TIFF...\n";
  out.flush();

  // Set once the callback has a file to write to. A failure with the flag still false is reported
  // as a file that could not be created, a later one as a failed write.
  bool writing = false;
  const Status written = write_file_atomically(output, [&](std::FILE* file) -> Status {
    writing = true;
    // Has to come before the first write, since setvbuf is only valid on a stream that has not
    // been used yet.
    std::setvbuf(file, nullptr, _IOFBF, 8192);
    if (Status tiff = write_float_tiff(file, width, height, samples); !tiff)
      return fail(fmt::format("cannot write {}: {}", output.string(), tiff.error()));
    return {};
  });
  if (!written) {
    err << (writing ? fmt::format("ERROR: Failed to write TIFF: {}\n", written.error())
                    : fmt::format("ERROR: Failed to create output file: {}\n", written.error()));
    return 1;
  }

  out << "✓ Done!\n";
  out << "\nOutput file:\n";
  out << "  Format: TIFF 32-bit float\n";
  out << "  Color space: ProPhoto RGB (linear)\n";
  out << (camera_balance ? "  White balance: Camera\n" : "  White balance: Daylight (the file carries no camera balance)\n");
  out << "\nReady for any tool that reads linear ProPhoto RGB:\n";
  out << "  input colour space: ProPhoto RGB\n";
  out << "  input transfer decoding: off  # Already linear\n";
  return 0;
}

}  // namespace talvane::main
