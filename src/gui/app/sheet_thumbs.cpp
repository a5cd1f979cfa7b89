/*
 * Holds the contact sheet's finished tiles as textures, keyed by frame id so that a reordered
 * listing still finds them. `update` uploads what the service has finished and then requests the
 * visible tiles, while `tile` merely looks up what is there.
 */
#include "app/sheet_thumbs.hpp"

#include <sstream>

#include "app/clock.hpp"
#include "logging/logging.hpp"

namespace talvane::app {

void SheetThumbs::attach_catalogue(std::shared_ptr<catalogue::Catalogue> catalogue) {
  service_.attach_catalogue(std::move(catalogue));
  textures_.clear();
}

const PreviewImage* SheetThumbs::tile(std::size_t index, const sheet::Sheet& sheet) const {
  if (index >= sheet.entries.size() || !sheet.entries[index].scanned) return nullptr;
  const auto it = textures_.find(sheet.entries[index].id);
  return it == textures_.end() ? nullptr : &it->second;
}

bool SheetThumbs::update(kit::Context& ctx, const sheet::Sheet& sheet, const std::vector<std::size_t>& visible) {
  bool uploaded = false;
  for (auto& [id, tile] : service_.take_results(Clock::now())) {
    const kit::ColorImage image{tile.image.width, tile.image.height, rgb_to_rgba(tile.image.bytes)};
    std::ostringstream err;
    Result<PreviewImage> texture = PreviewImage::from_rgba(ctx, "sheet-" + id.hex(), image, kit::TextureOptions{}, err);
    // A failed upload leaves the picture's earlier texture in the map.
    if (!texture) {
      logging::logger("talvane::app")->warn("a tile would not upload: {}", texture.error());
      continue;
    }
    textures_.insert_or_assign(id, std::move(*texture));
    uploaded = true;
  }
  const Clock::time_point now = Clock::now();
  service_.stop_idle(now);
  service_.request(sheet.entries, visible, now);
  // Also true without an upload, as long as tiles are outstanding or the open picture's look is
  // settling.
  return uploaded || service_.pending() > 0 || service_.settling(now);
}

}  // namespace talvane::app
