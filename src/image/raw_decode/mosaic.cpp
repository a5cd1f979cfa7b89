#include "raw_decode/mosaic.hpp"

#include <fmt/format.h>

namespace talvane::raw_decode {

std::string MosaicError::shown() const {
  switch (kind) {
    case Kind::NoDecoder: return fmt::format("LibRaw has no decoder for this file: {}", text);
    case Kind::NotBayer: return names_layout ? fmt::format("{} is not a 2x2 Bayer mosaic", text) : text;
    case Kind::NotMosaic: return "the file is not a mosaic";
  }
  return text;
}

}  // namespace talvane::raw_decode
