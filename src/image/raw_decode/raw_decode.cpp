/*
 * Gets a mosaic by passing the file's bytes to LibRaw's unpacking, whose error comes back
 * unchanged, and words such an error as text.
 */
#include "raw_decode/raw_decode.hpp"

#include <fmt/format.h>

#include "librawload/librawload.hpp"

namespace talvane::raw_decode {

std::string MosaicError::shown() const {
  switch (kind) {
    case Kind::NoDecoder: return fmt::format("LibRaw has no decoder for this file: {}", text);
    // A layout name X gives "X is not a 2x2 Bayer mosaic"; without names_layout, text is already
    // the whole message.
    case Kind::NotBayer: return names_layout ? fmt::format("{} is not a 2x2 Bayer mosaic", text) : text;
    case Kind::NotMosaic: return "the file is not a mosaic";
  }
  return text;
}

std::expected<BayerMosaic, MosaicError> load_mosaic(std::span<const std::byte> bytes, const VisibleArea& area,
                                                   std::uint8_t auto_algorithm) {
  return librawload::unpack_mosaic(bytes, area, auto_algorithm);
}

}  // namespace talvane::raw_decode
