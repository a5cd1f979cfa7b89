/*
 * Fills a zeroed buffer with an ICC profile: the header, a table of nine tags, then the tag data.
 * Bytes supplies the big-endian writes, and srgb_icc_profile puts each value at a fixed offset, so
 * the offsets and sizes in the tag table have to agree with where the data is written.
 * srgb_to_linear gives the samples of the one curve that red, green and blue share.
 */
#include "export/srgb_icc.hpp"

#include <cmath>
#include <string_view>

#include "util/assert.hpp"

namespace talvane::export_ {

namespace {

// The buffer starts as zeros, and the profile relies on that for reserved fields, padding and
// string terminators that nothing writes. Offsets are not checked against the size.
class Bytes {
 public:
  explicit Bytes(std::size_t size) : data_(size, 0) {}
  void u16(std::size_t at, std::uint32_t v) {
    data_[at] = static_cast<std::uint8_t>(v >> 8);
    data_[at + 1] = static_cast<std::uint8_t>(v);
  }
  void u32(std::size_t at, std::uint32_t v) {
    u16(at, v >> 16);
    u16(at + 2, v & 0xffff);
  }
  // Reads exactly four characters, so a shorter signature has to be padded with spaces, as in "RGB
  // ".
  void sig(std::size_t at, std::string_view s) {
    for (std::size_t i = 0; i < 4; ++i) data_[at + i] = static_cast<std::uint8_t>(s[i]);
  }
  void text(std::size_t at, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) data_[at + i] = static_cast<std::uint8_t>(s[i]);
  }
  // s15Fixed16Number.
  void fixed(std::size_t at, double v) { u32(at, static_cast<std::uint32_t>(std::lround(v * 65536.0))); }
  void xyz(std::size_t at, double x, double y, double z) {
    fixed(at, x);
    fixed(at + 4, y);
    fixed(at + 8, z);
  }
  std::vector<std::uint8_t> take() { return std::move(data_); }

 private:
  std::vector<std::uint8_t> data_;
};

// The sRGB transfer function (IEC 61966-2-1), code to linear.
double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

constexpr std::uint32_t kCurvePoints = 42;

}  // namespace

std::vector<std::uint8_t> srgb_icc_profile() {
  Bytes b(kSrgbIccSize);
  // Header (ICC.1:2001-04, section 6.1).
  b.u32(0, kSrgbIccSize);
  b.sig(4, "lcms");
  b.u32(8, 0x02100000);
  b.sig(12, "mntr");
  b.sig(16, "RGB ");
  b.sig(20, "XYZ ");
  b.u16(24, 2018);
  b.u16(26, 3);
  b.u16(28, 20);
  b.u16(30, 9);
  b.u16(32, 14);
  b.u16(34, 29);
  b.sig(36, "acsp");
  b.sig(40, "MSFT");
  b.u32(64, 0);  // perceptual
  b.xyz(68, 0.9642, 1.0, 0.8249);

  // Tag data: desc, cprt, wtpt, rXYZ, gXYZ, bXYZ, then the curve the three TRCs share.
  constexpr std::size_t desc = 240, desc_size = 25, cprt = 268, cprt_size = 12, wtpt = 280, rxyz = 300,
                        gxyz = 320, bxyz = 340, curv = 360, curv_size = 12 + 2 * kCurvePoints;
  static_assert(curv + curv_size == kSrgbIccSize);

  struct Tag {
    std::string_view sig;
    std::size_t offset, size;
  };
  const Tag tags[] = {{"desc", desc, desc_size}, {"cprt", cprt, cprt_size}, {"wtpt", wtpt, 20},
                      {"rXYZ", rxyz, 20},        {"gXYZ", gxyz, 20},        {"bXYZ", bxyz, 20},
                      {"rTRC", curv, curv_size}, {"gTRC", curv, curv_size}, {"bTRC", curv, curv_size}};
  b.u32(128, 9);
  std::size_t at = 132;
  for (const auto& t : tags) {
    b.sig(at, t.sig);
    b.u32(at + 4, static_cast<std::uint32_t>(t.offset));
    b.u32(at + 8, static_cast<std::uint32_t>(t.size));
    at += 12;
  }
  TALVANE_ASSERT(at == desc, "the tag table ends where the tag data begins");

  // textDescriptionType with its ASCII part only; the empty Unicode part is counted.
  b.sig(desc, "desc");
  // The count of 5 is "uRGB" plus its terminating zero, which the zeroed buffer provides. The
  // tag's 25 bytes are 12 before the text, these 5, and 8 zeros for the empty Unicode part.
  b.u32(desc + 8, 5);
  b.text(desc + 12, "uRGB");
  b.sig(cprt, "text");
  b.text(cprt + 8, "CC0");
  b.sig(wtpt, "XYZ ");
  b.xyz(wtpt + 8, 0.9505, 1.0, 1.0890);
  b.sig(rxyz, "XYZ ");
  // The three colorant columns add up to the header's illuminant: for X, 0.4360 + 0.3851 + 0.1431
  // = 0.9642. Changing one column alone would tint white.
  b.xyz(rxyz + 8, 0.4360, 0.2224, 0.0139);
  b.sig(gxyz, "XYZ ");
  b.xyz(gxyz + 8, 0.3851, 0.7169, 0.0971);
  b.sig(bxyz, "XYZ ");
  b.xyz(bxyz + 8, 0.1431, 0.0606, 0.7139);
  b.sig(curv, "curv");
  b.u32(curv + 8, kCurvePoints);
  for (std::uint32_t i = 0; i < kCurvePoints; ++i) {
    const double linear = srgb_to_linear(static_cast<double>(i) / (kCurvePoints - 1));
    // Sample 0 is 0 and sample 41 is 65535. Sample 1 is code 1/41, about 0.0244, which falls on
    // the linear part and gives 124.
    b.u16(curv + 12 + 2 * i, static_cast<std::uint32_t>(std::lround(linear * 65535.0)));
  }
  return b.take();
}

}  // namespace talvane::export_
