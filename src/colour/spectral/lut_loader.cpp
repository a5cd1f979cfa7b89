/*
 * Decodes an NPY file held in memory into the float table used for spectral upsampling. Control
 * runs from the lazy global through the embedded file's bytes to the container parser, which reads
 * the magic, version and length and hands the header text to a small recursive reader. The result
 * is then checked for shape, element type, storage order and size before a single element is
 * widened. Errors travel upwards as results; only the lazy global turns one into the end of the
 * program.
 */
#include "spectral/lut_loader.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <limits>
#include <optional>
#include <utility>

#include "embedded/irradiance_xy_tc.hpp"
#include "util/assert.hpp"
#include "util/half.hpp"

namespace talvane::spectral {

namespace {

// A reader of the header dictionary, a Python literal such as
// {'descr': '<f2', 'fortran_order': False, 'shape': (192, 192, 81), }
class HeaderReader {
 public:
  explicit HeaderReader(std::string_view text) : text_(text) {}

  // Keys may come in any order, but each of the three must appear exactly once and no other is
  // accepted. The flags record what was seen, since an empty shape or a False order could not be
  // told from a field left at its default.
  Result<NpyArray> read() {
    NpyArray array;
    bool has_descr = false, has_order = false, has_shape = false;
    if (!take('{')) return fail("the header is not a dictionary");
    while (!take('}')) {
      auto key = string();
      if (!key) return fail("a key of the header dictionary is not a string");
      if (!take(':')) return fail(fmt::format("no ':' after the key '{}'", *key));
      if (*key == "descr") {
        if (std::exchange(has_descr, true)) return fail("the key 'descr' appears twice");
        auto descr = string();
        if (!descr) return fail("'descr' is not a type string");
        array.descr = std::move(*descr);
      } else if (*key == "fortran_order") {
        if (std::exchange(has_order, true)) return fail("the key 'fortran_order' appears twice");
        auto order = boolean();
        if (!order) return fail("'fortran_order' is neither True nor False");
        array.fortran_order = *order;
      } else if (*key == "shape") {
        if (std::exchange(has_shape, true)) return fail("the key 'shape' appears twice");
        auto shape = tuple();
        if (!shape) return fail("'shape' is not a tuple of integers");
        array.shape = std::move(*shape);
      } else {
        return fail(fmt::format("unexpected key '{}' in the header", *key));
      }
      // After a value comes a comma or the closing brace. With a comma the loop condition gets the
      // next look, which is how the trailing comma in "(192, 192, 81), }" is accepted.
      if (!take(',')) {
        if (!take('}')) return fail("the header dictionary is not closed");
        break;
      }
    }
    skip_space();
    if (pos_ != text_.size()) return fail("characters follow the header dictionary");
    if (!has_descr) return fail("the header has no 'descr'");
    if (!has_order) return fail("the header has no 'fortran_order'");
    if (!has_shape) return fail("the header has no 'shape'");
    return array;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  // Consumes c only on a match, though leading blanks are skipped either way, so callers can try
  // one character and then another at the same place.
  bool take(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool take_word(std::string_view word) {
    skip_space();
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Either quote character opens a string and the same one must close it. Backslashes get no
  // special treatment: the text up to the next matching quote is taken as it stands.
  std::optional<std::string> string() {
    skip_space();
    if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"')) return std::nullopt;
    const char quote = text_[pos_++];
    const std::size_t end = text_.find(quote, pos_);
    if (end == std::string_view::npos) return std::nullopt;
    std::string s(text_.substr(pos_, end - pos_));
    pos_ = end + 1;
    return s;
  }

  std::optional<bool> boolean() {
    if (take_word("True")) return true;
    if (take_word("False")) return false;
    return std::nullopt;
  }

  std::optional<std::size_t> integer() {
    skip_space();
    std::size_t value = 0;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const std::size_t digit = static_cast<std::size_t>(text_[pos_] - '0');
      // Tests before multiplying, so the value cannot wrap: value * 10 + digit fits exactly when
      // value <= (max - digit) / 10. A wrapped dimension could otherwise pass for a small,
      // plausible one.
      if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return value;
  }

  // (), (n,) or (n, m, ...), with an optional trailing comma.
  std::optional<std::vector<std::size_t>> tuple() {
    if (!take('(')) return std::nullopt;
    std::vector<std::size_t> values;
    while (!take(')')) {
      auto n = integer();
      if (!n) return std::nullopt;
      values.push_back(*n);
      // A number without a comma after it must be the last, so "(192 192)" is refused, while
      // "(192,)" returns to the loop and closes there.
      if (!take(',')) {
        if (!take(')')) return std::nullopt;
        break;
      }
    }
    return values;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Starts at the last byte, the most significant one: the bytes 0x76 0x01 give 0x01, then 0x0176 =
// 374.
std::size_t little_endian(std::span<const std::uint8_t> bytes) {
  std::size_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

Result<NpyArray> parse_npy(std::span<const std::uint8_t> bytes) {
  constexpr std::string_view magic = "\x93NUMPY";
  // Asks for two bytes beyond the six of the magic, so that the version bytes at 6 and 7 can be
  // read below.
  if (bytes.size() < magic.size() + 2 || std::string_view(reinterpret_cast<const char*>(bytes.data()), magic.size()) != magic)
    return fail("not an NPY file (no magic string)");
  const unsigned major = bytes[6], minor = bytes[7];
  // Version 1 stores the header length in 2 bytes, versions 2 and 3 in 4.
  std::size_t length_bytes = 0;
  if (major == 1) {
    length_bytes = 2;
  } else if (major == 2 || major == 3) {
    length_bytes = 4;
  } else {
    return fail(fmt::format("unsupported NPY format version {}.{}", major, minor));
  }
  const std::size_t start = 8 + length_bytes;
  if (bytes.size() < start) return fail("the header is truncated");
  const std::size_t header_length = little_endian(bytes.subspan(8, length_bytes));
  // Compares with what is left after the prefix instead of adding start to a length taken from the
  // file; the subtraction cannot wrap because the size was checked against start just above.
  if (bytes.size() - start < header_length) return fail("the header is truncated");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + start, header_length);
  auto array = HeaderReader(text).read();
  if (!array) return array;
  array->data = bytes.subspan(start + header_length);
  return array;
}

Result<SpectralLut> spectral_lut_from_npy(std::span<const std::uint8_t> bytes) {
  auto array = parse_npy(bytes);
  if (!array) return fail(fmt::format("Failed to parse embedded NPY file: {}", array.error()));
  const std::vector<std::size_t> expected{SPECTRAL_LUT_NODES, SPECTRAL_LUT_NODES, SPECTRAL_LUT_BANDS};
  if (array->shape != expected) return fail(fmt::format("Unexpected LUT shape: [{}]", fmt::join(array->shape, ", ")));
  if (array->descr != "<f2")
    return fail(fmt::format("Failed to read LUT data: the elements are '{}', not '<f2'", array->descr));
  // Storage order is read as row-major; a column-major file would come out transposed.
  if (array->fortran_order) return fail("Failed to read LUT data: the elements are in Fortran order");
  const std::size_t count = SPECTRAL_LUT_NODES * SPECTRAL_LUT_NODES * SPECTRAL_LUT_BANDS;
  // The size must match exactly, 2,985,984 elements or 5,971,968 bytes, so the loop below needs no
  // bounds check and trailing bytes are refused too.
  if (array->data.size() != count * 2)
    return fail(fmt::format("Failed to read LUT data: {} bytes of elements, expected {}", array->data.size(), count * 2));
  std::vector<float> values(count);
  for (std::size_t n = 0; n < count; ++n) {
    // Assembles the low byte first, whatever the byte order of the machine: 0x00 0x3C becomes
    // 0x3C00, which is 1.0 in half precision.
    const auto bits = static_cast<std::uint16_t>(array->data[2 * n] | (array->data[2 * n + 1] << 8));
    values[n] = half_bits_to_float(bits);
  }
  return SpectralLut(SPECTRAL_LUT_NODES, SPECTRAL_LUT_NODES, SPECTRAL_LUT_BANDS, std::move(values));
}

Result<SpectralLut> load_embedded_lut(std::string_view name) {
  if (name != SPECTRAL_LUT_FILE) return fail("LUT file not found in embedded assets");
  return spectral_lut_from_npy(embedded::IRRADIANCE_XY_TC.bytes());
}

Result<SpectralLut> load_spectral_lut() { return load_embedded_lut(SPECTRAL_LUT_FILE); }

namespace {

SpectralLut load_or_stop() {
  auto loaded = load_spectral_lut();
  if (!loaded) fatal(fmt::format("Failed to load Quorvel2025 spectral LUT: {}", loaded.error()));
  return std::move(*loaded);
}

}  // namespace

// Constant initialisation stores just the function pointer, so other static objects can refer to
// this one whatever the order of their own initialisation.
constinit const Lazy<SpectralLut> SPECTRAL_LUT{&load_or_stop};

}  // namespace talvane::spectral
