/*
 * Assembles a DNG in one growing byte vector, where a position in the vector is the file offset.
 * Helpers turn values into `Entry` records, an `IfdWriter` collects them and writes a directory,
 * and `write_dng` sets the order. A directory must be finished before another can point at it,
 * because `finish` yields its offset: EXIF first, then the raw frame, then the preview's directory
 * if there is one. Strips are cut before their directory is written, since it holds their sizes.
 */
#include "support/dng_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace talvane::testing {

namespace {

enum Type : std::uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SRational = 10 };

// One directory field. `count` is the number of values, not bytes: three shorts have count 3 and
// six bytes of `value`.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // little-endian, count x size of type
};

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that already exist; the vector is not grown, so `at + 3` must lie inside
// it.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Entry shorts(std::uint16_t tag, const std::vector<std::uint16_t>& v) {
  Entry e{tag, Short, static_cast<std::uint32_t>(v.size()), {}};
  for (auto x : v) put16(e.value, x);
  return e;
}

Entry longs(std::uint16_t tag, const std::vector<std::uint32_t>& v) {
  Entry e{tag, Long, static_cast<std::uint32_t>(v.size()), {}};
  for (auto x : v) put32(e.value, x);
  return e;
}

Entry bytes(std::uint16_t tag, const std::vector<std::uint8_t>& v) {
  return Entry{tag, Byte, static_cast<std::uint32_t>(v.size()), v};
}

Entry ascii(std::uint16_t tag, const std::string& s) {
  // The count includes the closing NUL: "Talvane" has count 8.
  Entry e{tag, Ascii, static_cast<std::uint32_t>(s.size() + 1), {s.begin(), s.end()}};
  e.value.push_back(0);
  return e;
}

// Each value over 1,000,000, or over the largest power of ten that leaves room for it; a
// NaN is written 0/0 and an infinity 1/0 (-1/0), as a damaged file may hold them.
Entry rationals(std::uint16_t tag, const std::vector<double>& v, bool is_signed) {
  Entry e{tag, static_cast<std::uint16_t>(is_signed ? SRational : Rational), static_cast<std::uint32_t>(v.size()), {}};
  const double top = is_signed ? 2147483647.0 : 4294967295.0;
  for (double x : v) {
    double denominator = 1000000.0;
    double n = 0.0;
    if (std::isnan(x)) {
      denominator = 0.0;
    } else if (std::isinf(x)) {
      n = x > 0 ? 1.0 : -1.0;
      denominator = 0.0;
    } else {
      while (denominator > 1.0 && std::fabs(x) * denominator > top) denominator /= 10.0;
      // 0.008 becomes 8000/1000000. An unsigned 5000 would need 5000000000, above `top`, so one
      // division gives 500000000/100000.
      n = std::round(x * denominator);
    }
    // A negative value goes through int32_t to get its two's complement bits, as converting a
    // negative double straight to an unsigned type is undefined: -1.0 is stored as 0xFFF0BDC0 over
    // 1000000.
    put32(e.value, is_signed ? static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) : static_cast<std::uint32_t>(n));
    put32(e.value, static_cast<std::uint32_t>(denominator));
  }
  return e;
}

// Strips go to the end of the file, after every directory (as cameras lay files out), so
// a file cut short loses picture data first. Their offsets are patched in at the end.
struct StripSet {
  std::vector<std::vector<std::uint8_t>> strips;
  std::size_t offsets_at = 0;  // file offset of the StripOffsets values
};

// One IFD whose out-of-line values are appended to `file` ahead of it.
class IfdWriter {
 public:
  explicit IfdWriter(std::vector<std::uint8_t>& file) : file_(file) {}

  void add(Entry e) { entries_.push_back(std::move(e)); }

  // StripOffsets (patched later), RowsPerStrip and StripByteCounts for `strips`.
  void add_strips(StripSet& set, std::uint32_t rows_per_strip) {
    std::vector<std::uint32_t> counts;
    for (const auto& s : set.strips) counts.push_back(static_cast<std::uint32_t>(s.size()));
    add(longs(273, std::vector<std::uint32_t>(set.strips.size(), 0)));
    add(longs(278, {rows_per_strip}));
    add(longs(279, counts));
    // `finish` writes `offsets_at` back through this pointer, so the caller's set must still be
    // alive then.
    strips_ = &set;
  }

  // Writes the directory (entries in tag order); returns its offset.
  std::uint32_t finish() {
    // TIFF wants ascending tags; sorting here lets callers add in any order. It comes first
    // because `value_at` is indexed by sorted position.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::vector<std::size_t> value_at(entries_.size(), 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      // Values of four bytes or fewer go inside the entry itself, further down; their `value_at`
      // stays 0 and is not read.
      if (entries_[i].value.size() <= 4) continue;
      align();
      value_at[i] = file_.size();
      file_.insert(file_.end(), entries_[i].value.begin(), entries_[i].value.end());
    }
    align();
    // Taken after the out-of-line values and the padding, so it is the even offset of the entry
    // count, where a reader starts.
    const auto at = static_cast<std::uint32_t>(file_.size());
    put16(file_, static_cast<std::uint16_t>(entries_.size()));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      put16(file_, e.tag);
      put16(file_, e.type);
      put32(file_, e.count);
      if (e.value.size() > 4) {
        if (e.tag == 273 && strips_) strips_->offsets_at = value_at[i];
        put32(file_, static_cast<std::uint32_t>(value_at[i]));
      } else {
        // A single strip's offset is itself the four-byte value, so the place to patch is inside
        // this entry. Tag, type and count are already written: for an entry starting at 100 that
        // place is 108. With two or more strips the branch above points at the array instead.
        if (e.tag == 273 && strips_) strips_->offsets_at = file_.size();
        std::uint8_t inline_value[4] = {0, 0, 0, 0};
        std::memcpy(inline_value, e.value.data(), e.value.size());
        file_.insert(file_.end(), inline_value, inline_value + 4);
      }
    }
    put32(file_, 0);  // no next IFD
    return at;
  }

  void align() {
    if (file_.size() % 2) file_.push_back(0);
  }

 private:
  std::vector<std::uint8_t>& file_;
  std::vector<Entry> entries_;
  StripSet* strips_ = nullptr;
};

// Call after `finish` has run for this set's directory: until then `offsets_at` is 0 and the
// patches would land on the file header.
void append_strips(std::vector<std::uint8_t>& file, const StripSet& set) {
  for (std::size_t i = 0; i < set.strips.size(); ++i) {
    if (file.size() % 2) file.push_back(0);
    set32(file, set.offsets_at + 4 * i, static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), set.strips[i].begin(), set.strips[i].end());
  }
}

// The shot facts go into an EXIF IFD written ahead of the IFD that points at it.
std::uint32_t write_exif(std::vector<std::uint8_t>& file, const DngShot& s) {
  IfdWriter exif(file);
  exif.add(rationals(33434, {s.exposure_seconds}, false));
  exif.add(rationals(33437, {s.f_number}, false));
  exif.add(shorts(34855, {s.iso}));
  exif.add(ascii(36867, s.date_time));
  exif.add(rationals(37386, {s.focal_length_mm}, false));
  exif.add(shorts(41989, {s.focal_length_35mm}));
  exif.add(ascii(42036, s.lens));
  return exif.finish();
}

// Goes into the directory the header points at: the preview's, or the raw frame's when there is no
// preview.
void add_camera_tags(IfdWriter& ifd, const DngSpec& spec, std::optional<std::uint32_t> exif_at) {
  ifd.add(ascii(271, spec.make));
  ifd.add(ascii(272, spec.model));
  ifd.add(shorts(274, {spec.orientation}));
  ifd.add(bytes(50706, {1, 4, 0, 0}));
  ifd.add(bytes(50707, {1, 1, 0, 0}));
  ifd.add(ascii(50708, spec.make + " " + spec.model));
  ifd.add(rationals(50721, {spec.color_matrix.begin(), spec.color_matrix.end()}, true));
  ifd.add(shorts(50778, {21}));  // CalibrationIlluminant1: D65
  ifd.add(rationals(50728, {spec.as_shot_neutral.begin(), spec.as_shot_neutral.end()}, false));
  if (spec.shot) ifd.add(ascii(306, spec.shot->date_time));
  if (exif_at) ifd.add(longs(34665, {*exif_at}));
}

StripSet raw_strips(const DngSpec& spec) {
  const std::uint32_t channels = spec.layout == DngLayout::Cfa ? 1 : 3;
  // Widened first, so the product does not wrap at 32 bits. The loops below index `samples`
  // without a check and rely on this size.
  const std::size_t expected = std::size_t{spec.width} * spec.height * channels;
  if (spec.samples.size() != expected) throw std::invalid_argument("DNG samples do not fill the frame");
  const std::size_t row_values = std::size_t{spec.width} * channels;
  // Zero would keep the loop below from advancing, so it counts as 1.
  const std::uint32_t rows_per_strip = std::max<std::uint32_t>(spec.rows_per_strip, 1);
  const unsigned bits = spec.bits_per_sample;
  // At 12 bits, rows of 6 values take 72 bits and pass; rows of 5 take 60 bits, not whole bytes,
  // and throw.
  if (bits == 0 || bits > 16 || (bits < 16 && (spec.layout != DngLayout::Cfa || row_values * bits % 8 != 0)))
    throw std::invalid_argument("DNG samples packed below 16 bits fill whole bytes of a mosaic row");
  StripSet set;
  for (std::uint32_t row = 0; row < spec.height; row += rows_per_strip) {
    // The last strip may be shorter: 40 rows in strips of 16 give 16, 16 and 8.
    const std::uint32_t rows = std::min(rows_per_strip, spec.height - row);
    std::vector<std::uint8_t> strip;
    strip.reserve(rows * row_values * 2);
    if (bits == 16) {
      for (std::size_t i = row * row_values; i < (row + rows) * row_values; ++i) put16(strip, spec.samples[i]);
    } else {
      // Packed from the most significant bit, each row starting on a byte.
      std::uint32_t held = 0;
      unsigned count = 0;
      for (std::size_t i = row * row_values; i < (row + rows) * row_values; ++i) {
        // The mask drops sample bits above `bits`. At 12 bits, 0xABC then 0xDEF yield AB with four
        // bits held over, then CD and EF. A row fills whole bytes, so `count` is back at 0 when
        // the next begins and nothing is left to flush.
        held = (held << bits) | (spec.samples[i] & ((1u << bits) - 1));
        count += bits;
        while (count >= 8) {
          count -= 8;
          strip.push_back(static_cast<std::uint8_t>(held >> count));
        }
      }
    }
    set.strips.push_back(std::move(strip));
  }
  return set;
}

void add_raw_tags(IfdWriter& ifd, const DngSpec& spec, StripSet& strips) {
  const bool cfa = spec.layout == DngLayout::Cfa;
  const std::uint16_t channels = cfa ? 1 : 3;
  ifd.add(longs(254, {0}));
  ifd.add(longs(256, {spec.width}));
  ifd.add(longs(257, {spec.height}));
  ifd.add(shorts(258, std::vector<std::uint16_t>(channels, spec.bits_per_sample)));
  ifd.add(shorts(259, {1}));
  ifd.add(shorts(262, {static_cast<std::uint16_t>(cfa ? 32803 : 34892)}));
  ifd.add(shorts(277, {channels}));
  ifd.add(shorts(284, {1}));
  if (cfa) {
    ifd.add(shorts(33421, {2, 2}));
    ifd.add(bytes(33422, {spec.cfa.begin(), spec.cfa.end()}));
    const bool four = std::find(spec.cfa.begin(), spec.cfa.end(), 3) != spec.cfa.end();
    ifd.add(bytes(50710, four ? std::vector<std::uint8_t>{0, 1, 2, 3} : std::vector<std::uint8_t>{0, 1, 2}));
    ifd.add(shorts(50711, {1}));
  }
  if (!spec.linearization.empty()) ifd.add(shorts(50712, spec.linearization));
  ifd.add(shorts(50713, {spec.black_repeat[0], spec.black_repeat[1]}));
  ifd.add(longs(50714, spec.black_level));
  ifd.add(longs(50717, std::vector<std::uint32_t>(channels, spec.white_level)));
  if (spec.active_area) ifd.add(longs(50829, {spec.active_area->begin(), spec.active_area->end()}));
  // Same lower bound of 1 as in `raw_strips`, so the tag matches how the strips were cut.
  ifd.add_strips(strips, std::max<std::uint32_t>(spec.rows_per_strip, 1));
}

}  // namespace

std::vector<std::byte> write_dng(const DngSpec& spec) {
  // Byte order mark, the TIFF number 42, then four bytes held for the first directory's offset,
  // patched once it is known.
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::optional<std::uint32_t> exif_at;
  if (spec.shot) exif_at = write_exif(file, *spec.shot);
  StripSet raw = raw_strips(spec);
  StripSet preview_strip;
  std::uint32_t first = 0;
  if (!spec.preview) {
    IfdWriter ifd(file);
    add_raw_tags(ifd, spec, raw);
    add_camera_tags(ifd, spec, exif_at);
    first = ifd.finish();
  } else {
    IfdWriter raw_ifd(file);
    add_raw_tags(raw_ifd, spec, raw);
    // The preview's directory stores this offset, so the raw one is written first although a
    // reader reaches it second.
    const std::uint32_t raw_at = raw_ifd.finish();

    const DngPreview& p = *spec.preview;
    preview_strip.strips.push_back(p.jpeg);
    IfdWriter ifd(file);
    ifd.add(longs(254, {1}));
    ifd.add(longs(256, {p.width}));
    ifd.add(longs(257, {p.height}));
    ifd.add(shorts(258, {8, 8, 8}));
    ifd.add(shorts(259, {7}));  // JPEG
    ifd.add(shorts(262, {6}));  // YCbCr
    ifd.add(shorts(277, {3}));
    ifd.add(shorts(284, {1}));
    ifd.add_strips(preview_strip, p.height);
    ifd.add(longs(330, {raw_at}));
    add_camera_tags(ifd, spec, exif_at);
    first = ifd.finish();
  }
  set32(file, 4, first);
  // The preview goes ahead of the raw strips, so a cut at the end eats into the raw data first.
  if (!preview_strip.strips.empty()) append_strips(file, preview_strip);
  append_strips(file, raw);
  std::vector<std::byte> out(file.size());
  std::memcpy(out.data(), file.data(), file.size());
  return out;
}

}  // namespace talvane::testing
