#pragma once
// Tiles rendered with the picture's look: the render input a stored look gives (also the
// batch export's), the switch-off of what makes a render spatial, and the render pool's
// job, which renders at a sixteenth of the full size and stores the tile under the
// look's hash.
#include <optional>

#include "film_simulation/core/stage_trait.hpp"
#include "settings/render_params.hpp"
#include "sheet_thumbs/pool.hpp"

namespace talvane::sheet_thumbs {

// The default render input with `look` applied over it as a whole look; no look: the
// defaults alone. What the apply reports is dropped.
settings::RenderDefaults sheet_tile_job(const std::optional<Look>& look);

// Chroma denoise and capture sharpening off, and every stage in its fast mode with its
// spatial effects off.
void switch_off_spatial(settings::RenderParams& params, film_simulation::SettingsList& stages);

// None when the picture would not load or render (logged). Of the two render threads
// only one decodes a picture at a time.
std::optional<Tile> sheet_render_job(Catalogue& catalogue, const TileJob& job);

}  // namespace talvane::sheet_thumbs
