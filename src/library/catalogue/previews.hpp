#pragma once
// The contact sheet's thumbnails, stored under the picture's id: in "previews" an image
// made from the camera's embedded preview, in "renders" the last thumbnail rendered with
// the picture's look, with that look's hash. The images are opaque bytes here; whether
// a render still matches the picture's look is for the caller to decide from its hash.
// Each operation is one transaction; a picture without one gives none, not an error.
#include <cstdint>
#include <optional>
#include <span>

#include "catalogue/catalogue.hpp"
#include "catalogue/records.hpp"

namespace talvane::catalogue {

CatalogueStatus put_preview(Catalogue& catalogue, FrameId id, std::span<const std::uint8_t> bytes);
CatalogueResult<std::optional<Bytes>> get_preview(Catalogue& catalogue, FrameId id);
CatalogueStatus put_render(Catalogue& catalogue, FrameId id, const Rendered& render);
// A damaged value shorter than the hash reads as no render.
CatalogueResult<std::optional<Rendered>> get_render(Catalogue& catalogue, FrameId id);

// SipHash-1-3 with zero keys over one byte 1 when the look is present (0 when not, and
// nothing more), then for each module in ModuleId order its number as a 64-bit
// little-endian integer, its settings as compact JSON text and one byte 0xFF.
std::uint64_t look_hash(const std::optional<Look>& look);

}  // namespace talvane::catalogue
