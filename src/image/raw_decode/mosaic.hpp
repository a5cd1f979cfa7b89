#pragma once
// The Bayer mosaic that the program's own raw development works on, and why a file
// could not give one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cfa/cfa.hpp"
#include "util/large_block.hpp"

namespace talvane::raw_decode {

// The part of the raw frame that holds picture data, in photosites.
struct VisibleArea {
  std::uint64_t top = 0;
  std::uint64_t left = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// 16-bit photosites of the visible area only, row-major; `pattern` is the layout index
// (0 RGGB, 1 BGGR, 2 GRBG, 3 GBRG) as seen from the area's first row and column. The
// samples are a large block: resize() leaves new photosites unwritten.
//
// The photosites may instead be borrowed from the frame they were unpacked into, which
// `lender` keeps while the mosaic holds it: then `samples` is empty and row r of the
// area lies at borrowed + r * stride.
struct BayerMosaic {
  std::vector<std::uint16_t, LargeBlockAllocator<std::uint16_t>> samples;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  cfa::Cfa cfa;
  std::uint8_t pattern = 0;
  std::uint8_t auto_algorithm = 255;
  std::shared_ptr<const void> lender;
  const std::uint16_t* borrowed = nullptr;
  std::uint64_t stride = 0;

  bool is_borrowed() const { return borrowed != nullptr; }
  std::uint64_t row_stride() const { return is_borrowed() ? stride : width; }
  const std::uint16_t* row(std::uint64_t r) const {
    return (is_borrowed() ? borrowed : samples.data()) + r * row_stride();
  }
  // Whether it holds width x height photosites, its own or borrowed.
  bool whole() const { return is_borrowed() || samples.size() == width * height; }
  // Borrowed photosites copied into `samples`, and the lender let go.
  void own();
  // Lets go of the photosites, its own or borrowed.
  void let_go();
};

// NoDecoder: the decoder could not read the file (its message in `text`). NotBayer: the
// data is not a usable 2 x 2 Bayer mosaic; `text` names the layout found, or, when
// `names_layout` is false, says what else is wrong (a crop outside the frame, black
// levels that are not one per colour). NotMosaic: no single-channel raw plane.
struct MosaicError {
  enum class Kind : std::uint8_t { NoDecoder, NotBayer, NotMosaic };
  Kind kind = Kind::NotMosaic;
  std::string text;
  bool names_layout = true;

  std::string shown() const;
};

}  // namespace talvane::raw_decode
