#pragma once
// Tiles rendered with the picture's look: the render input a stored look gives (also the
// batch export's), the switch-off of what makes a render spatial, and the render pool's
// job, which renders at a sixteenth of the full size and stores the tile under the
// look's hash.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "film_data/profile.hpp"
#include "film_simulation/core/stage_trait.hpp"
#include "film_simulation/render/render_params.hpp"
#include "sheet_thumbs/pool.hpp"
#include "util/memory_gate.hpp"

namespace talvane::sheet_thumbs {

// The default render input with `look` applied over it as a whole look; no look: the
// defaults alone. What the apply reports is dropped.
settings::RenderDefaults sheet_tile_job(const std::optional<Look>& look);

// The built-in profile of `stock` for a tile render (presets::profile_for_stock without a
// loaded profile), shared with the tiles before and after it: the render threads keep the
// profiles of the last few stocks they rendered, so a folder's tiles parse each one once.
// None (logged) when the stock will not load.
std::shared_ptr<const film_data::Profile> tile_profile(std::string_view stock);

// Chroma denoise and capture sharpening off, and every stage in its fast mode with its
// spatial effects off.
void switch_off_spatial(settings::RenderParams& params, film_simulation::SettingsList& stages);

// What decoding and rendering a tile of a raw of `pixels` photosites holds at its peak:
// the photosites, the half-size development and the sixteenth it is reduced to.
std::uint64_t tile_decode_bytes(std::uint64_t pixels);
// What a tile's decode of the file at `path` will hold: from the raw's size as its header
// gives it; a file whose size the header does not give (a still, a damaged raw) takes
// `unknown`.
std::uint64_t tile_decode_estimate(const std::filesystem::path& path, std::uint64_t unknown);

// The memory the render threads' decodes share: what the open picture and the window may
// leave of the memory a picture may take, so that two raws of 24 megapixels decode side by
// side, and a picture whose size is not known decodes alone.
MemoryGate& tile_decode_gate();

// None when the picture would not load or render (logged). A render that decodes its
// picture first reserves what the decode will hold from `gate`, so the render threads
// decode side by side while their decodes fit in it together.
std::optional<Tile> render_tile_within(Catalogue& catalogue, const TileJob& job, MemoryGate& gate);
// The render pool's job: render_tile_within the tile_decode_gate.
std::optional<Tile> sheet_render_job(Catalogue& catalogue, const TileJob& job);

}  // namespace talvane::sheet_thumbs
